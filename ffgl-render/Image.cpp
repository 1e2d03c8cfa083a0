// Image.cpp - picture files in and out, alpha conversions, thumbnails.
#include "Image.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "StbImpl.h"

namespace hostkit {
namespace {

// Weights of source cells [i, i+1) covered by destination cell d when n source
// cells map onto m destination cells; appended as (index, weight) pairs.
void AreaWeights(int d, int n, int m, std::vector<std::pair<int, double>>* out) {
    // Clears first because Downscale reuses one vector for every cell. Example: n = 10 source
    // cells onto m = 4 gives, for d = 1, lo = 2.5 and hi = 5, so cells 2, 3 and 4 get weights 0.5,
    // 1 and 1; each destination cell's weights add up to n / m.
    out->clear();
    const double lo = static_cast<double>(d) * n / m;
    const double hi = static_cast<double>(d + 1) * n / m;
    // Starts at the cell holding lo and stops at the first cell that begins at or past hi; i < n
    // keeps the index inside the source even if hi lands past n.
    for (int i = static_cast<int>(std::floor(lo)); i < n && i < hi; ++i) {
        const double w = std::min<double>(i + 1, hi) - std::max<double>(i, lo);
        if (w > 0) out->emplace_back(i, w);
    }
}

}  // namespace

// Swaps row y with row height-1-y through a one-row buffer, so an odd height leaves the middle row
// in place and a height of 0 or 1 changes nothing; rgba must hold at least width * height * 4
// bytes.
void FlipRows(std::vector<uint8_t>* rgba, int width, int height) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> tmp(rowBytes);
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = rgba->data() + rowBytes * static_cast<size_t>(y);
        uint8_t* b = rgba->data() + rowBytes * static_cast<size_t>(height - 1 - y);
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
}

bool LoadImageFile(const std::string& path, Image* out, std::string* error) {
    int w = 0, h = 0;
    // The copy below reads exactly w * h * 4 bytes from this buffer, one RGBA pixel per 4 bytes.
    unsigned char* pixels = stb::LoadRgba(path.c_str(), &w, &h);
    if (!pixels) {
        const char* reason = stb::FailureReason();
        // stb says "can't fopen" for missing files; errno is more useful then.
        std::string why = reason ? reason : "unknown error";
        if (why == "can't fopen" && errno != 0) why = std::strerror(errno);
        if (error) *error = "cannot read image '" + path + "': " + why;
        return false;
    }
    // The file's top-down, straight-alpha rows become bottom-up and premultiplied; *out is only
    // assigned once all of this has worked, so a failed load leaves the caller's image untouched.
    Image img(w, h);
    std::memcpy(img.rgba.data(), pixels, img.rgba.size());
    stb::Free(pixels);
    FlipRows(&img.rgba, w, h);
    PremultiplyInPlace(&img);
    *out = std::move(img);
    return true;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    if (image.Empty()) {
        if (error) *error = "cannot write '" + path + "': empty image";
        return false;
    }
    // Converts a copy, since the caller's image is const and stays premultiplied;
    // un-premultiplying and flipping to top-down order produce what the PNG writer is given.
    Image straight = image;
    UnpremultiplyInPlace(&straight);
    FlipRows(&straight.rgba, straight.width, straight.height);
    if (!stb::WritePngRgba(path.c_str(), straight.width, straight.height, straight.rgba.data())) {
        // Falls back to EIO when the writer failed without setting errno, so the message always
        // names some reason.
        if (error) *error = "cannot write '" + path + "': " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

void PremultiplyInPlace(Image* image) {
    // The i + 3 test skips a trailing partial pixel. Rounds to nearest: a channel of 200 at alpha
    // 128 becomes (25600 + 127) / 255 = 100.
    for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
        const unsigned a = image->rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) image->rgba[i + c] = static_cast<uint8_t>((image->rgba[i + c] * a + 127) / 255);
    }
}

