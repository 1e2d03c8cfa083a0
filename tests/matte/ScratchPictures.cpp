// ScratchPictures.cpp - loading and compositing of the scratch photographs.
#include "ScratchPictures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mattetest {

std::string ScratchMedia() {
    const char* dir = "/usr/share/scratch/Media";
    return std::filesystem::is_directory(dir) ? dir : "";
}

bool LoadPicture(const std::string& path, Picture* out) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels) return false;
    out->width = w;
    out->height = h;
    out->rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < out->rgba.size(); ++i) out->rgba[i] = pixels[i] / 255.0f;
    stbi_image_free(pixels);
    return true;
}

namespace {

// Bilinear sample of premultiplied colour and alpha at picture coordinates
// (pixel centres at +0.5), transparent outside.
void Sample(const Picture& p, float x, float y, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    const float fx = x - 0.5f, fy = y - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int xi = x0 + i, yi = y0 + j;
            if (xi < 0 || yi < 0 || xi >= p.width || yi >= p.height) continue;
            const float w = (i ? tx : 1.0f - tx) * (j ? ty : 1.0f - ty);
            const float* s = p.At(xi, yi);
            for (int c = 0; c < 3; ++c) out[c] += w * s[c] * s[3];
            out[3] += w * s[3];
        }
}

}  // namespace

Picture Composite(const Picture& background, const Picture& person, int width, int height, float centreX, float feetY,
                  float heightFraction, std::vector<float>* truth) {
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    truth->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
    const float cover = std::max(static_cast<float>(width) / static_cast<float>(background.width),
                                 static_cast<float>(height) / static_cast<float>(background.height));
    const float bx = 0.5f * (static_cast<float>(background.width) - static_cast<float>(width) / cover);
    const float by = 0.5f * (static_cast<float>(background.height) - static_cast<float>(height) / cover);
    const float scale = heightFraction * static_cast<float>(height) / static_cast<float>(person.height);
    const float left = centreX * static_cast<float>(width) - 0.5f * scale * static_cast<float>(person.width);
    const float top = feetY * static_cast<float>(height) - scale * static_cast<float>(person.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // 2 x 2 sub-samples per pixel for both pictures
            float bg[4] = {0, 0, 0, 0}, fg[4] = {0, 0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                const float px = static_cast<float>(x) + 0.25f + 0.5f * static_cast<float>(s & 1);
                const float py = static_cast<float>(y) + 0.25f + 0.5f * static_cast<float>(s >> 1);
                float b[4], f[4];
                Sample(background, bx + px / cover, by + py / cover, b);
                Sample(person, (px - left) / scale, (py - top) / scale, f);
                for (int c = 0; c < 4; ++c) {
                    bg[c] += 0.25f * b[c];
                    fg[c] += 0.25f * f[c];
                }
            }
            float* o = out.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            for (int c = 0; c < 3; ++c) o[c] = std::min(fg[c] + (1.0f - fg[3]) * (bg[3] > 0 ? bg[c] / bg[3] : 0.0f), 1.0f);
            o[3] = 1.0f;
            (*truth)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = fg[3];
        }
    return out;
}

}  // namespace mattetest
