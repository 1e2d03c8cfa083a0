// TextRaster.cpp - UTF-8 decoding, TrueType and pixel-font lines, the shrink
// of over-long lines, and the band a line occupies in the atlas.
#include "TextRaster.h"

#include "PixelFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brand {
namespace {

// A pen further than this outside the raster cannot reach it with any glyph
// the cache hands out (bitmaps are at most 4095 wide); such characters are
// only advanced over.
constexpr int64_t kGlyphReach = 8192;

// trunc(v) for any float, limited to [lo, hi].
int64_t TruncClamped(float v, int64_t lo, int64_t hi) {
    if (!(v > static_cast<float>(lo))) return lo;  // also NaN
    // Only in-range floats reach the cast, since converting an out-of-range float to an integer is
    // undefined; +infinity returns hi here.
    if (!(v < static_cast<float>(hi))) return hi;
    return static_cast<int64_t>(v);
}

}  // namespace

std::vector<uint32_t> DecodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    // Each byte yields at most one code point, so this covers the worst case.
    out.reserve(text.size());
    const size_t n = text.size();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < n) {
        const uint32_t b0 = b[i];
        const size_t left = n - i - 1;  // bytes after the lead byte
        // Only the lead byte and the remaining length pick the branch; continuation bytes are not
        // checked and contribute their low six bits. Example: C3 A9 gives (3 << 6) | 41 = 233,
        // U+00E9.
        if (b0 >= 0xF0 && left >= 3) {
            out.push_back(((b0 & 7) << 18) | ((b[i + 1] & 63u) << 12) | ((b[i + 2] & 63u) << 6) | (b[i + 3] & 63u));
            i += 4;
        } else if (b0 >= 0xE0 && left >= 2) {
            out.push_back(((b0 & 15) << 12) | ((b[i + 1] & 63u) << 6) | (b[i + 2] & 63u));
            i += 3;
        } else if (b0 >= 0xC0 && left >= 1) {
            out.push_back(((b0 & 31) << 6) | (b[i + 1] & 63u));
            i += 2;
        } else {
            // A stray continuation byte, or a lead byte cut short by the end, passes through as
            // its own value, e.g. a trailing lone 0xE2 gives code point 0xE2.
            out.push_back(b0);
            i += 1;
        }
    }
    return out;
}

LineRaster ShrinkLineRaster(const LineRaster& src, int width) {
    if (src.width <= width || width <= 0) return src;
    LineRaster dst;
    dst.width = width;
    dst.height = src.height;
    dst.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(src.height), 0);
    const float s = static_cast<float>(width) / static_cast<float>(src.width);
    const int nh = std::max(1, static_cast<int>(static_cast<float>(src.height) * s));
    // Both axes use the same factor s, and the result is centred vertically. Example: 800 x 50
    // into 400 gives s = 0.5, nh = 25 and top = 12, so rows 12 to 36 hold the line and the rest
    // stay 0.
    const int top = (src.height - nh) / 2;
    // Block bounds along one axis: [trunc(i / s), min(limit, max(trunc((i + 1) / s), that + 1))).
    auto block = [s](int i, int limit, int* from, int* to) {
        const int a = static_cast<int>(std::min(static_cast<float>(i) / s, static_cast<float>(limit)));
        const int b = static_cast<int>(std::min(static_cast<float>(i + 1) / s, static_cast<float>(limit)));
        *from = a;
        *to = std::min(limit, std::max(b, a + 1));
    };
    const size_t columns = static_cast<size_t>(width);
    std::vector<int> colFrom(columns), colTo(columns);
    // Each output column averages the source columns [trunc(x / s), trunc((x + 1) / s)), never
    // fewer than one; with s = 0.5, column 3 covers source columns 6 and 7.
    for (size_t x = 0; x < columns; ++x) block(static_cast<int>(x), src.width, &colFrom[x], &colTo[x]);
    for (int y = 0; y < nh && top + y < dst.height; ++y) {
        int r0, r1;
        block(y, src.height, &r0, &r1);
        unsigned char* out = &dst.pixels[static_cast<size_t>(top + y) * columns];
        for (size_t x = 0; x < columns; ++x) {
            uint64_t sum = 0;
            uint64_t count = 0;
            for (int r = r0; r < r1; ++r) {
                const unsigned char* row = &src.pixels[static_cast<size_t>(r) * static_cast<size_t>(src.width)];
                for (int c = colFrom[x]; c < colTo[x]; ++c) sum += row[c];
                // The count grows by the block width once per row, so sum / count is the mean over
                // the whole block.
                count += static_cast<uint64_t>(std::max(0, colTo[x] - colFrom[x]));
            }
            out[x] = static_cast<unsigned char>(count ? sum / count : 0);  // a mean of bytes
        }
    }
    return dst;
}

// Example: a 64-row slot gives 52-pixel glyphs.
int TrueTypePixelHeight(int slotHeight) { return static_cast<int>(static_cast<float>(slotHeight) * 0.82f); }

