// LogoDecodeTest.cpp - decoding logo bytes, reduction to 2048 texels and
// premultiplication, and the limits on untrusted pictures.
#include "LogoDecode.h"

#include "LogoTestFiles.h"
#include "UserFolders.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

using Texel = std::array<int, 4>;

// Reads one texel from a picture whose rgba buffer is row-major with 4 bytes per texel, at index
// (y * width + x) * 4. The index is computed in size_t. There is no bounds check, so callers must
// keep x < width and y < height.
Texel TexelAt(const brand::LogoPicture& p, int x, int y) {
    const uint8_t* t = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
    return {t[0], t[1], t[2], t[3]};
}

// Writes one texel into a raw RGBA buffer laid out as in TexelAt, using the given row width. Each
// int channel is narrowed by static_cast, so values outside 0..255 wrap.
void SetTexel(std::vector<uint8_t>* rgba, int width, int x, int y, Texel v) {
    uint8_t* t = &(*rgba)[(size_t(y) * size_t(width) + size_t(x)) * 4];
    for (size_t c = 0; c < 4; ++c) t[c] = static_cast<uint8_t>(v[c]);
}

// LogoReductionFactor must return the smallest integer j for which w / j and h / j (integer
// division) are both at most 2048. For example, 4097 / 2 = 2048 gives j = 2, while 4098 / 2 = 2049
// forces j = 3. Likewise 6144 / 3 = 2048 stays at 3, and 6147 / 3 = 2049 needs 4.
TEST(LogoReductionFactor, SmallestFactorFitting2048) {
    struct Case {
        int w, h, j;
    };
    // The cases sit just at and just past each boundary. {1, 16384, 8} lands exactly on 16384 / 8
    // = 2048.
    const Case cases[] = {{1, 1, 1},    {2048, 2048, 1}, {2049, 1, 2},  {1, 2049, 2},     {4097, 10, 2},
                          {4098, 1, 3}, {5000, 3000, 3}, {6144, 1, 3},  {6147, 1, 4},     {1, 16384, 8},
                          {16384, 16384, 8}};
    for (const Case& c : cases) {
        const int j = brand::LogoReductionFactor(c.w, c.h);
        EXPECT_EQ(j, c.j) << c.w << "x" << c.h;
        EXPECT_LE(c.w / j, 2048);
        EXPECT_LE(c.h / j, 2048);
        // This is the minimality half of the check: one factor less must leave at least one side
        // above 2048. It is skipped for j = 1, where there is nothing smaller.
        if (j > 1) {
            EXPECT_TRUE(c.w / (j - 1) > 2048 || c.h / (j - 1) > 2048) << c.w << "x" << c.h;
        }
    }
}

// On a 1x1 picture no reduction happens, so only premultiplication is seen. Each colour becomes
// round(c * a / 255) and alpha is kept. For half white, 255 * 128 / 255 = 128.
TEST(ReduceAndPremultiply, PremultipliesSingleTexels) {
    struct Case {
        Texel in, out;
    };
    const Case cases[] = {
        {{255, 0, 0, 0}, {0, 0, 0, 0}},            // transparent red disappears
        {{10, 200, 30, 255}, {10, 200, 30, 255}},  // opaque keeps its colour
        {{255, 255, 255, 128}, {128, 128, 128, 128}},
        {{100, 50, 3, 51}, {20, 10, 1, 51}},  // 51*100/255 = 20, 51*50/255 = 10, 51*3/255 = 0.6 -> 1
    };
    for (const Case& c : cases) {
        // Builds the 4-byte input from the texel's ints, each narrowed to uint8_t.
        std::vector<uint8_t> rgba(c.in.begin(), c.in.end());
        const brand::LogoPicture p = brand::ReduceAndPremultiply(rgba.data(), 1, 1);
        ASSERT_EQ(p.width, 1);
        ASSERT_EQ(p.height, 1);
        // Aspect is width over height of the input, so a 1x1 picture gives 1.
        EXPECT_FLOAT_EQ(p.aspect, 1.0f);
        EXPECT_EQ(TexelAt(p, 0, 0), c.out);
    }
}

