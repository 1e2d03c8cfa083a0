// LogoDecode.cpp - size limits, reduction to at most 2048 x 2048 and
// premultiplication of a decoded logo picture.
#include "LogoDecode.h"

#include <algorithm>

namespace brand {

int LogoReductionFactor(int width, int height) {
    // w / j <= 2048  <=>  j > w / 2049 (integer division), likewise for h.
    const int side = kMaxLogoTextureSide + 1;
    return std::max(std::max(width, 0) / side, std::max(height, 0) / side) + 1;
}

namespace {

uint8_t ToByte(float average) {
    const float rounded = average + 0.5f;
    if (rounded >= 255.0f) return 255;
    if (rounded <= 0.0f) return 0;
    return static_cast<uint8_t>(rounded);
}

}  // namespace

LogoPicture ReduceAndPremultiply(const uint8_t* rgba, int width, int height) {
    LogoPicture out;
    if (!rgba || width < 1 || height < 1) return out;
    const int j = LogoReductionFactor(width, height);
    out.pictureWidth = width;
    out.pictureHeight = height;
    out.aspect = static_cast<float>(width) / static_cast<float>(height);
    out.width = std::max(1, width / j);
    out.height = std::max(1, height / j);
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);

    for (int y = 0; y < out.height; ++y) {
        // A picture narrower (or lower) than j has a single output texel on
        // that axis whose block would reach past the picture: only the
        // texels that exist are averaged.
        const int y0 = y * j, y1 = std::min(y0 + j, height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * j, x1 = std::min(x0 + j, width);
            float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = rgba + (size_t(sy) * size_t(width) + size_t(x0)) * 4;
                for (int sx = x0; sx < x1; ++sx, p += 4) {
                    const float alpha = p[3];
                    r += alpha * p[0] / 255.0f;
                    g += alpha * p[1] / 255.0f;
                    b += alpha * p[2] / 255.0f;
                    a += alpha;
                }
            }
            const float count = static_cast<float>((y1 - y0) * (x1 - x0));
            uint8_t* o = &out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4];
            o[0] = ToByte(r / count);
            o[1] = ToByte(g / count);
            o[2] = ToByte(b / count);
            o[3] = ToByte(a / count);
        }
    }
    return out;
}

bool DecodeLogo(const uint8_t* bytes, size_t size, LogoPicture* out) {
    *out = LogoPicture();
    if (!bytes || size < 1 || size > kMaxLogoFileBytes) return false;
    DecodedPicture decoded;
    if (!DecodeRgba8(bytes, size, &decoded)) return false;
    *out = ReduceAndPremultiply(decoded.rgba.data(), decoded.width, decoded.height);
    return !out->rgba.empty();
}

}  // namespace brand
