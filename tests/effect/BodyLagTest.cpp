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

// The photographs of people are GIFs, which the host kit does not read.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_GIF
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

using hostkit::Image;

namespace {

constexpr int kW = 960, kH = 540;
const char* const kPeople = "/usr/share/scratch/Media/Costumes/People/";

// The first frame of a GIF (its transparent colour alpha 0), premultiplied
// and bottom-up.
Image Person(const std::string& file) {
    const std::string path = std::string(kPeople) + file;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    EXPECT_NE(pixels, nullptr) << path;
    if (!pixels) return Image();
    Image image(w, h);
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy(pixels + static_cast<size_t>(h - 1 - y) * rowBytes, pixels + static_cast<size_t>(h - y) * rowBytes,
                  image.Pixel(0, y));
    stbi_image_free(pixels);
    hostkit::PremultiplyInPlace(&image);
    return image;
}

// Premultiplied bilinear sample at a continuous pixel position; outside the
// picture is transparent.
void Sample(const Image& img, double x, double y, double out[4]) {
    x -= 0.5;
    y -= 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    for (int c = 0; c < 4; ++c) out[c] = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int px = x0 + i, py = y0 + j;
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
            const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            const uint8_t* p = img.Pixel(px, py);
            for (int c = 0; c < 4; ++c) out[c] += w * p[c];
        }
}

// The person scaled to 70% of the picture's height, bottom-centre at
// (cx, 30), over transparency.
Image Slide(const Image& person, double cx) {
    Image frame(kW, kH);
    const double scale = 0.7 * kH / person.height;
    const double w = person.width * scale, h = person.height * scale, bottom = 30.0;
    for (int y = static_cast<int>(bottom); y < std::min(kH, static_cast<int>(std::ceil(bottom + h))); ++y)
        for (int x = std::max(0, static_cast<int>(cx - w / 2) - 1); x < std::min(kW, static_cast<int>(cx + w / 2) + 2);
             ++x) {
            double s[4];
            Sample(person, (x + 0.5 - (cx - w / 2)) / scale, (y + 0.5 - bottom) / scale, s);
            uint8_t* d = frame.Pixel(x, y);
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(std::min(255.0, s[c])));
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
        const Image person = Person(c.person);
        ASSERT_FALSE(person.Empty());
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
    const Image person = Person("dan1.gif");
    ASSERT_FALSE(person.Empty());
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
