// ScratchPictures.h - test pictures with a known person matte: cut-out
// photographs of people from Debian's scratch package composited over its
// background photographs (the cut-out's alpha is the truth).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mattetest {

// Straight-alpha RGBA floats 0..1, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgba;
    const float* At(int x, int y) const {
        return rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

// The scratch package's media folder ("" when it is not installed).
std::string ScratchMedia();

// PNG, JPEG or GIF (first frame; its transparent colour becomes alpha 0).
bool LoadPicture(const std::string& path, Picture* out);

// Bilinear sample of premultiplied colour and alpha at picture coordinates
// (pixel centres at +0.5), transparent outside.
void SamplePremultiplied(const Picture& p, float x, float y, float out[4]);

// An opaque width x height picture: `background` scaled to cover it, centred,
// with `person` pasted so that it is `heightFraction` of the picture high,
// its centre at `centreX` (fraction of the width) and its feet at `feetY`
// (fraction of the height from the top). `truth` gets the person's coverage.
// Each pixel is the mean of 2 x 2 samples, or with `subsample` false of one
// (for pictures that are scaled down afterwards).
Picture Composite(const Picture& background, const Picture& person, int width, int height, float centreX, float feetY,
                  float heightFraction, std::vector<float>* truth, bool subsample = true);

// What the matte's GPU read-back gives for the part u0 v0 u1 v1 (v up) of an
// opaque `picture`, scaled to width x height: RGBA8, row 0 at the bottom,
// each pixel the mean of 2 x 2 bilinear taps at the centres of its
// footprint's quarters, as the matte's input shader samples.
std::vector<uint8_t> ReadBack(const Picture& picture, float u0, float v0, float u1, float v1, int width, int height);

// `coverage` (width x height) averaged over factor x factor blocks.
std::vector<float> Reduce(const std::vector<float>& coverage, int width, int height, int factor);

}  // namespace mattetest
