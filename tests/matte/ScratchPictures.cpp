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

// Returns the fixed media path only when it exists as a directory, so callers can test for "" and
// skip when the pictures are absent.
std::string ScratchMedia() {
    const char* dir = "/usr/share/scratch/Media";
    return std::filesystem::is_directory(dir) ? dir : "";
}

bool LoadPicture(const std::string& path, Picture* out) {
    int w = 0, h = 0, channels = 0;
    // Asking for 4 components makes the loader expand grey, RGB or paletted input to RGBA, so the
    // buffer is always w x h x 4 bytes whatever the file held; channels receives the file's own
    // count and is not used afterwards.
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    // On failure out is left untouched and the caller gets false.
    if (!pixels) return false;
    out->width = w;
    out->height = h;
    out->rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Bytes map to 0..1 with alpha left straight, as Picture stores it.
    for (size_t i = 0; i < out->rgba.size(); ++i) out->rgba[i] = pixels[i] / 255.0f;
    stbi_image_free(pixels);
    return true;
}

void SamplePremultiplied(const Picture& p, float x, float y, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    // Shifting by half a pixel puts texel centres on integers: x = 3.5 gives fx = 3 and tx = 0,
    // exactly texel 3, while x = 4.0 gives tx = 0.5, an even mix of texels 3 and 4.
    const float fx = x - 0.5f, fy = y - 0.5f;
    // floor rather than a cast, so a coordinate just left of the picture such as fx = -0.3 gives
    // x0 = -1 and tx = 0.7 instead of landing on texel 0.
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int xi = x0 + i, yi = y0 + j;
            // Taps outside the picture add nothing and their weight is not handed to the others,
            // so the result fades to transparent over the half pixel at each edge.
            if (xi < 0 || yi < 0 || xi >= p.width || yi >= p.height) continue;
            const float w = (i ? tx : 1.0f - tx) * (j ? ty : 1.0f - ty);
            const float* s = p.At(xi, yi);
            // Colour is weighted by its own alpha before blending, so the colour of fully
            // transparent texels never bleeds into the edge of a cut-out.
            for (int c = 0; c < 3; ++c) out[c] += w * s[c] * s[3];
            out[3] += w * s[3];
        }
}

Picture Composite(const Picture& background, const Picture& person, int width, int height, float centreX, float feetY,
                  float heightFraction, std::vector<float>* truth, bool subsample) {
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // One coverage value per output pixel, reset to zero.
    truth->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
    // The larger of the two ratios makes the scaled background cover both dimensions; a 480 x 360
    // photo into 640 x 360 gives cover = max(1.333, 1.0) = 1.333, so 480 x 270 photo pixels are
    // used.
    const float cover = std::max(static_cast<float>(width) / static_cast<float>(background.width),
                                 static_cast<float>(height) / static_cast<float>(background.height));
    // bx and by centre that crop: in the example bx = 0 and by = 0.5 * (360 - 270) = 45, cutting
    // 45 rows from top and bottom.
    const float bx = 0.5f * (static_cast<float>(background.width) - static_cast<float>(width) / cover);
    const float by = 0.5f * (static_cast<float>(background.height) - static_cast<float>(height) / cover);
    // The person image's full height, transparent margin included, becomes heightFraction of the
    // output: 0.25 of 360 over a 300-pixel image gives scale 0.3.
    const float scale = heightFraction * static_cast<float>(height) / static_cast<float>(person.height);
    const float left = centreX * static_cast<float>(width) - 0.5f * scale * static_cast<float>(person.width);
    // The bottom row of the person image sits at feetY.
    const float top = feetY * static_cast<float>(height) - scale * static_cast<float>(person.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // 2 x 2 sub-samples per pixel for both pictures, or one at the centre
            float bg[4] = {0, 0, 0, 0}, fg[4] = {0, 0, 0, 0};
            const int samples = subsample ? 4 : 1;
            const float weight = 1.0f / static_cast<float>(samples);
            for (int s = 0; s < samples; ++s) {
                // Sub-sample s picks column s & 1 and row s >> 1 at offsets 0.25 and 0.75, the
                // centres of the pixel's quarters.
                const float px = static_cast<float>(x) + (subsample ? 0.25f + 0.5f * static_cast<float>(s & 1) : 0.5f);
                const float py = static_cast<float>(y) + (subsample ? 0.25f + 0.5f * static_cast<float>(s >> 1) : 0.5f);
                float b[4], f[4];
                SamplePremultiplied(background, bx + px / cover, by + py / cover, b);
                // The inverse of the placement above, from output position back to person picture
                // coordinates.
                SamplePremultiplied(person, (px - left) / scale, (py - top) / scale, f);
                for (int c = 0; c < 4; ++c) {
                    bg[c] += weight * b[c];
                    fg[c] += weight * f[c];
                }
            }
            float* o = out.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // Person over background: fg is premultiplied so it is added as is, while the
            // background colour is divided by its own coverage, which falls below one where a
            // sample reaches the photo's outer half pixel, before being weighted by what the
            // person leaves uncovered.
            for (int c = 0; c < 3; ++c) o[c] = std::min(fg[c] + (1.0f - fg[3]) * (bg[3] > 0 ? bg[c] / bg[3] : 0.0f), 1.0f);
            // The output is opaque; the truth is the person's mean alpha, not the composite's.
            o[3] = 1.0f;
            (*truth)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = fg[3];
        }
    return out;
}

