// PixelFont.h - the built-in 5 x 7 pixel font: 95 ASCII glyphs and a degree
// sign, drawn in square blocks, needing no font file.
//
// Characters outside ASCII are folded onto those glyphs (degree and ordinal
// signs, micro, dots, dashes, curly quotes, accented Latin letters); anything
// else shows as "?".
#pragma once

#include "LineRaster.h"

#include <cstdint>
#include <vector>

namespace brand {

constexpr int kPixelGlyphCount = 96;
constexpr int kPixelDegreeGlyph = 95;

// The glyph (0..95) a code point is drawn with.
int PixelGlyphFor(uint32_t codePoint);
// The seven row bytes of a glyph, top row first, bit 4 = leftmost column.
const unsigned char* PixelGlyphRows(int glyph);

// Draws the code points in blocks of height / 10 pixels (1 below height 20):
// raster height 10 blocks, width max(8, blocks * (6 n + 1)), glyphs from
// block row 2. The raster is cut at maxWidth columns (characters beyond it
// are not drawn). Always succeeds.
bool DrawPixelLine(const std::vector<uint32_t>& codePoints, int height, int maxWidth, LineRaster* raster);

}  // namespace brand