// Averaging must happen after premultiplying. If the straight colours were averaged, the
// transparent red at (0,1) would count, and red would be (255 + 0 + 255 + 0) / 4 = 127.5 instead
// of 63.75.
TEST(ReduceAndPremultiply, AveragesBlocksOfPremultipliedTexels) {
    // 4096 x 4 reduces by 2 to 2048 x 2; the top-left block mixes four texels.
    const int w = 4096, h = 4;
    // The background is opaque black. Output texel (1,0) averages source columns 2..3 of rows
    // 0..1, none of which were set, so it stays {0, 0, 0, 255}.
    std::vector<uint8_t> rgba = logotest::SolidRgba(w, h, 0, 0, 0, 255);
    SetTexel(&rgba, w, 0, 0, {255, 0, 0, 255});
    SetTexel(&rgba, w, 1, 0, {0, 0, 255, 255});
    SetTexel(&rgba, w, 0, 1, {255, 0, 0, 0});
    SetTexel(&rgba, w, 1, 1, {0, 255, 0, 127});
    const brand::LogoPicture p = brand::ReduceAndPremultiply(rgba.data(), w, h);
    ASSERT_EQ(p.width, 2048);
    ASSERT_EQ(p.height, 2);
    // r: 255/4 = 63.75, g: 127/4 = 31.75, b: 255/4 = 63.75, a: 637/4 = 159.25; each + 0.5 and truncated.
    EXPECT_EQ(TexelAt(p, 0, 0), (Texel{64, 32, 64, 159}));
    EXPECT_EQ(TexelAt(p, 1, 0), (Texel{0, 0, 0, 255}));
}

TEST(ReduceAndPremultiply, DropsColumnsBeyondWholeBlocks) {
    // 4097 x 10: j = 2, 2048 x 5; column 4096 belongs to no block.
    const int w = 4097, h = 10;
    std::vector<uint8_t> rgba = logotest::SolidRgba(w, h, 0, 0, 0, 255);
    for (int y = 0; y < h; ++y) SetTexel(&rgba, w, 4096, y, {255, 255, 255, 255});
    const brand::LogoPicture p = brand::ReduceAndPremultiply(rgba.data(), w, h);
    ASSERT_EQ(p.width, 2048);
    ASSERT_EQ(p.height, 5);
    // Aspect comes from the full source size, 4097 / 10 = 409.7, not from the reduced 2048 / 5 =
    // 409.6.
    EXPECT_FLOAT_EQ(p.aspect, 409.7f);
    // Output column 2047 covers source columns 4094 and 4095 only. If the white column 4096 leaked
    // into it, the texel would no longer be black.
    for (int y = 0; y < 5; ++y) EXPECT_EQ(TexelAt(p, 2047, y), (Texel{0, 0, 0, 255}));
}

// With a solid colour, any correct average over existing texels equals the input. A block that
// counted missing texels as zeros would come out darker.
TEST(ReduceAndPremultiply, PictureThinnerThanTheFactorStaysInside) {
    // 1 x 5000 reduces by 3: the single output column's blocks would reach
    // two columns past the picture; only existing texels are averaged.
    for (auto [w, h] : {std::pair<int, int>{1, 5000}, {5000, 1}, {4098, 2}}) {
        const std::vector<uint8_t> rgba = logotest::SolidRgba(w, h, 200, 100, 50, 255);
        const brand::LogoPicture p = brand::ReduceAndPremultiply(rgba.data(), w, h);
        EXPECT_EQ(p.width, std::max(1, w / 3));
        EXPECT_EQ(p.height, std::max(1, h / 3));
        EXPECT_EQ(TexelAt(p, 0, 0), (Texel{200, 100, 50, 255})) << w << "x" << h;
        // The far corner block is the most clipped one. For 4098x2 it spans 3 rows in principle,
        // but only rows 0..1 exist.
        EXPECT_EQ(TexelAt(p, p.width - 1, p.height - 1), (Texel{200, 100, 50, 255})) << w << "x" << h;
    }
}

