// BodyLagTest.cpp - the body lag of build/ZubPyroglimmer.so on cut-outs of
// Scratch people sliding over transparency (960 x 540, 30 frames a second,
// HUD 0 so only the body's look is compared):
// - at Inertia 1 the look moves as one piece: against the Inertia 0 picture
//   shifted by the best whole-picture shift (the lag), hardly any of the body
//   is torn (darker than 0.6 x the shifted picture), and the lag is visible;
// - with Background 1 a person walking past leaves no residue: pixels the body
//   left a few frames ago look as they do where no body ever was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PyroSession.h"
#include "ScratchPictures.h"

using hostkit::Image;

namespace {

constexpr int kW = 960, kH = 540;
const char* const kPeople = "/usr/share/scratch/Media/Costumes/People/";

// The first frame of a GIF (its transparent colour alpha 0).
mattetest::Picture Person(const std::string& file) {
    mattetest::Picture person;
    EXPECT_TRUE(mattetest::LoadPicture(std::string(kPeople) + file, &person)) << file;
    return person;
}

// The person scaled to 70% of the picture's height, bottom-centre at
// (cx, 30), over transparency.
Image Slide(const mattetest::Picture& person, double cx) {
    Image frame(kW, kH);
    const double scale = 0.7 * kH / person.height;
    const double w = person.width * scale, h = person.height * scale, bottom = 30.0;
    for (int y = static_cast<int>(bottom); y < std::min(kH, static_cast<int>(std::ceil(bottom + h))); ++y)
        for (int x = std::max(0, static_cast<int>(cx - w / 2) - 1); x < std::min(kW, static_cast<int>(cx + w / 2) + 2);
             ++x) {
            // The picture's rows run top down, the frame's bottom up.
            float s[4];
            mattetest::SamplePremultiplied(person, static_cast<float>((x + 0.5 - (cx - w / 2)) / scale),
                                           static_cast<float>(person.height - (y + 0.5 - bottom) / scale), s);
            uint8_t* d = frame.Pixel(x, y);
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(std::min(255.0f, 255.0f * s[c])));
        }
    return frame;
}

double Luma(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// The Inertia 1 picture against the Inertia 0 one shifted by (dx, dy), the
// shift (within 30 x 12 pixels) that matches the body best.
struct LagMatch {
    int dx = 0, dy = 0;
    double torn = 0.0;  // share of the body darker than 0.6 x the shifted reference
    int body = 0;
};

LagMatch MatchLag(const Image& got, const Image& reference) {
    // Body: well covered, not too dark to tell a tear from the palette.
    auto isBody = [&](int x, int y) {
        const uint8_t* r = reference.Pixel(x, y);
        return r[3] >= 200 && Luma(r) >= 24.0;
    };
    std::vector<std::pair<int, int>> body;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (isBody(x, y)) body.emplace_back(x, y);
    // Mean |luma difference| over every `step`-th body pixel, shifted.
    auto cost = [&](int dx, int dy, size_t step) {
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i < body.size(); i += step) {
            const int x = body[i].first + dx, y = body[i].second + dy;
            if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
            sum += std::fabs(Luma(got.Pixel(x, y)) - Luma(reference.Pixel(body[i].first, body[i].second)));
            ++n;
        }
        return n > 0 ? sum / n : 1e300;
    };
    // Every second shift on a sparse sample, then the neighbours of the best.
    LagMatch best;
    double bestCost = 1e300;
    for (int dy = -12; dy <= 12; dy += 2)
        for (int dx = -30; dx <= 30; dx += 2)
            if (const double c = cost(dx, dy, 7); c < bestCost) {
                bestCost = c;
                best.dx = dx;
                best.dy = dy;
            }
    const int cx = best.dx, cy = best.dy;
    bestCost = 1e300;
    for (int dy = cy - 2; dy <= cy + 2; ++dy)
        for (int dx = cx - 2; dx <= cx + 2; ++dx)
            if (const double c = cost(dx, dy, 1); c < bestCost) {
                bestCost = c;
                best.dx = dx;
                best.dy = dy;
            }
    int torn = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int sx = x - best.dx, sy = y - best.dy;
            if (sx < 0 || sy < 0 || sx >= kW || sy >= kH || !isBody(sx, sy)) continue;
            ++best.body;
            if (Luma(got.Pixel(x, y)) < 0.6 * Luma(reference.Pixel(sx, sy))) ++torn;
        }
    best.torn = best.body > 0 ? double(torn) / best.body : 0.0;
    return best;
}

class BodyLag : public ::testing::Test {
protected:
    void SetUp() override { pyrotest::PrepareProcess(); }

