// FuzzTrueTypeFace.cpp - libFuzzer target: a font file from outside, parsed
// and drawn through the guarded stb_truetype face (character map, metrics,
// kerning, glyph boxes and rasterisation) and as a whole text line.
#include "FaceCache.h"
#include "StbTrueType.h"
#include "TextRaster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Collections: try the first two faces.
    for (int faceIndex = 0; faceIndex < 2; ++faceIndex) {
        brand::FaceRecord record;
        record.usable = record.face.Init(data, size, faceIndex);
        if (!record.usable) continue;
        const brand::TrueTypeFace& face = record.face;
        const int span = face.Ascent() - face.Descent();
        if (span <= 0) continue;
        const float scale = 52.0f / static_cast<float>(span);

        // A handful of code points, including some the file itself suggests.
        std::vector<uint32_t> cps = {'A', 'g', ' ', 0xB0, 0x1ED9, 0x1F600, 0xFFFF, 0x10FFFF};
        for (size_t i = 0; i + 1 < size && cps.size() < 16; i += size / 8 + 1) cps.push_back(uint32_t(data[i]) << 8 | data[i + 1]);
        int previous = 0;
        for (uint32_t cp : cps) {
            const int glyph = face.FindGlyph(cp);
            if (glyph < 0 || (glyph >= face.GlyphCount() && glyph != 0)) __builtin_trap();
            face.AdvanceWidth(glyph);
            face.KernAdvance(previous, glyph);
            previous = glyph;
            for (float shift : {0.0f, 0.625f}) {
                int x0, y0, x1, y1;
                face.GlyphBox(glyph, scale, shift, &x0, &y0, &x1, &y1);
                const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
                // Bounded below the production limit (4095) to keep runs fast.
                if (w < 1 || h < 1 || w > 1024 || h > 1024) continue;
                std::vector<unsigned char> pixels(static_cast<size_t>(w * h));
                face.RenderGlyph(glyph, scale, shift, static_cast<int>(w), static_cast<int>(h), pixels.data());
            }
        }
        // A short line with this face as primary and itself as fallback.
        brand::LineRaster raster;
        brand::DrawTrueTypeLine(&record, &record, {'H', 0xE9, 0x2082, 'y'}, 52, brand::kMaxLineRasterWidth, &raster);
    }
    return 0;
}