// Covers the full byte-to-picture path for PNG. pictureWidth and pictureHeight keep the source
// size. The first stored row is the file's top row, with no vertical flip, and texels are
// premultiplied as in ReduceAndPremultiply.
TEST(DecodeLogo, PngKeepsRowOrderAndPremultiplies) {
    // 3 x 2: top row transparent red, opaque green, half white; bottom row opaque blue.
    std::vector<uint8_t> rgba = logotest::SolidRgba(3, 2, 0, 0, 255, 255);
    SetTexel(&rgba, 3, 0, 0, {255, 0, 0, 0});
    SetTexel(&rgba, 3, 1, 0, {0, 255, 0, 255});
    SetTexel(&rgba, 3, 2, 0, {255, 255, 255, 128});
    const std::vector<uint8_t> png = logotest::PngBytes(3, 2, 4, rgba);
    brand::LogoPicture p;
    ASSERT_TRUE(brand::DecodeLogo(png.data(), png.size(), &p));
    EXPECT_EQ(p.pictureWidth, 3);
    EXPECT_EQ(p.pictureHeight, 2);
    // Aspect is 3 / 2 = 1.5.
    EXPECT_FLOAT_EQ(p.aspect, 1.5f);
    EXPECT_EQ(TexelAt(p, 0, 0), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(TexelAt(p, 1, 0), (Texel{0, 255, 0, 255}));
    EXPECT_EQ(TexelAt(p, 2, 0), (Texel{128, 128, 128, 128}));
    EXPECT_EQ(TexelAt(p, 0, 1), (Texel{0, 0, 255, 255}));
}

// A 16-bit sample must come out as one 8-bit channel. Here 0xFFFF gives 255 and 0x8000 gives 128.
TEST(DecodeLogo, SixteenBitPngReducedToEightBits) {
    // One RGBA16 texel (0xFFFF, 0x8000, 0x0000, 0xFFFF) after filter byte 0.
    const std::vector<uint8_t> scanline = {0, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    // Bit depth 16 with colour type 6, which is RGBA in the PNG standard. HandMadePng writes these
    // header fields as given.
    const std::vector<uint8_t> png = logotest::HandMadePng(1, 1, 16, 6, scanline);
    brand::LogoPicture p;
    ASSERT_TRUE(brand::DecodeLogo(png.data(), png.size(), &p));
    EXPECT_EQ(TexelAt(p, 0, 0), (Texel{255, 128, 0, 255}));
}

// The same 16x8 solid RGB picture goes through each writer, is read back under the logo file size
// limit, and is decoded. JPEG is lossy, so its channels get a tolerance of 6. The other formats
// must match exactly. Alpha must be 255 because the inputs carry 3 components.
TEST(DecodeLogo, EveryLogoFormatDecodes) {
    logotest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Fills every 3-byte texel with (200, 40, 90).
    const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> v(16 * 8 * 3);
        for (size_t i = 0; i < v.size(); i += 3) v[i] = 200, v[i + 1] = 40, v[i + 2] = 90;
        return v;
    }();
    struct Format {
        const char* name;
        // The signature matches the logotest writers: path, width, height, components per texel,
        // pixels.
        bool (*write)(const std::string&, int, int, int, const std::vector<uint8_t>&);
        int tolerance;
    };
    const Format formats[] = {{"a.png", logotest::WritePng, 0},
                              {"a.bmp", logotest::WriteBmp, 0},
                              {"a.tga", logotest::WriteTga, 0},
                              {"a.jpg", logotest::WriteJpg, 6}};
    for (const Format& f : formats) {
        const std::string path = dir.File(f.name);
        ASSERT_TRUE(f.write(path, 16, 8, 3, rgb)) << f.name;
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(platform::ReadWholeRegularFile(path, brand::kMaxLogoFileBytes, &bytes)) << f.name;
        brand::LogoPicture p;
        ASSERT_TRUE(brand::DecodeLogo(bytes.data(), bytes.size(), &p)) << f.name;
        EXPECT_EQ(p.width, 16) << f.name;
        EXPECT_EQ(p.height, 8) << f.name;
        const Texel t = TexelAt(p, 5, 5);
        EXPECT_NEAR(t[0], 200, f.tolerance) << f.name;
        EXPECT_NEAR(t[1], 40, f.tolerance) << f.name;
        EXPECT_NEAR(t[2], 90, f.tolerance) << f.name;
        EXPECT_EQ(t[3], 255) << f.name;
    }
}

// Bytes after IEND do not stop decoding; only the length passed in is tested against
// kMaxLogoFileBytes. A zero length or a null pointer fails too.
TEST(DecodeLogo, FileSizeLimit) {
    // A valid PNG followed by zeros still decodes at the limit, not one byte past it.
    std::vector<uint8_t> bytes = logotest::PngBytes(2, 2, 4, logotest::SolidRgba(2, 2, 9, 9, 9, 255));
    // Zero padding makes the buffer exactly one byte longer than the limit.
    bytes.resize(brand::kMaxLogoFileBytes + 1, 0);
    brand::LogoPicture p;
    EXPECT_TRUE(brand::DecodeLogo(bytes.data(), brand::kMaxLogoFileBytes, &p));
    EXPECT_FALSE(brand::DecodeLogo(bytes.data(), bytes.size(), &p));
    // p still holds the picture from the successful call above, so this shows a failing call
    // clears the output.
    EXPECT_TRUE(p.rgba.empty());
    EXPECT_FALSE(brand::DecodeLogo(bytes.data(), 0, &p));
    EXPECT_FALSE(brand::DecodeLogo(nullptr, 10, &p));
}

// Every refused input must return false and leave p.rgba empty, so no caller sees a half-filled
// picture.
TEST(DecodeLogo, DamagedOrRefusedBytesFailCleanly) {
    const std::vector<uint8_t> png = logotest::PngBytes(8, 8, 4, logotest::SolidRgba(8, 8, 1, 2, 3, 255));
    // Headers claiming more than the decoder accepts; the pixel data is never read.
    const std::vector<uint8_t> row = {0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Checks on the header cases: 16385 passes the 16384 side limit, and 8192 * 4097 = 33,562,624
    // exceeds 32 Mi = 33,554,432. An 8-bit 64x64 RGBA picture needs 64 rows of 1 + 256 bytes, but
    // row supplies 4.
    std::vector<Case> cases = {
        {"one byte", {0x89}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'l', 'o', 'g', 'o'}},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2))},
        {"side above 16384", logotest::HandMadePng(16385, 1, 8, 0, row)},
        {"more than 32 Mi texels", logotest::HandMadePng(8192, 4097, 8, 0, row)},
        {"zero width", logotest::HandMadePng(0, 1, 8, 0, row)},
        {"pixel data too short", logotest::HandMadePng(64, 64, 8, 6, row)},
        {"portable pixmap (not a logo format)", {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3}},
    };
    for (const Case& c : cases) {
        brand::LogoPicture p;
        EXPECT_FALSE(brand::DecodeLogo(c.bytes.data(), c.bytes.size(), &p)) << c.what;
        EXPECT_TRUE(p.rgba.empty()) << c.what;
    }
    // Every truncation of a valid file fails or decodes without reading past the bytes.
    for (size_t n = 1; n < png.size(); ++n) {
        std::vector<uint8_t> prefix(png.begin(), png.begin() + long(n));
        brand::LogoPicture p;
        brand::DecodeLogo(prefix.data(), prefix.size(), &p);
    }
}