    // Frames of one session over the inputs, at 30 frames a second.
    std::vector<Image> Run(const std::vector<Image>& inputs, const std::vector<std::pair<std::string, std::string>>& set) {
        hostkit::EffectSession s;
        pyrotest::StartSession(&s, kW, kH);
        std::vector<Image> out;
        if (HasFatalFailure()) return out;
        pyrotest::Set(&s, "Scope", "Person");
        pyrotest::Set(&s, "HUD", "0");
        for (const auto& p : set) pyrotest::Set(&s, p.first, p.second);
        for (size_t i = 0; i < inputs.size(); ++i) out.push_back(pyrotest::Render(&s, inputs[i], double(i) / 30.0));
        EXPECT_TRUE(s.Stop());
        pyrotest::ExpectCleanState(s);
        return out;
    }
};

// A person slides right for 16 frames, then stands for 12: the look lags
// while it starts, overshoots when it stops, and stays whole throughout.
TEST_F(BodyLag, SlidingPeopleLagAsOnePiece) {
    struct Case {
        const char* person;
        double pxPerFrame;  // at 960 wide
    };
    const Case cases[] = {{"dan1.gif", 3}, {"dan1.gif", 6}, {"cassy-dancing-1.gif", 10}, {"dan3.gif", 18}};
    for (const Case& c : cases) {
        const mattetest::Picture person = Person(c.person);
        ASSERT_GT(person.width, 0);
        std::vector<Image> inputs;
        for (int i = 0; i < 28; ++i) inputs.push_back(Slide(person, 250.0 + c.pxPerFrame * std::min(i, 16)));
        const std::vector<Image> still = Run(inputs, {{"Inertia", "0"}});
        const std::vector<Image> lagging = Run(inputs, {{"Inertia", "1"}});
        ASSERT_EQ(still.size(), inputs.size());
        ASSERT_EQ(lagging.size(), inputs.size());
        double tornSum = 0, tornMax = 0;
        int largestLag = 0, n = 0;
        for (size_t i = 3; i < inputs.size(); ++i) {
            const LagMatch m = MatchLag(lagging[i], still[i]);
            ASSERT_GT(m.body, 5000) << c.person << " frame " << i;
            tornSum += m.torn;
            tornMax = std::max(tornMax, m.torn);
            largestLag = std::max(largestLag, std::abs(m.dx));
            ++n;
        }
        std::printf("[ figures  ] %s at %2.0f px/frame: torn %.2f%% on average, %.2f%% at most; largest lag %d px\n",
                    c.person, c.pxPerFrame, 100.0 * tornSum / n, 100.0 * tornMax, largestLag);
        EXPECT_LT(tornSum / n, 0.03) << c.person << " at " << c.pxPerFrame << " px/frame";
        EXPECT_LT(tornMax, 0.06) << c.person << " at " << c.pxPerFrame << " px/frame";
        EXPECT_GE(largestLag, 3) << "the lag shows: " << c.person << " at " << c.pxPerFrame << " px/frame";
    }
}

// With Background 1 a person walking past at 18 px a frame: where its
// trailing edge passed more than 4 frames ago (and the look's lag cannot
// reach), the picture is what it is where no body ever was.
TEST_F(BodyLag, NoResidueBehindAPassingBody) {
    const mattetest::Picture person = Person("dan1.gif");
    ASSERT_GT(person.width, 0);
    const double scale = 0.7 * kH / person.height, halfWidth = 0.5 * person.width * scale;
    const double speed = 18.0;
    std::vector<Image> inputs, empty;
    for (int i = 0; i < 24; ++i) {
        inputs.push_back(Slide(person, 200.0 + speed * i));
        empty.push_back(Image(kW, kH));
    }
    const std::vector<Image> passed = Run(inputs, {{"Background", "1"}});
    const std::vector<Image> never = Run(empty, {{"Background", "1"}});
    ASSERT_EQ(passed.size(), inputs.size());
    ASSERT_EQ(never.size(), inputs.size());
    int worst = 0, worstFrame = -1;
    for (size_t i = 8; i < inputs.size(); ++i) {
        // Left of the trailing edge of 4.5 frames ago, over the body's rows.
        const int xEnd = static_cast<int>(200.0 + speed * (double(i) - 4.5) - halfWidth);
        const int yEnd = static_cast<int>(30.0 + 0.7 * kH);
        for (int y = 30; y < yEnd; ++y)
            for (int x = static_cast<int>(200.0 - halfWidth); x < xEnd; ++x) {
                if (x < 0) continue;
                const uint8_t *a = passed[i].Pixel(x, y), *b = never[i].Pixel(x, y);
                for (int ch = 0; ch < 4; ++ch) {
                    const int d = std::abs(int(a[ch]) - int(b[ch]));
                    if (d > worst) {
                        worst = d;
                        worstFrame = int(i);
                    }
                }
            }
    }
    std::printf("[ figures  ] residue behind a passing body: at most %d levels (frame %d)\n", worst, worstFrame);
    EXPECT_LE(worst, 12) << "frame " << worstFrame;
}

}  // namespace