std::vector<uint8_t> ReadBack(const Picture& picture, float u0, float v0, float u1, float v1, int width, int height) {
    // One RGBA8 pixel per output texel.
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    const float pw = static_cast<float>(picture.width), ph = static_cast<float>(picture.height);
    // Where a texel covers at most 1.5 picture pixels the four taps fall
    // within about a pixel of each other: one at the centre is as good.
    const bool one = (u1 - u0) * pw <= 1.5f * static_cast<float>(width) && (v1 - v0) * ph <= 1.5f * static_cast<float>(height);
    const int taps = one ? 1 : 4;
    const float weight = 1.0f / static_cast<float>(taps);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum[3] = {0, 0, 0};
            for (int t = 0; t < taps; ++t) {
                // With four taps t & 1 picks the column and t >> 1 the row of the quarter centres;
                // with one tap it is the texel centre.
                const float ox = one ? 0.5f : 0.25f + 0.5f * static_cast<float>(t & 1);
                const float oy = one ? 0.5f : 0.25f + 0.5f * static_cast<float>(t >> 1);
                // Output row 0 maps to v near v0, the bottom of the region, so the result's rows
                // run upwards.
                const float fx = (static_cast<float>(x) + ox) / static_cast<float>(width);
                const float fy = (static_cast<float>(y) + oy) / static_cast<float>(height);
                // u and v are clamped to the picture, so a region reaching past 0..1 repeats the
                // edge.
                const float u = std::min(std::max(u0 + (u1 - u0) * fx, 0.0f), 1.0f);
                const float v = std::min(std::max(v0 + (v1 - v0) * fy, 0.0f), 1.0f);
                // Bilinear on the opaque picture, whose rows run from the
                // top; edge texels repeat.
                const float px = std::min(std::max(u * pw, 0.5f), pw - 0.5f) - 0.5f;
                // v runs upwards while picture rows run down, hence 1 - v; clamping half a pixel
                // in from each edge and then subtracting 0.5 keeps px in 0..pw - 1, so u = 0 reads
                // texel 0 alone.
                const float py = std::min(std::max((1.0f - v) * ph, 0.5f), ph - 0.5f) - 0.5f;
                // px and py are never negative here, so the cast truncates like floor.
                const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
                // On the last row or column the second tap is clamped onto the first, where its
                // weight is zero anyway.
                const int x1 = std::min(x0 + 1, picture.width - 1), y1 = std::min(y0 + 1, picture.height - 1);
                const float ax = px - static_cast<float>(x0), ay = py - static_cast<float>(y0);
                const float *a = picture.At(x0, y0), *b = picture.At(x1, y0), *c0 = picture.At(x0, y1), *d = picture.At(x1, y1);
                for (int c = 0; c < 3; ++c)
                    sum[c] += weight * ((a[c] * (1.0f - ax) + b[c] * ax) * (1.0f - ay) + (c0[c] * (1.0f - ax) + d[c] * ax) * ay);
            }
            uint8_t* o = out.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // Clamped to 0..1 and rounded to the nearest byte.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::min(std::max(sum[c], 0.0f), 1.0f) * 255.0f + 0.5f);
            o[3] = 255;
        }
    return out;
}

std::vector<float> Reduce(const std::vector<float>& coverage, int width, int height, int factor) {
    // Integer division drops partial blocks: width 641 with factor 4 gives 160 columns and the
    // last input column is ignored.
    const int w = width / factor, h = height / factor;
    std::vector<float> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    // Each input value carries 1 / factor² so the values of a block sum to their mean.
    const float weight = 1.0f / static_cast<float>(factor * factor);
    // Rows and columns beyond the last full block are never visited.
    for (int y = 0; y < h * factor; ++y)
        for (int x = 0; x < w * factor; ++x)
            out[static_cast<size_t>(y / factor) * static_cast<size_t>(w) + static_cast<size_t>(x / factor)] +=
                weight * coverage[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    return out;
}

}  // namespace mattetest
