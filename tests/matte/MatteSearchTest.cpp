// Where the matte looks and whom it keeps (MatteSearch), on made-up small
// copies of the picture and made-up network results: motion brings a crop
// with the mover about half of it high; what the network finds there and
// moved is a person, a still small thing is not (and its matte is dropped);
// one missed look keeps a person, more forget them; a still person is seen
// through the same square each time; the matte is led by a walker's pace.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "MatteSearch.h"

namespace fx {
namespace {

using Box = std::array<float, 4>;  // u0 v0 u1 v1, v up
constexpr float kAspect = 4.0f / 3.0f;

// A grey small copy (RGBA8, row 0 at the bottom, at the start of rows of
// kMatteWidth) with dark boxes.
std::vector<uint8_t> Thumbnail(std::initializer_list<Box> boxes) {
    std::vector<uint8_t> rgba(size_t(kMatteWidth) * kMatteThumbHeight * 4, 150);
    for (int y = 0; y < kMatteThumbHeight; ++y)
        for (int x = 0; x < kMatteThumbWidth; ++x) {
            const float u = (float(x) + 0.5f) / kMatteThumbWidth;
            const float v = (float(y) + 0.5f) / kMatteThumbHeight;  // row 0 at the bottom
            for (const Box& b : boxes)
                if (u > b[0] && u < b[2] && v > b[1] && v < b[3])
                    for (size_t c = 0; c < 3; ++c) rgba[(size_t(y) * kMatteWidth + size_t(x)) * 4 + c] = 30;
        }
    return rgba;
}

// The network's result for `view` (row 0 at the top): 0.95 inside the boxes.
std::vector<float> Result(const MatteView& view, std::initializer_list<Box> boxes) {
    std::vector<float> p(view.pixels(), 0.0f);
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) {
            const float u = view.u0 + (float(x) + 0.5f) / float(view.width()) * (view.u1 - view.u0);
            const float v = view.v1 - (float(y) + 0.5f) / float(view.height()) * (view.v1 - view.v0);
            for (const Box& b : boxes)
                if (u > b[0] && u < b[2] && v > b[1] && v < b[3]) p[size_t(y) * size_t(view.width()) + size_t(x)] = 0.95f;
        }
    return p;
}

// The matte (row 0 at the top) at a point.
float At(const std::vector<float>& layer, float u, float v) {
    const int x = std::min(int(u * kMatteWidth), kMatteWidth - 1), y = std::min(int((1.0f - v) * kMatteHeight), kMatteHeight - 1);
    return layer[size_t(y) * kMatteWidth + size_t(x)];
}

// One picture through the search as the worker runs it: the small copy,
// each look's result pasted and reported, then Finish.
struct Client {
    MatteSearch search;
    std::vector<float> layer = std::vector<float>(kMattePixels, 0.0f);
    MatteRequest Picture(std::initializer_list<Box> seen, std::initializer_list<Box> found) {
        const MatteRequest request = search.Request(kAspect);
        const std::vector<float> before = layer;
        search.See(Thumbnail(seen).data());
        for (int k = 0; k < request.looks; ++k) {
            const std::vector<float> p = Result(request.view[k], found);
            PasteMatteView(p.data(), request.view[k], request.view[k].crop ? std::vector<MatteView>{} : search.Kept(kAspect),
                           layer);
            search.Found(request.view[k], p.data());
        }
        search.Finish(request, layer, before, kAspect);
        return request;
    }
};

bool Holds(const MatteView& view, const Box& b) { return view.u0 <= b[0] && view.u1 >= b[2] && view.v0 <= b[1] && view.v1 >= b[3]; }

TEST(MatteSearch, MotionBringsACropAndOnlyMoversArePeople) {
    Client c;
    const Box thing{0.70f, 0.40f, 0.72f, 0.52f};  // still, a person's shape, an eighth high
    auto walker = [](int f) { return Box{0.30f + 0.01f * float(f), 0.20f, 0.33f + 0.01f * float(f), 0.325f}; };
    MatteRequest first = c.Picture({walker(0), thing}, {});
    EXPECT_TRUE(first.thumbnail);
    ASSERT_EQ(first.looks, 1);
    EXPECT_FALSE(first.view[0].crop) << "nothing known: a search tile";
    c.Picture({walker(1), thing}, {});  // the walker moved: a crop around them next
    const MatteRequest next = c.search.Request(kAspect);
    ASSERT_GE(next.looks, 1);
    const MatteView crop = next.view[0];
    EXPECT_TRUE(crop.crop && crop.square);
    EXPECT_TRUE(Holds(crop, walker(2))) << crop.u0 << " " << crop.v0 << " " << crop.u1 << " " << crop.v1;
    EXPECT_NEAR(crop.v1 - crop.v0, 0.27f, 0.02f) << "the walker (0.125 high, and the motion round them) about half of it high";
    EXPECT_NEAR((crop.u1 - crop.u0) * kAspect, crop.v1 - crop.v0, 1e-5f) << "square in pixels";

    // The network finds the walker in the crop and the thing in a tile that
    // passes over it: the walker is a person, the thing is not.
    for (int f = 2; f < 12; ++f) c.Picture({walker(f), thing}, {walker(f), thing});
    ASSERT_EQ(c.search.People().size(), 1u);
    const MattePerson& p = c.search.People()[0];
    EXPECT_NEAR(0.5f * (p.u0 + p.u1), 0.5f * (walker(11)[0] + walker(11)[2]), 0.01f);
    EXPECT_NEAR(p.du, 0.01f, 0.002f) << "their pace";
    EXPECT_GT(At(c.layer, 0.5f * (walker(11)[0] + walker(11)[2]), 0.26f), 0.9f);
    EXPECT_EQ(At(c.layer, 0.71f, 0.46f), 0.0f) << "the still thing's matte is dropped";

    // The matte led one picture on stays on the walker's next place.
    std::vector<float> led;
    c.search.Lead(c.layer, 1.0f, kAspect, led);
    const float front = walker(12)[2] - 0.006f, back = walker(11)[0] + 0.004f;
    EXPECT_LT(At(c.layer, front, 0.26f), 0.5f);
    EXPECT_GT(At(led, front, 0.26f), 0.5f) << "ahead, where they will be";
    EXPECT_LT(At(led, back, 0.26f), At(c.layer, back, 0.26f)) << "behind, where they were";
}

TEST(MatteSearch, MissedLooksKeepThenForget) {
    Client c;
    auto walker = [](int f) { return Box{0.30f + 0.01f * float(f), 0.20f, 0.33f + 0.01f * float(f), 0.325f}; };
    for (int f = 0; f < 8; ++f) c.Picture({walker(f)}, {walker(f)});
    ASSERT_EQ(c.search.People().size(), 1u);
    const float u = 0.5f * (walker(7)[0] + walker(7)[2]);
    ASSERT_GT(At(c.layer, u, 0.26f), 0.9f);
    for (int miss = 1; miss <= kMatteMemory; ++miss) {  // the network misses them, they still move
        c.Picture({walker(7 + miss)}, {});
        ASSERT_EQ(c.search.People().size(), 1u) << "kept after " << miss << " missed looks";
        EXPECT_EQ(c.search.People()[0].missed, miss);
        EXPECT_GT(At(c.layer, u, 0.26f), 0.9f) << "their matte too";
    }
    c.Picture({walker(8 + kMatteMemory)}, {});
    EXPECT_TRUE(c.search.People().empty()) << "forgotten";
    EXPECT_EQ(At(c.layer, u, 0.26f), 0.0f);
}

TEST(MatteSearch, StillLargePersonSeenTheSameWay) {
    Client c;
    const Box seated{0.35f, 0.05f, 0.6f, 0.8f};  // 0.75 of the height, never moving
    const Box smallStill{0.05f, 0.1f, 0.08f, 0.25f};
    for (int f = 0; f < 6; ++f) c.Picture({seated, smallStill}, {seated, smallStill});
    ASSERT_EQ(c.search.People().size(), 1u) << "large: a person although still; small and still: not";
    std::vector<MatteView> crops;
    for (int f = 0; f < 5; ++f) {
        const MatteRequest r = c.Picture({seated, smallStill}, {seated, smallStill});
        ASSERT_GE(r.looks, 1);
        ASSERT_TRUE(r.view[0].crop);
        crops.push_back(r.view[0]);
    }
    for (const MatteView& v : crops) {
        EXPECT_TRUE(Holds(v, seated));
        EXPECT_EQ(v.u0, crops[0].u0);
        EXPECT_EQ(v.v0, crops[0].v0);
        EXPECT_EQ(v.v1, crops[0].v1);
    }
    EXPECT_EQ(At(c.layer, 0.065f, 0.15f), 0.0f);
    EXPECT_GT(At(c.layer, 0.47f, 0.4f), 0.9f);
}

}  // namespace
}  // namespace fx