// An 8-bit grey PNG (colour type 0) with every sample 77 decodes to opaque (77, 77, 77). j = 8 is
// the factor LogoReductionFactor gives for 16384.
TEST(DecodeLogo, LargestAcceptedSide) {
    // 16384 x 1 is inside the limits and reduces by 8 to 2048 x 1.
    std::vector<uint8_t> scanline(1 + 16384, 77);
    scanline[0] = 0;
    const std::vector<uint8_t> png = logotest::HandMadePng(16384, 1, 8, 0, scanline);
    brand::LogoPicture p;
    ASSERT_TRUE(brand::DecodeLogo(png.data(), png.size(), &p));
    EXPECT_EQ(p.width, 2048);
    EXPECT_EQ(p.height, 1);
    EXPECT_EQ(TexelAt(p, 100, 0), (Texel{77, 77, 77, 255}));
}

// A DHT segment holding one table whose code counts add up to `codes`.
std::vector<uint8_t> HuffmanSegment(int codes) {
    // Counts are filled from the longest code length (index 15) downwards, at most 255 per length
    // because each count is one byte. For 300 codes this gives counts[15] = 255 and counts[14] =
    // 45. For 256 it gives 255 and 1.
    std::vector<uint8_t> counts(16, 0);
    for (int i = 15; i >= 0 && codes > 0; --i) {
        counts[size_t(i)] = static_cast<uint8_t>(std::min(codes, 255));
        codes -= counts[size_t(i)];
    }
    int total = 0;
    for (uint8_t c : counts) total += c;
    // The segment length counts its own 2 bytes, the class/id byte plus 16 counts (17), and one
    // symbol byte per code. For 300 codes that is 319.
    const int length = 2 + 17 + total;
    std::vector<uint8_t> segment;
    segment.reserve(size_t(length) + 2);
    // Emits marker FF C4, the big-endian length, and class/id byte 0.
    for (uint8_t b : {uint8_t(0xFF), uint8_t(0xC4), uint8_t(length >> 8), uint8_t(length & 255), uint8_t(0)})
        segment.push_back(b);
    for (uint8_t c : counts) segment.push_back(c);
    // Every symbol is 0x01; only the sum of the counts matters to these cases.
    segment.resize(segment.size() + size_t(total), 0x01);
    return segment;
}

// Returns the first index where 0xFF is followed by marker, or bytes.size() when there is none.
// The scan does not skip segment payloads.
size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t marker) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
    return bytes.size();
}