void UnpremultiplyInPlace(Image* image) {
    for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
        const unsigned a = image->rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest and the clamp keeps a channel above its alpha within
            // 255. Example: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so a round trip can
            // be off by one from the 200 that went in.
            const unsigned v = a == 0 ? 0u : std::min(255u, (image->rgba[i + c] * 255u + a / 2) / a);
            image->rgba[i + c] = static_cast<uint8_t>(v);
        }
    }
}

Image Downscale(const Image& source, int width, int height) {
    // Clamps the target to 1 through the source size so the box filter only shrinks; a request of
    // 0 yields 1 pixel.
    width = std::max(1, std::min(width, source.width));
    height = std::max(1, std::min(height, source.height));
    Image out(width, height);
    std::vector<std::pair<int, double>> wx, wy;
    for (int y = 0; y < height; ++y) {
        // Row weights depend only on y, so they are worked out once per output row; column weights
        // are recomputed for each x.
        AreaWeights(y, source.height, height, &wy);
        for (int x = 0; x < width; ++x) {
            AreaWeights(x, source.width, width, &wx);
            double sum[4] = {0, 0, 0, 0};
            double total = 0;
            for (const auto& [sy, fy] : wy)
                for (const auto& [sx, fx] : wx) {
                    const uint8_t* p = source.Pixel(sx, sy);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c] * fx * fy;
                    total += fx * fy;
                }
            uint8_t* q = out.Pixel(x, y);
            // Dividing by the summed weights rather than a fixed factor makes each cell a true
            // weighted mean, so results stay within 0 to 255.
            for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>(std::lround(sum[c] / total));
        }
    }
    return out;
}

Image ComposeContactSheet(const std::vector<Image>& frames, int columns) {
    // The tile size comes from the first frame, so an empty first frame gives an empty sheet.
    if (frames.empty() || frames.front().Empty()) return Image();
    const int gutter = 2;
    // Example: 640x480 frames give 160x120 tiles; 5 frames in 3 columns need 2 rows, so the sheet
    // is 3 * 160 + 4 * 2 = 488 wide and 2 * 120 + 3 * 2 = 246 high.
    const int thumbW = std::max(1, frames.front().width / 4);
    const int thumbH = std::max(1, frames.front().height / 4);
    const int count = static_cast<int>(frames.size());
    // Keeps columns between 1 and the frame count, so there is never a zero divisor or an entirely
    // empty column.
    columns = std::max(1, std::min(columns, count));
    const int rows = (count + columns - 1) / columns;
    Image sheet(columns * thumbW + (columns + 1) * gutter, rows * thumbH + (rows + 1) * gutter);
    // Fills the whole sheet with opaque grey 40 first; gutters and the tiles of empty frames keep
    // this colour.
    for (size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 40;
        sheet.rgba[i + 3] = 255;
    }
    for (int i = 0; i < count; ++i) {
        const Image& frame = frames[static_cast<size_t>(i)];
        // An empty frame still takes its grid position, so later frames keep their places.
        if (frame.Empty()) continue;
        const Image thumb = Downscale(frame, thumbW, thumbH);
        const int col = i % columns;
        const int rowFromTop = i / columns;
        const int x0 = gutter + col * (thumbW + gutter);
        // Sheet rows are bottom-up: the first frame goes in the top-left tile.
        const int y0 = sheet.height - (gutter + rowFromTop * (thumbH + gutter)) - thumbH;
        // For the 246-high sheet above, the top row's tiles start at y0 = 246 - 2 - 120 = 124 and
        // fill rows 124 to 243, just under the top gutter; each row is copied whole because pixels
        // of a row are contiguous in both images.
        for (int y = 0; y < thumb.height; ++y)
            std::memcpy(sheet.Pixel(x0, y0 + y), thumb.Pixel(0, y), static_cast<size_t>(thumb.width) * 4);
    }
    return sheet;
}

}  // namespace hostkit