bool DrawTrueTypeLine(const FaceRecord* primary, const FaceRecord* fallback, const std::vector<uint32_t>& codePoints,
                      int pixelHeight, int maxWidth, LineRaster* raster) {
    if (!primary || !primary->usable) return false;
    const TrueTypeFace& pf = primary->face;
    const int ascent = pf.Ascent(), descent = pf.Descent();
    // A face whose ascender is not above its descender has no usable scale.
    if (ascent - descent <= 0) return false;
    const float px = static_cast<float>(pixelHeight);
    const float primaryScale = px / static_cast<float>(ascent - descent);
    // An unusable fallback is dropped, so its characters stay with the primary face.
    if (fallback && (!fallback->usable || fallback->face.Ascent() - fallback->face.Descent() <= 0)) fallback = nullptr;
    const float fallbackScale =
        fallback ? px * 0.92f / static_cast<float>(fallback->face.Ascent() - fallback->face.Descent()) : primaryScale;

    const int baseline = static_cast<int>(static_cast<float>(ascent) * primaryScale) + 4;
    // Scale 0.052, ascent 800 and descent -200 give baseline 41 + 4 = 45 and height 52 + 8 = 60: a
    // 4-pixel margin above and below.
    const int height = static_cast<int>(static_cast<float>(ascent - descent) * primaryScale) + 8;

    // Face and glyph of each character, then its advance.
    const size_t n = codePoints.size();
    std::vector<const FaceRecord*> faceOf(n, primary);
    std::vector<int> glyphOf(n, 0);
    for (size_t j = 0; j < n; ++j) {
        const uint32_t cp = codePoints[j];
        int g = pf.FindGlyph(cp);
        // Only code points above 127 that the primary maps to glyph 0 try the fallback; ASCII
        // always stays with the primary face.
        if (cp > 127 && fallback && g == 0) {
            const int fg = fallback->face.FindGlyph(cp);
            if (fg != 0) {
                faceOf[j] = fallback;
                g = fg;
            }
        }
        glyphOf[j] = g;
    }
    std::vector<float> advance(n, 0.0f);
    float sum = 0.0f;
    for (size_t j = 0; j < n; ++j) {
        const TrueTypeFace& f = faceOf[j]->face;
        int units = f.AdvanceWidth(glyphOf[j]);
        // Kerning applies only when both glyphs come from the same face.
        if (j + 1 < n && faceOf[j + 1] == faceOf[j]) units += f.KernAdvance(glyphOf[j], glyphOf[j + 1]);
        advance[j] = static_cast<float>(units) * (faceOf[j] == primary ? primaryScale : fallbackScale);
        sum += advance[j];
    }
    // 4 pixels of left margin, the advances, then 8 more, never below 8; clamping keeps a huge sum
    // from overflowing.
    const int64_t width = std::max<int64_t>(8, TruncClamped(4.0f + sum, INT32_MIN, INT32_MAX) + 8);
    raster->width = static_cast<int>(std::min<int64_t>(width, maxWidth));
    raster->height = height;
    // A negative pixelHeight can make height non-positive, so this returns before any pixels are
    // allocated.
    if (height <= 0) return false;
    raster->pixels.assign(static_cast<size_t>(raster->width) * static_cast<size_t>(height), 0);

    float x = 4.0f;
    for (size_t j = 0; j < n; ++j) {
        const int64_t ix = TruncClamped(x, INT32_MIN, INT32_MAX);
        if (ix > -kGlyphReach && ix < raster->width + kGlyphReach) {
            const float scale = faceOf[j] == primary ? primaryScale : fallbackScale;
            // The whole part of the pen places the bitmap and the fraction goes in as shiftX: x =
            // 10.75 gives ix 10 and shift 0.75.
            const GlyphBitmap g = GetGlyphBitmap(faceOf[j], scale, codePoints[j], x - static_cast<float>(ix));
            const int64_t left = ix + g.x0, top = int64_t(baseline) + g.y0;
            for (int r = 0; r < g.height; ++r) {
                const int64_t y = top + r;
                if (y < 0 || y >= height) continue;
                unsigned char* row = &raster->pixels[static_cast<size_t>(y) * static_cast<size_t>(raster->width)];
                const unsigned char* src = &g.pixels[static_cast<size_t>(r) * static_cast<size_t>(g.width)];
                const int64_t c0 = std::max<int64_t>(0, -left);
                const int64_t c1 = std::min<int64_t>(g.width, raster->width - left);
                // Columns are clipped to the raster, and taking the maximum keeps overlapping
                // glyph edges from summing past 255.
                for (int64_t c = c0; c < c1; ++c) row[left + c] = std::max(row[left + c], src[c]);
            }
        }
        x += advance[j];
    }
    return true;
}

float DrawLineBand(const FontEntry& font, const std::string& text, int width, int slotHeight,
                   std::vector<unsigned char>* band) {
    // Zeroing first means every early return leaves a blank band of the right size.
    band->assign(static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, slotHeight)), 0);
    if (text.empty() || width <= 0 || slotHeight <= 0) return 0.0f;
    const std::vector<uint32_t> codePoints = DecodeUtf8(text);
    LineRaster raster;
    bool drawn;
    if (font.IsPixelFont()) {
        drawn = DrawPixelLine(codePoints, slotHeight, kMaxLineRasterWidth, &raster);
    } else {
        const FaceRecord* primary = GetFaceRecord(font);
        const FaceRecord* fallback = GetFaceRecord(FallbackFontEntry());
        drawn = DrawTrueTypeLine(primary, fallback, codePoints, TrueTypePixelHeight(slotHeight), kMaxLineRasterWidth,
                                 &raster);
    }
    if (!drawn) return 0.0f;
    if (raster.width > width) raster = ShrinkLineRaster(raster, width);
    // A TrueType raster can be taller than the slot: slot 20 gives pixelHeight 16 and height 24,
    // so the bottom 4 rows are cut.
    const int rows = std::min(slotHeight, raster.height);
    const int cols = std::min(raster.width, width);
    for (int r = 0; r < rows; ++r) {
        std::memcpy(&(*band)[static_cast<size_t>(r) * static_cast<size_t>(width)],
                    &raster.pixels[static_cast<size_t>(r) * static_cast<size_t>(raster.width)],
                    static_cast<size_t>(cols));
    }
    // After the shrink, cols never exceeds width.
    return static_cast<float>(cols);
}

}  // namespace brand
