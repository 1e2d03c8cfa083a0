// TextRasterTest.cpp - drawing lines on the CPU: UTF-8 decoding, the pixel
// font's glyphs, widths and character folding, the shrink of over-long
// lines, TrueType lines in VT323 with the Be Vietnam Pro fallback, and
// untrusted text and font files.
#include "AccentTable.h"
#include "FaceCache.h"
#include "FontCatalog.h"
#include "PixelFont.h"
#include "TextRaster.h"

#include "FontFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using brand::DrawLineBand;
using brand::FontEntry;
using brand::LineRaster;

// Every band drawn here is kWidth x kSlot bytes, one per pixel. kWidth is also the widest a line
// may report: the 100-character and noise tests expect exactly 2048.
constexpr int kWidth = 2048;
constexpr int kSlot = 64;

// Entry 0 of a catalog built from an empty list is kept in a function-local static. It is built
// once, and the returned reference stays valid for every test.
const FontEntry& PixelFont() {
    static const FontEntry pixel = brand::MakeFontCatalog({})[0];
    return pixel;
}
// These take embedded entries by index. The fallback test asserts the glyph coverage it relies on
// before drawing, so a face at the wrong index fails there first.
const FontEntry& Vt323() { return brand::EmbeddedFontEntry(6); }
const FontEntry& BeVietnam() { return brand::EmbeddedFontEntry(3); }

struct Band {
    std::vector<unsigned char> pixels;
    float width = 0;
    // Row-major lookup, y * kWidth + x, computed in size_t. Nothing is bounds-checked, so x must
    // lie in 0..kWidth-1, y in 0..kSlot-1, and pixels must already be filled by Draw.
    int At(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]; }
    // Bounding rows/columns of ink; -1 when the band is empty.
    int firstRow = -1, lastRow = -1, firstCol = -1, lastCol = -1;
};

Band Draw(const FontEntry& font, const std::string& text) {
    Band b;
    // DrawLineBand fills b.pixels and returns the line's width in texels. The bounds scan below
    // counts any nonzero byte as ink, not only 255.
    b.width = DrawLineBand(font, text, kWidth, kSlot, &b.pixels);
    for (int y = 0; y < kSlot; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!b.At(x, y)) continue;
            // Rows are scanned top to bottom, so firstRow is set once while lastRow keeps moving.
            // Columns need min and max because a later row can reach further left: ink at x 10 on
            // row 5 and x 4 on row 6 leaves firstCol at 4.
            if (b.firstRow < 0) b.firstRow = y;
            b.lastRow = y;
            b.firstCol = b.firstCol < 0 ? x : std::min(b.firstCol, x);
            b.lastCol = std::max(b.lastCol, x);
        }
    }
    return b;
}

// The 7 row bytes character cell i of a pixel-font band shows, sampled at
// the centre of each 6 x 6 block.
std::vector<int> PixelCell(const Band& b, int i) {
    std::vector<int> rows;
    for (int r = 0; r < 7; ++r) {
        int bits = 0;
        for (int c = 0; c < 5; ++c) {
            // Each glyph cell is 36 pixels wide (five 6-pixel ink columns and one gap), after a
            // 6-pixel left margin, and starts at row 12. Cell 1, column 0, row 0 samples x = 6 +
            // 36 + 0 + 3 = 45, y = 15. Column c sets bit 0x10 >> c, and only a full 255 counts.
            const int x = 6 + 36 * i + 6 * c + 3, y = 12 + 6 * r + 3;
            if (b.At(x, y) == 255) bits |= 0x10 >> c;
        }
        rows.push_back(bits);
    }
    return rows;
}

