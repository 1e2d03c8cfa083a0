// ScratchPictures.h - test pictures with a known person matte: cut-out
// photographs of people from Debian's scratch package composited over its
// background photographs (the cut-out's alpha is the truth).
#pragma once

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

// An opaque width x height picture: `background` scaled to cover it, centred,
// with `person` pasted so that it is `heightFraction` of the picture high,
// its centre at `centreX` (fraction of the width) and its feet at `feetY`
// (fraction of the height from the top). `truth` gets the person's coverage.
Picture Composite(const Picture& background, const Picture& person, int width, int height, float centreX, float feetY,
                  float heightFraction, std::vector<float>* truth);

}  // namespace mattetest
