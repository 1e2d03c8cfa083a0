// ScenesImageTest.cpp - the synthetic scenes match their descriptions, and
// picture files are read and written with the right orientation and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "Image.h"
#include "Scenes.h"
#include "TestSupport.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using hostkit::Image;
using hostkit::RenderScene;
using hostkit::Scene;

// Counts pixels by alpha class and accumulates alpha-weighted sums at pixel centres (x + 0.5, y +
// 0.5), so a centroid is the weighted mean position of coverage.
struct AlphaStats {
    int transparent = 0, opaque = 0, partial = 0;
    double sum = 0, sumX = 0, sumY = 0;  // alpha-weighted, pixel centres
    double CentroidX() const { return sumX / sum; }
    double CentroidY() const { return sumY / sum; }
};

AlphaStats Stats(const Image& img) {
    AlphaStats s;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int a = img.Pixel(x, y)[3];
            if (a == 0) ++s.transparent;
            else if (a == 255) ++s.opaque;
            else ++s.partial;
            s.sum += a;
            s.sumX += a * (x + 0.5);
            s.sumY += a * (y + 0.5);
        }
    return s;
}

TEST(Scenes, FigureHasSoftMatteAndVariedColours) {
    for (double t : {0.0, 1.3, 4.0}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        const Image img = RenderScene(Scene::Figure, 160, 90, t);
        const AlphaStats s = Stats(img);
        const int total = img.width * img.height;
        // More than half the frame is background, over 2% is solid figure, and more than 20 pixels
        // are partially covered.
        EXPECT_GT(s.transparent, total / 2);
        EXPECT_GT(s.opaque, total / 50);
        EXPECT_GT(s.partial, 20);
        double lumaMin = 1, lumaMax = 0;
        // Rows count upwards from the bottom, so the top opaque row is the largest y: opaqueTop
        // starts at -1 and grows, opaqueBottom starts at height and shrinks.
        int hardEdges = 0, notPremultiplied = 0, opaqueTop = -1, opaqueBottom = img.height;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = img.Pixel(x, y);
                // Premultiplied colour can never exceed alpha.
                if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) ++notPremultiplied;
                // An alpha jump of exactly 255 between neighbours is an edge with no
                // anti-aliasing.
                if (x + 1 < img.width && std::abs(p[3] - img.Pixel(x + 1, y)[3]) == 255) ++hardEdges;
                if (y + 1 < img.height && std::abs(p[3] - img.Pixel(x, y + 1)[3]) == 255) ++hardEdges;
                if (p[3] == 255) {
                    // Rec. 709 luma weights, used only on opaque pixels.
                    const double luma = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
                    lumaMin = std::min(lumaMin, luma);
                    lumaMax = std::max(lumaMax, luma);
                    opaqueTop = std::max(opaqueTop, y);
                    opaqueBottom = std::min(opaqueBottom, y);
                }
            }
        EXPECT_EQ(hardEdges, 0) << "every edge between figure and background is anti-aliased";
        EXPECT_EQ(notPremultiplied, 0);
        EXPECT_GT(lumaMax - lumaMin, 0.3) << "skin, shirt, trousers and shoes differ in brightness";
        // At 90 rows the opaque span must exceed 54 rows.
        EXPECT_GT(opaqueTop - opaqueBottom, 0.6 * img.height) << "a standing figure most of the frame tall";
    }
}

TEST(Scenes, FigureWalksRightAndWrapsEverySixSeconds) {
    const int w = 160, h = 90;
    const double x0 = Stats(RenderScene(Scene::Figure, w, h, 0.0)).CentroidX();
    const double x1 = Stats(RenderScene(Scene::Figure, w, h, 1.0)).CentroidX();
    const double x6 = Stats(RenderScene(Scene::Figure, w, h, 6.0)).CentroidX();
    EXPECT_GT(x0, w * 0.25);
    EXPECT_LT(x0, w * 0.75) << "the figure is in view at t = 0";
    // About 160 px in 6 s is roughly 27 px per second; the bounds are 20 and about 46 px.
    EXPECT_GT(x1 - x0, w / 8.0);
    EXPECT_LT(x1 - x0, w / 3.5) << "about one frame width in 6 s";
    // After one full 6-second cycle the centroid returns to within 3 px.
    EXPECT_NEAR(x6, x0, 3.0) << "back at the start after 6 s";
}