TEST(Utf8Decoding, LenientRules) {
    struct Case {
        std::string text;
        std::vector<uint32_t> codePoints;
    };
    const std::vector<Case> cases = {
        {"Az", {'A', 'z'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE1\xBB\x99", {0x1ED9}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"36.8\xB0" "C", {'3', '6', '.', '8', 0xB0, 'C'}},  // a stray byte is its own code point
        {"\xE1\xBB", {((0xE1 & 31u) << 6) | (0xBB & 63u)}},  // cut 3-byte lead reads as 2-byte
        {"\xF0\x9F\x98", {((0xF0 & 15u) << 12) | ((0x9F & 63u) << 6) | (0x98 & 63u)}},
        {"\xC3", {0xC3}},
        {"\xC3" "A", {((0xC3 & 31u) << 6) | ('A' & 63u)}},  // continuation bytes are not checked
        {"\xFF\xFF\xFF\xFF", {((0xFF & 7u) << 18) | (63u << 12) | (63u << 6) | 63u}},
        {std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    // The cases pin a lenient decoder: the lead byte alone picks the length, and a cut sequence
    // reads as a shorter one, so "\xE1\xBB" gives (1 << 6) | 0x3B = 0x7B. An embedded NUL is
    // decoded rather than ending the text.
    for (const Case& c : cases) EXPECT_EQ(brand::DecodeUtf8(c.text), c.codePoints) << c.text;
}

TEST(PixelFontFolding, CharactersToGlyphs) {
    // Glyph n is character 32 + n, so 'A' (65) is glyph 33 and '~' is 94. Code points 0xB0 and
    // 0xBA share glyph 95, one past '~'. Accented letters fold to their base letter and
    // typographic punctuation to an ASCII look-alike. Letters with no fold, controls, 127 and
    // emoji all become '?'.
    auto glyphOf = [](char c) { return c - 32; };
    struct Case {
        uint32_t codePoint;
        int glyph;
    };
    for (const Case& c : std::vector<Case>{{'A', glyphOf('A')},     {'~', glyphOf('~')},   {0xB0, 95},
                                           {0xBA, 95},              {0xB5, glyphOf('u')},  {0x3BC, glyphOf('u')},
                                           {0xB7, glyphOf('.')},    {0x2022, glyphOf('.')}, {0x2013, glyphOf('-')},
                                           {0x2014, glyphOf('-')},  {0x2018, glyphOf('\'')}, {0x2019, glyphOf('\'')},
                                           {0x201C, glyphOf('"')},  {0x201D, glyphOf('"')}, {0xE9, glyphOf('e')},
                                           {0x218, glyphOf('S')},   {0x1ED9, glyphOf('o')}, {0xC6, glyphOf('A')},
                                           {0xD8, glyphOf('O')},    {0xDF, glyphOf('s')},  {0xE6, glyphOf('a')},
                                           {0xF8, glyphOf('o')},    {0x110, glyphOf('D')}, {0x111, glyphOf('d')},
                                           {0x141, glyphOf('?')},   {0x152, glyphOf('?')}, {0xD7, glyphOf('?')},
                                           {0xD0, glyphOf('?')},    {0xDE, glyphOf('?')},  {0x132, glyphOf('?')},
                                           {31, glyphOf('?')},      {127, glyphOf('?')},   {0x1F600, glyphOf('?')}}) {
        // std::hex makes a failing code point print in hexadecimal, like the table.
        EXPECT_EQ(brand::PixelGlyphFor(c.codePoint), c.glyph) << std::hex << c.codePoint;
    }
}

TEST(PixelFontFolding, AccentTableIsSortedWithItsRanges) {
    // The count is pinned, and the strict less-than check below also rules out duplicate code
    // points.
    ASSERT_EQ(brand::kAccentFoldCount, 341);
    for (int i = 0; i < brand::kAccentFoldCount; ++i) {
        const brand::AccentFold& f = brand::kAccentFolds[i];
        if (i > 0) {
            EXPECT_LT(brand::kAccentFolds[i - 1].codePoint, f.codePoint);
        }
        EXPECT_TRUE((f.codePoint >= 0xC0 && f.codePoint <= 0x233) || (f.codePoint >= 0x1EA0 && f.codePoint <= 0x1EF9));
        EXPECT_TRUE((f.letter >= 'A' && f.letter <= 'Z') || (f.letter >= 'a' && f.letter <= 'z'));
    }
}

TEST(PixelLine, WidthsAndPlacement) {
    const Band two = Draw(PixelFont(), "AB");
    // A line is 6 x (6n + 1) pixels: six 6-pixel blocks per glyph plus one margin block. "AB"
    // gives 6 x 13 = 78 and "A" gives 6 x 7 = 42.
    EXPECT_EQ(two.width, 78.0f) << "6 x (6 x 2 + 1)";
    EXPECT_EQ(Draw(PixelFont(), "A").width, 42.0f);

    // "-" is one row of five blocks: rows 30..35, columns 6..35, nothing else.
    const Band dash = Draw(PixelFont(), "-");
    // The dash is glyph row 3, drawn at y = 12 + 6 x 3 = 30 through 35. With these bounds, exactly
    // 180 pixels at 255 shows the blocks are solid with no soft edges.
    EXPECT_EQ(dash.firstRow, 30);
    EXPECT_EQ(dash.lastRow, 35);
    EXPECT_EQ(dash.firstCol, 6);
    EXPECT_EQ(dash.lastCol, 35);
    EXPECT_EQ(std::count(dash.pixels.begin(), dash.pixels.end(), 255), 6 * 30);

    // Glyph rows of the table, sampled back from the drawn line.
    const Band text = Draw(PixelFont(), "H!|");
    // 'H' is the two outer bits 0x11 with a full crossbar 0x1F on row 3. '!' has a blank row 5,
    // and '|' is set on all seven rows.
    EXPECT_EQ(PixelCell(text, 0), (std::vector<int>{0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}));
    EXPECT_EQ(PixelCell(text, 1), (std::vector<int>{0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}));
    EXPECT_EQ(PixelCell(text, 2), (std::vector<int>{0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}));
    EXPECT_GE(text.firstRow, 12);
    // Seven 6-pixel rows from row 12 end at 12 + 42 - 1 = 53 in the 64-row slot.
    EXPECT_LE(text.lastRow, 53);
}

TEST(PixelLine, DegreeAccentsAndUnknownLetters) {
    const std::vector<int> degree = {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00};
    const std::vector<int> question = {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04};
    const std::vector<int> smallO = {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E};

    const Band temp = Draw(PixelFont(), "36.8\xC2\xB0" "C");
    // The text decodes to six code points (3, 6, ., 8, degree, C), so the width is 6 x 37 = 222.
    EXPECT_EQ(temp.width, 6.0f * (6 * 6 + 1));
    EXPECT_EQ(PixelCell(temp, 4), degree);
    EXPECT_EQ(PixelCell(temp, 5), (std::vector<int>{0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}));

    const Band stray = Draw(PixelFont(), "36.8\xB0" "C");  // a lone 0xB0 byte
    // A lone 0xB0 decodes to code point 0xB0 and folds to the same degree glyph as the two-byte
    // form.
    EXPECT_EQ(PixelCell(stray, 4), degree);

    const Band letters = Draw(PixelFont(), "\xC5\x81\xE1\xBB\x99");  // Ł ộ
    // Width depends on code points, not bytes: two characters give 78, as "AB" does. Ł folds to
    // '?' and ộ folds to 'o'.
    EXPECT_EQ(letters.width, 78.0f);
    EXPECT_EQ(PixelCell(letters, 0), question);
    EXPECT_EQ(PixelCell(letters, 1), smallO);
}

TEST(PixelLine, HundredCharactersShrinkToTheAtlasWidth) {
    const Band b = Draw(PixelFont(), std::string(100, 'M'));
    // A hundred glyphs need 6 x 601 = 3606 columns, so the reported width is capped at 2048.
    EXPECT_EQ(b.width, 2048.0f);
    // The raster is 3606 x 60; its picture shrinks to trunc(60 x 2048 / 3606) = 34
    // rows, centred: rows (60 - 34) / 2 = 13 to 46.
    EXPECT_GE(b.firstRow, 13);
    EXPECT_LE(b.lastRow, 46);
    // The glyphs' own rows 12..53 scaled by 0.568 and moved down 13.
    EXPECT_NEAR(b.firstRow, 13 + 12 * 2048 / 3606, 1);
    EXPECT_NEAR(b.lastRow, 13 + 53 * 2048 / 3606, 1);
    EXPECT_EQ(b.firstCol, 3) << "the 6-column margin halves";
    EXPECT_GE(b.lastCol, 2040);
}

TEST(LineShrink, BlockMeansTruncated) {
    LineRaster src;
    src.width = 4;
    src.height = 2;
    src.pixels = {10, 11, 0, 255,  //
                  20, 30, 1, 1};
    // The scale is 2 / 4 = 0.5, giving one output row at row (2 - 1) / 2 = 0 and a cleared row 1.
    // The block sums are 71 and 257, so 17 and 64 are expected; rounding would give 18 for 17.75.
    const LineRaster dst = brand::ShrinkLineRaster(src, 2);
    EXPECT_EQ(dst.width, 2);
    EXPECT_EQ(dst.height, 2);
    // s = 0.5: one output row, (2 - 1) / 2 = row 0; each texel the mean of a 2 x 2 block.
    EXPECT_EQ(dst.pixels, (std::vector<unsigned char>{71 / 4, 257 / 4, 0, 0}));

    LineRaster tall;
    tall.width = 8;
    tall.height = 8;
    tall.pixels.assign(64, 200);
    // The output keeps the source height of 8 and halves the width. Four 200s average to 200, and
    // rows outside the centred strip must be zero.
    const LineRaster half = brand::ShrinkLineRaster(tall, 4);  // 4 rows, from row 2
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(half.pixels[static_cast<size_t>(y * 4 + x)], (y >= 2 && y < 6) ? 200 : 0) << x << "," << y;
    }
    EXPECT_EQ(brand::ShrinkLineRaster(tall, 8).pixels, tall.pixels) << "a raster that fits is unchanged";
}

TEST(LineBand, EmptyLinesAreClearedInBothFonts) {
    for (const FontEntry* font : {&PixelFont(), &Vt323()}) {
        // Prefilling with 77 proves that an empty line overwrites every byte with 0 and keeps the
        // band size, in both the pixel and TrueType paths.
        std::vector<unsigned char> band(kWidth * kSlot, 77);
        EXPECT_EQ(DrawLineBand(*font, "", kWidth, kSlot, &band), 0.0f);
        EXPECT_EQ(band.size(), size_t(kWidth) * kSlot);
        EXPECT_EQ(std::count(band.begin(), band.end(), 0), kWidth * kSlot) << font->displayName;
    }
}

// The width a TrueType line of these code points should have, from the
// face's own metrics: trunc(4 + sum of scaled advances and kerning) + 8.
int ExpectedTrueTypeWidth(const brand::TrueTypeFace& face, const std::vector<uint32_t>& cps) {
    // The scale maps ascent minus descent to 52 pixels. Each glyph adds its advance plus kerning
    // with the next glyph; the last adds none. With a height of 1040 units the scale is 0.05, so
    // 2000 units give trunc(4 + 100) + 8 = 112.
    const float scale = 52.0f / static_cast<float>(face.Ascent() - face.Descent());
    float sum = 0;
    for (size_t j = 0; j < cps.size(); ++j) {
        const int g = face.FindGlyph(cps[j]);
        int units = face.AdvanceWidth(g);
        if (j + 1 < cps.size()) units += face.KernAdvance(g, face.FindGlyph(cps[j + 1]));
        sum += static_cast<float>(units) * scale;
    }
    return std::max(8, static_cast<int>(4.0f + sum) + 8);
}

TEST(TrueTypeLine, Vt323Line) {
    const brand::FaceRecord* face = brand::GetFaceRecord(Vt323());
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->usable);
    // The record is cached per entry: a second lookup returns the same pointer.
    EXPECT_EQ(brand::GetFaceRecord(Vt323()), face) << "one record per face";

    const std::string text = "TEMP REF: 36.8C";
    const Band b = Draw(Vt323(), text);
    // TrueType widths are whole pixels, so exact float equality with the recomputed width holds.
    EXPECT_EQ(b.width, static_cast<float>(ExpectedTrueTypeWidth(face->face, brand::DecodeUtf8(text))));
    EXPECT_GT(b.width, 200.0f);
    // Text starts about 4 pixels in; with px = 52 the raster is about 60 rows.
    EXPECT_GE(b.firstCol, 2);
    EXPECT_LE(b.firstCol, 12);
    EXPECT_GE(b.firstRow, 4);
    EXPECT_LE(b.lastRow, 59);
    EXPECT_LT(b.lastCol, static_cast<int>(b.width));
    // VT323 is drawn from square pixels: its strokes are solid.
    EXPECT_GT(std::count(b.pixels.begin(), b.pixels.end(), 255), 1000);

    // The same text twice in a row is twice as wide (less rounding), and
    // both copies look alike.
    const Band twice = Draw(Vt323(), text + text);
    // Each line carries a fixed 4 + 8 = 12 pixels outside its advances. Removing 12 from both
    // compares the advance sums, and 2 pixels absorb truncation and the kerning where the copies
    // join.
    EXPECT_NEAR(twice.width - 12, 2 * (b.width - 12), 2.0f);
}

TEST(TrueTypeLine, FallsBackToBeVietnamProForMissingCharacters) {
    const brand::FaceRecord* vt = brand::GetFaceRecord(Vt323());
    const brand::FaceRecord* bv = brand::GetFaceRecord(BeVietnam());
    ASSERT_TRUE(vt && vt->usable && bv && bv->usable);
    const uint32_t subscriptTwo = 0x2082;  // subscript two
    // A glyph index of 0 means the face has no glyph for the code point.
    ASSERT_EQ(vt->face.FindGlyph(subscriptTwo), 0) << "VT323 is expected to lack it";
    ASSERT_NE(bv->face.FindGlyph(subscriptTwo), 0);

    const std::vector<uint32_t> cps = {'X', subscriptTwo, 'X'};
    LineRaster with, without;
    // The same code points are drawn once with a fallback face and once with nullptr, so any
    // difference in pixels comes from the fallback alone.
    ASSERT_TRUE(brand::DrawTrueTypeLine(vt, bv, cps, 52, brand::kMaxLineRasterWidth, &with));
    ASSERT_TRUE(brand::DrawTrueTypeLine(vt, nullptr, cps, 52, brand::kMaxLineRasterWidth, &without));
    EXPECT_NE(with.pixels, without.pixels);

    // Widths: the fallback character advances at 0.92 x 52 / its own height.
    const float p = 52.0f / static_cast<float>(vt->face.Ascent() - vt->face.Descent());
    // The fallback glyph is scaled to 0.92 of the primary's 52-pixel line height, using its own
    // ascent and descent.
    const float f = 52.0f * 0.92f / static_cast<float>(bv->face.Ascent() - bv->face.Descent());
    const float xAdvance = static_cast<float>(vt->face.AdvanceWidth(vt->face.FindGlyph('X'))) * p;
    const float fallbackAdvance =
        static_cast<float>(bv->face.AdvanceWidth(bv->face.FindGlyph(subscriptTwo))) * f;
    float sum = xAdvance;
    sum += fallbackAdvance;
    sum += xAdvance;
    EXPECT_EQ(with.width, static_cast<int>(4.0f + sum) + 8);
    // The height is trunc((ascent - descent) x p) + 8, about 52 + 8 = 60 rows.
    EXPECT_EQ(with.height, static_cast<int>(static_cast<float>(vt->face.Ascent() - vt->face.Descent()) * p) + 8);

    // Characters neither face has still advance by the primary's glyph 0.
    const std::vector<uint32_t> missing = {0xE000, 0xE001};
    // Code points 0xE000 and 0xE001 are in neither face, so each advances by the primary's glyph
    // 0.
    LineRaster notdef;
    ASSERT_TRUE(brand::DrawTrueTypeLine(vt, bv, missing, 52, brand::kMaxLineRasterWidth, &notdef));
    const float notdefAdvance = static_cast<float>(vt->face.AdvanceWidth(0)) * p;
    EXPECT_EQ(notdef.width, std::max(8, static_cast<int>(4.0f + 2 * notdefAdvance) + 8));

    // Through the band: the entry's line uses the fallback face.
    const Band band = Draw(Vt323(), "X\xE2\x82\x82X");
    // The bytes E2 82 82 decode to (2 << 12) | (2 << 6) | 2 = 0x2082. Matching the direct raster's
    // width shows DrawLineBand passes the fallback face for this entry.
    EXPECT_EQ(band.width, static_cast<float>(with.width));
}

TEST(TrueTypeLine, UnusableFontsDrawNothing) {
    fonttest::TempFolder folder;
    FontEntry broken;
    broken.displayName = "Broken";
    broken.filePath = folder.Write("broken.ttf", fonttest::NamedFace("Broken"));  // no outlines at all
    FontEntry missing;
    missing.displayName = "Missing";
    missing.filePath = folder.Path() + "/missing.ttf";
    FontEntry empty;
    empty.displayName = "Empty";
    empty.filePath = folder.Write("empty.ttf", {});
    // A face that parses but has no outlines, a path that does not exist and a zero-byte file each
    // still get a record. That record is marked unusable, and the line has zero width and no ink.
    for (const FontEntry* font : {&broken, &missing, &empty}) {
        const Band b = Draw(*font, "Hello");
        EXPECT_EQ(b.width, 0.0f) << font->displayName;
        EXPECT_EQ(b.firstRow, -1) << font->displayName;
        const brand::FaceRecord* record = brand::GetFaceRecord(*font);
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->usable);
    }
    // The pixel font is not a TrueType entry and has no face record at all.
    EXPECT_EQ(brand::GetFaceRecord(PixelFont()), nullptr);
}

TEST(LineBand, UntrustedTextOfAnyBytesAndLength) {
    // A fixed seed makes the 100 KiB of random bytes, including NULs and malformed UTF-8, the same
    // on every run.
    std::mt19937 random(1234);
    std::string noise(100 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    for (const FontEntry* font : {&PixelFont(), &Vt323(), &brand::EmbeddedFontEntry(7)}) {
        const Band b = Draw(*font, noise);
        // This text is far wider than the band in every font, so each line shrinks to exactly the
        // cap.
        EXPECT_EQ(b.width, 2048.0f) << font->displayName;
        EXPECT_GE(b.firstRow, 0) << "a squeezed line still leaves some ink";
    }
    // Malformed UTF-8 still yields a nonzero width. The lenient decoder turns every byte run into
    // some code point, and code points with no glyph still advance.
    const Band invalid = Draw(Vt323(), "\xFF\xFE\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80");
    EXPECT_GT(invalid.width, 0.0f);
}

}  // namespace
