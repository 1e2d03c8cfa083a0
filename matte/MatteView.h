// MatteView.h - the parts of the picture the person network looks at, and
// how a read-back holds them (see MatteWorker.h and MatteSearch.h).
#pragma once

#include <cstddef>
#include <vector>

namespace fx {

constexpr int kMatteWidth = 256;
constexpr int kMatteHeight = 144;
constexpr size_t kMattePixels = size_t(kMatteWidth) * kMatteHeight;
constexpr int kMatteSquare = 256;  // the general network's picture is 256 x 256
constexpr size_t kMatteMaxPixels = size_t(kMatteWidth) * kMatteSquare;

// The part of the picture one read-back shows, in the picture's texture
// coordinates (v up, 0..1 over the picture), and the network that looks at
// it: the landscape one (256 x 144) or, when `square`, the general one
// (256 x 256).
struct MatteView {
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    bool square = false;
    bool crop = false;  // a crop around people found before (square)
    int width() const { return kMatteWidth; }
    int height() const { return square ? kMatteSquare : kMatteHeight; }
    size_t pixels() const { return size_t(width()) * size_t(height()); }
    bool whole() const { return !square && u0 <= 0.0f && v0 <= 0.0f && u1 >= 1.0f && v1 >= 1.0f; }
};

// What one read-back holds: a small copy of the whole picture (when
// `thumbnail`: kMatteThumbWidth x kMatteThumbHeight pixels at the start of
// kMatteThumbHeight rows of kMatteWidth, half the matte's grid, for the
// motion field), then `looks` views, one after the other, each with its own
// rows (row 0 of each part at the bottom, as glReadPixels gives them).
// A pixel is RGBA8, or when `packed` RGB8: a row's kMatteWidth pixels are
// then kMatteWidth x 3 bytes (r, g, b of pixel 0, then of pixel 1, ...), which
// GL reads as kMattePackedWidth RGBA8 texels: a quarter fewer bytes to copy.
constexpr int kMatteThumbWidth = kMatteWidth / 2;
constexpr int kMatteThumbHeight = kMatteHeight / 2;
constexpr int kMatteMaxLooks = 3;
constexpr int kMattePackedWidth = kMatteWidth * 3 / 4;
struct MatteRequest {
    bool thumbnail = false;
    bool packed = false;
    int looks = 0;
    MatteView view[kMatteMaxLooks];
    // The first row of look k in the read-back, and all its rows.
    int Row(int k) const {
        int row = thumbnail ? kMatteThumbHeight : 0;
        for (int i = 0; i < k && i < looks; ++i) row += view[i].height();
        return row;
    }
    int Rows() const { return Row(looks); }
    size_t pixels() const { return size_t(kMatteWidth) * size_t(Rows()); }
    size_t bytes() const { return pixels() * (packed ? 3 : 4); }
    // One view alone, no small copy (the whole picture through the landscape
    // network, as tests and simple callers use it).
    static MatteRequest One(const MatteView& view) {
        MatteRequest r;
        r.looks = 1;
        r.view[0] = view;
        return r;
    }
};
constexpr int kMatteMaxRows = kMatteThumbHeight + kMatteMaxLooks * kMatteSquare;

// The square tiles of a picture `aspect` times as wide as high: how many,
// and the k-th (modulo their number).
int MatteTileCount(float aspect);
MatteView MatteTileView(int tile, float aspect);
// Writes `probability` (view.width() x view.height(), row 0 at the top) into
// `layer` (kMattePixels, row 0 at the top) where the view covers it, sampled
// bilinearly, except inside `keep` when given (or inside any of `keeps`).
void PasteMatteView(const float* probability, const MatteView& view, const MatteView* keep, std::vector<float>& layer);
void PasteMatteView(const float* probability, const MatteView& view, const std::vector<MatteView>& keeps,
                    std::vector<float>& layer);

}  // namespace fx