TEST(Scenes, SquareFollowsItsMotionAndStopsAfterTwoSeconds) {
    for (auto [w, h] : {std::pair<int, int>{64, 36}, {100, 40}})
        for (double t : {0.0, 1.0, 3.0}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " t = " + std::to_string(t));
            const Image img = RenderScene(Scene::Square, w, h, t);
            // For 64x36 the side is 9; at t = 1 the left edge is 6.4 + 12.8 = 19.2 and the
            // centroid 23.7, while t = 3 clamps to t = 2, giving 32 and 36.5.
            const double side = 0.25 * h;
            const double left = 0.1 * w + 0.2 * w * std::min(t, 2.0);
            const AlphaStats s = Stats(img);
            // A 0.02-pixel tolerance needs fractional edges covered in proportion to area.
            EXPECT_NEAR(s.CentroidX(), left + side / 2, 0.02);
            EXPECT_NEAR(s.CentroidY(), h / 2.0, 0.02);
            // Total alpha divided by 255 is the covered area, 81 pixels for side 9, within 1%.
            EXPECT_NEAR(s.sum / 255, side * side, 0.01 * side * side);
            for (size_t i = 0; i < img.rgba.size(); i += 4)
                ASSERT_TRUE(img.rgba[i] == img.rgba[i + 3] && img.rgba[i + 1] == img.rgba[i + 3] &&
                            img.rgba[i + 2] == img.rgba[i + 3])
                    << "premultiplied white";
        }
    // The positions at 2 s and 5 s are identical pixel for pixel, so the square has stopped.
    EXPECT_EQ(testsupport::MaxDifference(RenderScene(Scene::Square, 64, 36, 2.0), RenderScene(Scene::Square, 64, 36, 5.0)),
              0);
}

TEST(Scenes, GreyAndGradient) {
    const Image grey = RenderScene(Scene::Grey, 7, 5, 0.3);
    for (size_t i = 0; i < grey.rgba.size(); i += 4)
        ASSERT_EQ((std::vector<int>{grey.rgba[i], grey.rgba[i + 1], grey.rgba[i + 2], grey.rgba[i + 3]}),
                  (std::vector<int>{128, 128, 128, 255}));
    // The expected values follow red = x / (w - 1), green = y / (h - 1) and blue = 255 minus red,
    // with y = 0 at the bottom.
    const Image g = RenderScene(Scene::Gradient, 11, 6, 0.0);
    auto px = [&](int x, int y) {
        const uint8_t* p = g.Pixel(x, y);
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{0, 0, 255, 255}));        // bottom left
    EXPECT_EQ(px(10, 0), (std::vector<int>{255, 0, 0, 255}));       // bottom right
    EXPECT_EQ(px(0, 5), (std::vector<int>{0, 255, 255, 255}));      // top left
    EXPECT_EQ(px(5, 3), (std::vector<int>{128, 153, 127, 255}));    // r = 0.5, g = 0.6
}

TEST(Scenes, NamesRoundTrip) {
    for (Scene s : {Scene::Figure, Scene::Grey, Scene::Square, Scene::Gradient}) {
        // Starting from Grey means a lookup that left the output untouched would still fail for
        // the other scenes.
        Scene back = Scene::Grey;
        ASSERT_TRUE(hostkit::SceneFromName(hostkit::SceneName(s), &back));
        EXPECT_EQ(back, s);
    }
    Scene ignored;
    // Names are case-sensitive and the empty name matches nothing.
    EXPECT_FALSE(hostkit::SceneFromName("Figure", &ignored));
    EXPECT_FALSE(hostkit::SceneFromName("", &ignored));
}

TEST(ImageFiles, LoadFlipsToBottomUpAndPremultiplies) {
    testsupport::ScratchDir dir;
    // Top-down, straight alpha: top row red-ish half transparent, bottom row blue.
    const unsigned char file[] = {200, 100, 50, 128, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0};
    const std::string path = dir.File("in.png");
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 4, file, 8));
    Image img;
    std::string error;
    ASSERT_TRUE(hostkit::LoadImageFile(path, &img, &error)) << error;
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    const uint8_t* topLeft = img.Pixel(0, 1);
    // The file's top row lands at y = 1, premultiplied: 200 * 128 / 255 = 100.4 -> 100, 50.2 ->
    // 50, 25.1 -> 25.
    EXPECT_EQ((std::vector<int>{topLeft[0], topLeft[1], topLeft[2], topLeft[3]}), (std::vector<int>{100, 50, 25, 128}));
    EXPECT_EQ(img.Pixel(1, 1)[0], 255);
    EXPECT_EQ(img.Pixel(0, 0)[2], 255);
    const uint8_t* clear = img.Pixel(1, 0);
    // Zero alpha clears the colour too, so the blue of the transparent pixel is gone.
    EXPECT_EQ((std::vector<int>{clear[0], clear[1], clear[2], clear[3]}), (std::vector<int>{0, 0, 0, 0}));
}

