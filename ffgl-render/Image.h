// Image.h - the host kit's picture type and its file input/output.
//
// An Image is premultiplied RGBA8 stored bottom-up: row 0 is the bottom row,
// the same order glTexImage2D and glReadPixels use, so pictures go to and
// from GL textures without flipping. Files on disk are top-down with straight
// alpha; LoadImageFile and WritePng do both conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostkit {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, premultiplied, bottom row first

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    bool Empty() const { return width <= 0 || height <= 0; }
    // (x, y) with y counted from the bottom row.
    uint8_t* Pixel(int x, int y) { return &rgba[Offset(x, y)]; }
    const uint8_t* Pixel(int x, int y) const { return &rgba[Offset(x, y)]; }
    size_t Offset(int x, int y) const {
        return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

// Decodes a PNG or JPEG file (anything stb_image reads) to premultiplied,
// bottom-up RGBA8. On failure returns false and explains in *error.
bool LoadImageFile(const std::string& path, Image* out, std::string* error);

// Writes a premultiplied bottom-up image as a top-down straight-alpha PNG.
bool WritePng(const std::string& path, const Image& image, std::string* error);

// Reverses the row order of width x height RGBA8 pixels in place (top-down
// rows <-> bottom-up rows).
void FlipRows(std::vector<uint8_t>* rgba, int width, int height);

// Straight alpha <-> premultiplied, rounding to nearest. Fully transparent
// pixels become (0,0,0,0) when un-premultiplied.
void PremultiplyInPlace(Image* image);
void UnpremultiplyInPlace(Image* image);

// Box-filtered reduction to width x height (both at most the source size),
// averaging premultiplied values so edges do not darken.
Image Downscale(const Image& source, int width, int height);

// A grid of thumbnails, `columns` wide, each a quarter of the frames' size
// (at least 1x1), separated by 2-pixel opaque dark grey gutters. Frames of
// another size than the first are scaled to the same thumbnail size.
Image ComposeContactSheet(const std::vector<Image>& frames, int columns);

}  // namespace hostkit
