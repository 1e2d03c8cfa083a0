// LineRaster.h - one drawn text line before it goes into the line atlas,
// and the helpers shared by both fonts: UTF-8 decoding and the shrink that
// fits an over-long line into the atlas width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brand {

// Coverage of one drawn line: width x height bytes, row 0 at the top,
// 0 = empty, 255 = full.
struct LineRaster {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// The widest line raster that is ever drawn. Longer lines are cut there
// before being shrunk to the atlas width (by then a line is squeezed 32
// times and its cut part would be a one-texel smear), so a text of any length
// costs bounded memory.
constexpr int kMaxLineRasterWidth = 65536;

// Decodes untrusted UTF-8 leniently: the lead byte decides the length, the
// continuation bytes are not checked, a truncated sequence falls back to a
// shorter one and a stray byte is its own code point (0xB0 reads as U+00B0).
std::vector<uint32_t> DecodeUtf8(const std::string& text);

// Shrinks a raster wider than width to exactly width columns, keeping its
// height: the picture is scaled by width / raster.width in both directions
// (block means) and centred vertically. Rasters no wider are returned as is.
LineRaster ShrinkLineRaster(const LineRaster& raster, int width);

}  // namespace brand