TEST(ImageFiles, WriteFlipsToTopDownAndUnpremultiplies) {
    testsupport::ScratchDir dir;
    Image img(2, 2);
    // Row y = 1 is the top of the picture and must be the file's first row.
    const uint8_t top[4] = {100, 50, 25, 128}, bottom[4] = {0, 0, 255, 255};
    std::copy(top, top + 4, img.Pixel(0, 1));
    std::copy(bottom, bottom + 4, img.Pixel(0, 0));
    const std::string path = dir.File("out.png");
    std::string error;
    ASSERT_TRUE(hostkit::WritePng(path, img, &error)) << error;
    int w = 0, h = 0, n = 0;
    unsigned char* raw = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(raw, nullptr);
    // Unpremultiplied: 100 * 255 / 128 = 199.2 -> 199, 99.6 -> 100, 49.8 -> 50.
    EXPECT_EQ((std::vector<int>{raw[0], raw[1], raw[2], raw[3]}), (std::vector<int>{199, 100, 50, 128}));
    // Byte 8 starts the second file row, which holds the picture's bottom row.
    EXPECT_EQ((std::vector<int>{raw[8], raw[9], raw[10], raw[11]}), (std::vector<int>{0, 0, 255, 255}));
    stbi_image_free(raw);
}

TEST(ImageFiles, PremultipliedPicturesSurviveAFileRoundTrip) {
    testsupport::ScratchDir dir;
    Image img(32, 8);
    uint32_t seed = 12345;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        // A linear congruential generator with a fixed seed gives the same pixels every run; alpha
        // is the top byte and each colour stays at or below alpha.
        seed = seed * 1664525u + 1013904223u;
        const uint32_t a = (seed >> 24) & 255;
        img.rgba[i + 3] = static_cast<uint8_t>(a);
        for (size_t c = 0; c < 3; ++c) img.rgba[i + c] = static_cast<uint8_t>(a ? ((seed >> (c * 7)) % (a + 1)) : 0);
    }
    std::string error;
    ASSERT_TRUE(hostkit::WritePng(dir.File("rt.png"), img, &error)) << error;
    Image back;
    ASSERT_TRUE(hostkit::LoadImageFile(dir.File("rt.png"), &back, &error)) << error;
    // Premultiplying and unpremultiplying may lose at most one level per channel.
    EXPECT_LE(testsupport::MaxDifference(img, back), 1);
}

TEST(ImageFiles, UnreadableFilesFailWithTheirName) {
    testsupport::ScratchDir dir;
    std::ofstream(dir.File("text.png")) << "this is not a picture";
    // A missing file, a text file and a directory each fail, and the message names the path.
    for (const std::string& path : {dir.File("missing.png"), dir.File("text.png"), dir.Path()}) {
        Image img;
        std::string error;
        EXPECT_FALSE(hostkit::LoadImageFile(path, &img, &error));
        EXPECT_NE(error.find("cannot read image '" + path + "'"), std::string::npos) << error;
    }
}

TEST(ImageFiles, ContactSheetTilesAreDownscaledFramesInReadingOrder) {
    std::vector<Image> frames;
    // Five frames at t = 0, 0.5, ... 2.0 give four tiles in the first row and one in the second.
    for (int i = 0; i < 5; ++i) frames.push_back(RenderScene(Scene::Square, 64, 36, i * 0.5));
    const Image sheet = hostkit::ComposeContactSheet(frames, 4);
    // 16x9 tiles, 4 columns, 2 rows, 2-pixel gutters.
    ASSERT_EQ(sheet.width, 4 * 16 + 5 * 2);
    ASSERT_EQ(sheet.height, 2 * 9 + 3 * 2);
    auto tileMatches = [&](int frame, int column, int rowFromTop) {
        const Image thumb = hostkit::Downscale(frames[static_cast<size_t>(frame)], 16, 9);
        // Tiles step 18 pixels across; since rows count from the bottom, a tile's lowest row is
        // height - 2 - row * 11 - 9, which is 13 for the first row of a 24-pixel sheet.
        const int x0 = 2 + column * 18, y0 = sheet.height - 2 - rowFromTop * 11 - 9;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 4; ++c)
                    if (sheet.Pixel(x0 + x, y0 + y)[c] != thumb.Pixel(x, y)[c]) return false;
        return true;
    };
    EXPECT_TRUE(tileMatches(0, 0, 0));
    EXPECT_TRUE(tileMatches(3, 3, 0));
    EXPECT_TRUE(tileMatches(4, 0, 1));
    // Frame 1's square sits elsewhere, so a mismatch here shows the comparison can fail.
    EXPECT_FALSE(tileMatches(1, 0, 0));
}

TEST(ImageFiles, DownscaleAveragesArea) {
    Image img(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) img.Pixel(x, y)[3] = x < 2 ? 0 : 255;
    // Halving maps each output pixel onto exactly two source columns of equal alpha.
    const Image half = hostkit::Downscale(img, 2, 1);
    EXPECT_EQ(half.Pixel(0, 0)[3], 0);
    EXPECT_EQ(half.Pixel(1, 0)[3], 255);
    // The middle cell covers x in [1.33, 2.67]: two thirds of a clear and of an opaque column.
    const Image third = hostkit::Downscale(img, 3, 1);
    EXPECT_NEAR(third.Pixel(1, 0)[3], 127.5, 0.5);  // an exact tie: either rounding is right
}

}  // namespace
