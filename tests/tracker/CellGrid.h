// CellGrid.h - hand-drawn field pictures for the tracker tests.
//
// A picture is drawn as text, one line per 4 x 4-pixel cell row, the top line
// being the highest row (the picture itself has row 0 at the bottom, as the
// GL read-back gives it). '#' fills a cell's 16 pixels with `value` in one
// channel; any other character leaves them at 0.
#pragma once

#include <string>
#include <vector>

#include "BlobTracker.h"

namespace trackertest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    Picture(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0.0f) {}

    float& At(int x, int y, int channel) {
        const size_t texel = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        return rgba[texel * 4 + static_cast<size_t>(channel)];
    }

    void FillCell(int row, int col, float value, int channel = 0) {
        for (int y = row * 4; y < row * 4 + 4; ++y)
            for (int x = col * 4; x < col * 4 + 4; ++x) At(x, y, channel) = value;
    }

    fx::FieldPicture View() const {
        fx::FieldPicture view;
        view.pixels = rgba.data();
        view.width = width;
        view.height = height;
        view.channelCount = 4;
        view.valueCount = rgba.size();
        return view;
    }
};

inline Picture FromCells(const std::vector<std::string>& lines, float value = 1.0f, int channel = 0) {
    const int rows = static_cast<int>(lines.size());
    const int cols = rows ? static_cast<int>(lines[0].size()) : 0;
    Picture picture(cols * 4, rows * 4);
    for (int line = 0; line < rows; ++line) {
        const int row = rows - 1 - line;
        for (int col = 0; col < cols; ++col)
            if (lines[static_cast<size_t>(line)][static_cast<size_t>(col)] == '#')
                picture.FillCell(row, col, value, channel);
    }
    return picture;
}

// Twenty separate blobs of different sizes: bar i is 3 + i cells long on cell
// row 2i of a 25 x 40-cell field.
inline Picture TwentyBars() {
    Picture picture(25 * 4, 40 * 4);
    for (int i = 0; i < 20; ++i)
        for (int col = 0; col < 3 + i; ++col) picture.FillCell(2 * i, col, 1.0f);
    return picture;
}

}  // namespace trackertest
