// DetectBlobsTest.cpp - blob detection on hand-made cell grids: which groups
// of cells become detections, their boxes and areas, the threshold edge, the
// partial cells at the field border, the Max_Blobs limit, and the source rule
// that picks the field and channel.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BlobTracker.h"
#include "CellGrid.h"

namespace {

using trackertest::FromCells;
using trackertest::Picture;
using trackertest::TwentyBars;

std::vector<fx::BlobDetection> Detect(const Picture& picture, float threshold = 0.5f, float maxBlobs = 16.0f,
                                      int channel = 0) {
    fx::BlobScratch scratch;
    std::vector<fx::BlobDetection> detections;
    DetectBlobs(picture.View(), channel, threshold, maxBlobs, scratch, detections);
    return detections;
}

// Expected detection in cell units: columns [c0, c1), rows [r0, r1), n cells.
struct CellBox {
    int c0, r0, c1, r1, cells;
};

struct GridCase {
    const char* name;
    std::vector<std::string> lines;  // top line = highest row
    std::vector<CellBox> expected;   // largest first
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class DetectGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(DetectGrid, FindsTheExpectedBlobs) {
    const GridCase& c = GetParam();
    const Picture picture = FromCells(c.lines);
    const float rows = static_cast<float>(c.lines.size());
    const float cols = static_cast<float>(c.lines[0].size());
    const auto detections = Detect(picture);
    ASSERT_EQ(detections.size(), c.expected.size());
    for (size_t i = 0; i < detections.size(); ++i) {
        const CellBox& e = c.expected[i];
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(detections[i].box.x0, float(e.c0) / cols);
        EXPECT_FLOAT_EQ(detections[i].box.y0, float(e.r0) / rows);
        EXPECT_FLOAT_EQ(detections[i].box.x1, float(e.c1) / cols);
        EXPECT_FLOAT_EQ(detections[i].box.y1, float(e.r1) / rows);
        EXPECT_FLOAT_EQ(detections[i].area, float(e.cells) / (cols * rows));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DetectGrid,
    ::testing::Values(
        GridCase{"EmptyField", {"....", "...."}, {}},
        GridCase{"TwoCellsAreNoise", {"....", ".##."}, {}},
        GridCase{"ThreeCellsMakeABlob", {"#...", "##.."}, {{0, 0, 2, 2, 3}}},
        // Diagonal cells are not neighbours: three singles, no blob.
        GridCase{"DiagonalCellsDoNotConnect", {"..#", ".#.", "#.."}, {}},
        // The scan meets both legs in row 0; the fill must join them over the top.
        GridCase{"ArchIsOneBlob", {"#####", "#...#", "#...#"}, {{0, 0, 5, 3, 9}}},
        // A spiral reaches back into itself through every direction.
        GridCase{"SpiralIsOneBlob",
                 {"######", "#....#", "#.##.#", "#..#.#", "####.#"},
                 {{0, 0, 6, 5, 20}}},
        // The smaller blob is found first in scan order but listed second.
        GridCase{"LargestFirst", {"....####", "###....."}, {{4, 1, 8, 2, 4}, {0, 0, 3, 1, 3}}},
        GridCase{"WholeGrid", {"###", "###"}, {{0, 0, 3, 2, 6}}},
        // Parts of one body become one detection: a head cut off above the
        // body, a piece inside another's box, a hand next to the body.
        GridCase{"HeadAboveBodyIsOneBlob",
                 {"..##..", "..##..", "......", ".####.", ".####.", ".####.", ".####."},
                 {{1, 0, 5, 7, 20}}},
        GridCase{"PieceInsideABoxJoinsIt",
                 {"#######", "#.....#", "#.###.#", "#.....#", "#######"},
                 {{0, 0, 7, 5, 23}}},
        GridCase{"HandBesideTheBodyJoinsIt",
                 {"###....", "###....", "###....", "###.###", "###....", "###....", "###....", "###...."},
                 {{0, 0, 7, 8, 27}}},
        // Two people side by side, one cell apart, stay two.
        GridCase{"SideBySideStayApart",
                 {"###.###", "###.###", "###.###", "###.###", "###.###", "###.###", "###.###", "###.###"},
                 {{0, 0, 3, 8, 24}, {4, 0, 7, 8, 24}}},
        // A part far below, or a big neighbour, is another body.
        GridCase{"DistantOrBigNeighboursStayApart",
                 {"..##....", "..##....", "..##....", "..##....", "........", "........", "##......", "##.####."},
                 {{2, 4, 4, 8, 8}, {0, 0, 2, 2, 4}, {3, 0, 7, 1, 4}}}),
    [](const ::testing::TestParamInfo<GridCase>& param) { return std::string(param.param.name); });

// A cell is occupied only when its mean is strictly above the threshold.
// Thresholds like 0.1 are not binary fractions: a float running sum of 16
// such values drifts off 16 times the threshold, yet the mean must come out
// exactly equal to it.
TEST(DetectBlobs, CellExactlyAtThresholdIsEmpty) {
    for (const float threshold : {0.3f, 0.1f, 0.35f, 0.7f, 0.9f, 0.5f, 0.02f, 0.98f}) {
        SCOPED_TRACE(threshold);
        Picture picture = FromCells({"#...", "##.."});
        picture.FillCell(1, 0, threshold);  // the L's top cell
        EXPECT_TRUE(Detect(picture, threshold).empty());
        picture.FillCell(1, 0, std::nextafter(threshold, 1.0f));
        EXPECT_EQ(Detect(picture, threshold).size(), 1u);
    }
    // Mixed pixels whose mean is exactly the threshold: half 0.25, half 0.5.
    Picture picture = FromCells({"#...", "##.."});
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 4; ++x) picture.At(x, y, 0) = (x + y) % 2 ? 0.25f : 0.5f;
    EXPECT_TRUE(Detect(picture, 0.375f).empty());
    EXPECT_EQ(Detect(picture, 0.37f).size(), 1u);
}

// A cell occupied in the last detection stays occupied down to 0.7 of the
// threshold, so a body near the threshold does not blink; a fresh scratch,
// or a grid of another size, holds nothing.
TEST(DetectBlobs, OccupiedCellsHoldDownToSevenTenthsOfTheThreshold) {
    const auto picture = [](float value) { return FromCells({"###", "###"}, value); };
    struct Step {
        float value;
        size_t expected;
    };
    const std::vector<Step> steps = {{0.45f, 0}, {0.55f, 1}, {0.4f, 1}, {0.36f, 1}, {0.34f, 0}, {0.4f, 0}, {0.51f, 1}};
    fx::BlobScratch scratch;
    std::vector<fx::BlobDetection> detections;
    for (size_t i = 0; i < steps.size(); ++i) {
        DetectBlobs(picture(steps[i].value).View(), 0, 0.5f, 16.0f, scratch, detections);
        EXPECT_EQ(detections.size(), steps[i].expected) << "step " << i << ", value " << steps[i].value;
    }
    // Another grid size: nothing held.
    DetectBlobs(FromCells({"####", "####"}, 0.4f).View(), 0, 0.5f, 16.0f, scratch, detections);
    EXPECT_TRUE(detections.empty());
}

TEST(DetectBlobs, ReadsOnlyTheChosenChannel) {
    const Picture lumaOnly = FromCells({"###"}, 1.0f, 3);
    EXPECT_TRUE(Detect(lumaOnly, 0.5f, 16.0f, 0).empty());
    EXPECT_EQ(Detect(lumaOnly, 0.5f, 16.0f, 3).size(), 1u);
}

// A 480 x 270 field has 120 x 67 cells; pixel rows 268-269 and anything
// right of column 479 belong to no cell.
TEST(DetectBlobs, FieldOf480By270IgnoresThePartialLastRows) {
    Picture field(480, 270);
    for (int y = 268; y < 270; ++y)
        for (int x = 0; x < 16; ++x) field.At(x, y, 0) = 1.0f;
    EXPECT_TRUE(Detect(field).empty());

    for (int y = 264; y < 268; ++y)
        for (int x = 0; x < 16; ++x) field.At(x, y, 0) = 1.0f;
    const auto detections = Detect(field);
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_FLOAT_EQ(detections[0].box.x0, 0.0f);
    EXPECT_FLOAT_EQ(detections[0].box.x1, 4.0f / 120.0f);
    EXPECT_FLOAT_EQ(detections[0].box.y0, 66.0f / 67.0f);
    EXPECT_FLOAT_EQ(detections[0].box.y1, 1.0f);
    EXPECT_FLOAT_EQ(detections[0].area, 4.0f / (120.0f * 67.0f));

    Picture wide(483, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 480; x < 483; ++x) wide.At(x, y, 0) = 1.0f;
    EXPECT_TRUE(Detect(wide).empty());
}

TEST(DetectBlobs, MaxBlobsKeepsTheLargest) {
    const Picture bars = TwentyBars();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float maxBlobs;
        size_t kept;
    } cases[] = {{1.0f, 1}, {2.5f, 3}, {3.4f, 3}, {3.6f, 4}, {8.0f, 8},   {15.0f, 15}, {15.5f, 16},
                 {16.0f, 16}, {40.0f, 16}, {1e30f, 16}, {0.0f, 1}, {-5.0f, 1}, {nan, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxBlobs);
        const auto detections = Detect(bars, 0.5f, c.maxBlobs);
        ASSERT_EQ(detections.size(), c.kept);
        // Kept are the longest bars, longest first: bar 19 has 22 cells.
        for (size_t i = 0; i < detections.size(); ++i)
            EXPECT_FLOAT_EQ(detections[i].area, float(22 - i) / (25.0f * 40.0f));
    }
}

// Sizes that do not fit the data, a channel outside the pixel, or a field
// too small for one cell give no detections and read nothing out of bounds.
TEST(DetectBlobs, InconsistentPicturesGiveNothing) {
    const Picture full = FromCells({"###", "###"});
    fx::BlobScratch scratch;
    std::vector<fx::BlobDetection> detections{fx::BlobDetection{}};

    fx::FieldPicture view = full.View();
    DetectBlobs(view, 0, 0.5f, 16.0f, scratch, detections);
    ASSERT_EQ(detections.size(), 1u);

    const auto expectNone = [&](fx::FieldPicture bad, int channel) {
        detections.assign(1, fx::BlobDetection{});
        DetectBlobs(bad, channel, 0.5f, 16.0f, scratch, detections);
        EXPECT_TRUE(detections.empty());
    };
    fx::FieldPicture shortData = view;
    shortData.valueCount -= 1;
    expectNone(shortData, 0);
    fx::FieldPicture tall = view;
    tall.height = 1 << 30;
    tall.width = 1 << 30;
    expectNone(tall, 0);
    fx::FieldPicture overflowing = view;
    overflowing.width = overflowing.height = overflowing.channelCount = 0x7fffffff;
    expectNone(overflowing, 0);
    expectNone(view, 4);
    expectNone(view, -1);
    fx::FieldPicture noPixels = view;
    noPixels.pixels = nullptr;
    expectNone(noPixels, 0);
    fx::FieldPicture negative = view;
    negative.width = -12;
    expectNone(negative, 0);
    fx::FieldPicture narrow = view;
    narrow.width = 3;
    expectNone(narrow, 0);
}

TEST(BlobSource, PicksFieldAndChannel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float blobSource, scope;
        fx::BlobField field;
        int channel;
    } cases[] = {
        {0.0f, 1.0f, fx::BlobField::Motion, 0},  // "Motion": motion history
        {0.0f, 0.0f, fx::BlobField::Motion, 0},
        {1.0f, 1.0f, fx::BlobField::Mask, 3},    // "Bright": mask field luma
        {1.0f, 0.0f, fx::BlobField::Mask, 3},
        {2.0f, 1.0f, fx::BlobField::Mask, 0},    // "Person" under "Person": mask coverage
        {2.0f, 0.0f, fx::BlobField::Motion, 0},  // "Person" under "Full Frame": motion
        {1.6f, 0.6f, fx::BlobField::Mask, 0},    // rounds to "Person"
        {2.4f, 0.49f, fx::BlobField::Motion, 0},
        {1.49f, 0.0f, fx::BlobField::Mask, 3},
        {3.0f, 1.0f, fx::BlobField::Motion, 0},  // no such option
        {nan, 1.0f, fx::BlobField::Motion, 0},
        {2.0f, nan, fx::BlobField::Mask, 0},     // not below 0.5, so not "Full Frame"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blobSource << " / " << c.scope);
        fx::BlobParams params;
        params.blobSource = c.blobSource;
        params.scope = c.scope;
        const fx::BlobReadSource read = ChooseBlobReadSource(params);
        EXPECT_EQ(read.field, c.field);
        EXPECT_EQ(read.channel, c.channel);
    }
}

}  // namespace
