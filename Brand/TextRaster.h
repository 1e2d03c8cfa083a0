// TextRaster.h - draws one text line on the CPU, in a TrueType face or the
// built-in pixel font, into one band of the line atlas.
//
// TrueType lines are drawn at 82 % of the band height with anti-aliased
// glyphs from the glyph cache; characters above 127 that the chosen face
// lacks come from the fallback face "Be Vietnam Pro Black (Zub)". Pixel-font
// lines use blocks of a tenth of the band height. A line wider than the band
// is shrunk to fit. The text is untrusted: any bytes, any length.
#pragma once

#include "FaceCache.h"
#include "FontCatalog.h"
#include "LineRaster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brand {

// Pixel height of TrueType glyphs in a band of slotHeight rows.
int TrueTypePixelHeight(int slotHeight);

// Draws the code points with primary (fallback may be null). Fails when the
// primary face is missing or unusable, or its ascender is not above its
// descender. The raster is cut at maxWidth columns.
bool DrawTrueTypeLine(const FaceRecord* primary, const FaceRecord* fallback, const std::vector<uint32_t>& codePoints,
                      int pixelHeight, int maxWidth, LineRaster* raster);

// Draws text in font into band (resized to width x slotHeight and zeroed),
// top- and left-aligned, shrinking a wider line to width. Returns the drawn
// width in texels (0 for an empty text or a font that cannot be used).
float DrawLineBand(const FontEntry& font, const std::string& text, int width, int slotHeight,
                   std::vector<unsigned char>* band);

}  // namespace brand