// Takes bytes by value and returns the copy with part inserted at at, so each case starts from the
// unchanged jpeg.
std::vector<uint8_t> Inserted(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part) {
    bytes.insert(bytes.begin() + long(at), part.begin(), part.end());
    return bytes;
}

// JpegHuffmanTablesSafe must reject a table with more than 256 codes wherever it sits among the
// segments, including after the scan. The same bytes inside an APP1 payload must be ignored.
// DecodeLogo must refuse every case judged unsafe.
TEST(JpegHuffmanTablesSafe, RefusesTablesWithMoreThan256Codes) {
    logotest::TempDir dir;
    const std::string path = dir.File("a.jpg");
    ASSERT_TRUE(logotest::WriteJpg(path, 16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 120)));
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(platform::ReadWholeRegularFile(path, 1 << 20, &jpeg));
    // eoi assumes the encoder ends the file with the two-byte EOI marker.
    const size_t sof = FindMarker(jpeg, 0xC0), sos = FindMarker(jpeg, 0xDA), eoi = jpeg.size() - 2;
    ASSERT_LT(sof, sos);
    // Skips the two marker bytes plus the big-endian segment length, which counts itself. The
    // result is the first byte after the SOF segment.
    const size_t afterSof = sof + 2 + (size_t(jpeg[sof + 2]) << 8 | jpeg[sof + 3]);
    ASSERT_TRUE(brand::JpegHuffmanTablesSafe(jpeg.data(), jpeg.size()));

    const std::vector<uint8_t> bad = HuffmanSegment(300), full = HuffmanSegment(256);
    // The length bytes are placeholders, patched below to the segment size minus the two marker
    // bytes.
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0};  // the bad table as opaque application data
    app1.insert(app1.end(), bad.begin(), bad.end());
    app1[2] = uint8_t((app1.size() - 2) >> 8);
    app1[3] = uint8_t((app1.size() - 2) & 255);
    std::vector<uint8_t> manyLater;
    // Builds 300 DHT segments of length 2, which carry no tables; the case below expects them to
    // be refused before EOI.
    for (int i = 0; i < 300; ++i) manyLater.insert(manyLater.end(), {0xFF, 0xC4, 0x00, 0x02});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool safe;
    };
    // JPEG allows 0xFF fill bytes before a marker, and "after fill bytes" checks they do not hide
    // the table. The 256-code case is the largest accepted count. PNG bytes are not JPEG and count
    // as safe.
    const Case cases[] = {
        {"before the frame", Inserted(jpeg, 2, bad), false},
        {"after the frame", Inserted(jpeg, afterSof, bad), false},
        {"after fill bytes", Inserted(jpeg, afterSof, Inserted(bad, 0, {0xFF, 0xFF})), false},
        {"after the scan", Inserted(jpeg, eoi, bad), false},
        {"exactly 256 codes", Inserted(jpeg, afterSof, full), true},
        {"inside application data", Inserted(jpeg, 2, app1), true},
        {"too many tables after the scan", Inserted(jpeg, eoi, manyLater), false},
        {"a PNG", logotest::PngBytes(1, 1, 4, {1, 2, 3, 4}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(brand::JpegHuffmanTablesSafe(c.bytes.data(), c.bytes.size()), c.safe) << c.what;
        brand::LogoPicture p;
        // Decoding is checked only for the unsafe cases.
        if (!c.safe) {
            EXPECT_FALSE(brand::DecodeLogo(c.bytes.data(), c.bytes.size(), &p)) << c.what;
        }
    }
    // Opaque application data is skipped by stb_image as well: the picture decodes.
    const std::vector<uint8_t> withApp1 = Inserted(jpeg, 2, app1);
    brand::LogoPicture p;
    EXPECT_TRUE(brand::DecodeLogo(withApp1.data(), withApp1.size(), &p));
}

// The fuzzer's seeds decode; the inputs it found faults with ("bad-*") are refused.
TEST(DecodeLogo, FuzzCorpusRegressions) {
    // Files whose names start with "bad-" must fail and all others must decode; rfind(..., 0) == 0
    // is a prefix test. Requiring at least 9 files makes an empty corpus directory fail.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZUB_LOGO_FUZZ_CORPUS)) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(platform::ReadWholeRegularFile(entry.path().string(), brand::kMaxLogoFileBytes, &bytes));
        const std::string name = entry.path().filename().string();
        brand::LogoPicture p;
        EXPECT_EQ(brand::DecodeLogo(bytes.data(), bytes.size(), &p), name.rfind("bad-", 0) != 0) << name;
        ++files;
    }
    EXPECT_GE(files, 9);
}

}  // namespace
