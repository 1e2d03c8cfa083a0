// BodyHeatTest.cpp - the "Body Heat" colouring: the person's luma levels
// measured from small hand-made stats pictures and smoothed over time (on the
// CPU), and the plug-in's frames at Body_Heat 0, 0.5 and 1 for every kind of
// mask compared with the CPU evaluation of the colouring, also on a walker
// whose look the body lag moves off them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BodyHeat.h"
#include "PyroSession.h"
#include "TestGL.h"

using hostkit::Image;
using pyroref::RGB;
using pyrotest::Rect;

namespace {

// ---- measurement and smoothing

// A stats picture: every texel (coverage, luma), both 0..255.
struct Stats {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Stats(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    void Fill(int x0, int y0, int x1, int y1, int coverage, int luma) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint8_t* t = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
                t[0] = static_cast<uint8_t>(coverage);
                t[3] = static_cast<uint8_t>(luma);
            }
    }
    pyro::BodyStatsPicture View(bool lumaTimesCoverage) const {
        return {rgba.data(), width, height, rgba.size(), lumaTimesCoverage};
    }
};

TEST(BodyHeatLevels, ArePercentilesOfThePersonsLumaInsideTheMask) {
    struct Case {
        const char* what;
        bool lumaTimesCoverage;
        float low, high;  // expected, in 1/255 steps
        bool (*build)(Stats&);
    } cases[] = {
        {"dark clothes, a bright face; a bright background outside the mask counts nothing", false, 40, 200,
         [](Stats& s) {
             s.Fill(0, 0, 40, 20, 0, 250);     // background
             s.Fill(10, 0, 20, 14, 255, 40);   // clothes
             s.Fill(10, 14, 20, 18, 255, 200); // face
             return true;
         }},
        {"edges below half coverage are left out", false, 40, 200,
         [](Stats& s) {
             s.Fill(9, 0, 21, 19, 120, 250);  // a bright ring just under half covered
             s.Fill(10, 0, 20, 14, 255, 40);
             s.Fill(10, 14, 20, 18, 255, 200);
             return true;
         }},
        {"under a mask made from the picture, the luma is divided by the coverage", true, 40, 200,
         [](Stats& s) {
             s.Fill(10, 0, 20, 14, 160, 40 * 160 / 255);
             s.Fill(10, 14, 20, 18, 160, (200 * 160 + 127) / 255);
             return true;
         }},
        {"a flat person still gets the least spread", false, 90, 90 + 0.12f * 255,
         [](Stats& s) {
             s.Fill(0, 0, 8, 8, 255, 90);
             return true;
         }},
        {"a flat white person keeps the spread below 1", false, 255 - 0.12f * 255, 255,
         [](Stats& s) {
             s.Fill(0, 0, 8, 8, 255, 255);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stats s(40, 20);
        c.build(s);
        pyro::BodyLevels got;
        ASSERT_TRUE(pyro::MeasureBodyLevels(s.View(c.lumaTimesCoverage), &got));
        EXPECT_NEAR(got.low, c.low / 255.0f, 1.01f / 255.0f);
        EXPECT_NEAR(got.high, c.high / 255.0f, 1.01f / 255.0f);
    }
}

TEST(BodyHeatLevels, NoPersonOrABrokenPictureMeasuresNothing) {
    pyro::BodyLevels levels;
    levels.low = 0.25f;
    levels.high = 0.75f;
    Stats few(16, 8);
    few.Fill(0, 0, pyro::kBodyMinTexels - 1, 1, 255, 100);
    EXPECT_FALSE(pyro::MeasureBodyLevels(few.View(false), &levels));

    Stats person(16, 8);
    person.Fill(0, 0, 16, 8, 255, 100);
    pyro::BodyStatsPicture shortData = person.View(false);
    shortData.byteCount -= 4;
    EXPECT_FALSE(pyro::MeasureBodyLevels(shortData, &levels));
    pyro::BodyStatsPicture noPixels = person.View(false);
    noPixels.rgba = nullptr;
    EXPECT_FALSE(pyro::MeasureBodyLevels(noPixels, &levels));
    EXPECT_EQ(levels.low, 0.25f);
    EXPECT_EQ(levels.high, 0.75f);
}

// The first measurement is taken as it is; later ones are approached with a
// time constant, whatever the frame rate: the demo clock's frame intervals
// give the same levels on every run.
TEST(BodyHeatLevels, SmoothingTakesTheFirstMeasurementThenFollowsWithATimeConstant) {
    pyro::BodyLevelFilter filter;
    filter.Advance(1.0f / 60);  // nothing measured yet: the defaults stay
    EXPECT_FALSE(filter.HasMeasurement());
    EXPECT_EQ(filter.Levels().low, pyro::BodyLevels{}.low);

    filter.Measured({0.1f, 0.5f});
    EXPECT_FLOAT_EQ(filter.Levels().low, 0.1f);
    EXPECT_FLOAT_EQ(filter.Levels().high, 0.5f);

    // A step to (0.3, 0.9): after one time constant 63% of it is taken,
    // stepped at 60, 25 or 240 frames a second alike.
    for (float fps : {60.0f, 25.0f, 240.0f}) {
        SCOPED_TRACE("fps " + std::to_string(fps));
        pyro::BodyLevelFilter f;
        f.Measured({0.1f, 0.5f});
        f.Measured({0.3f, 0.9f});
        const int frames = static_cast<int>(std::lround(pyro::kBodyLevelSeconds * fps));
        for (int i = 0; i < frames; ++i) f.Advance(1.0f / fps);
        const float taken = 1.0f - std::exp(-1.0f);
        EXPECT_NEAR(f.Levels().low, 0.1f + 0.2f * taken, 1e-4f);
        EXPECT_NEAR(f.Levels().high, 0.5f + 0.4f * taken, 1e-4f);
    }

    // A bad interval moves nothing.
    const pyro::BodyLevels held = filter.Levels();
    filter.Measured({0.9f, 1.0f});
    for (float dt : {std::nanf(""), -0.1f, 0.0f}) filter.Advance(dt);
    EXPECT_EQ(filter.Levels().low, held.low);
    EXPECT_EQ(filter.Levels().high, held.high);
}

// ---- the read-back on the GL context

// A mask field (RGBA16F, 480 x 270) with a person of two lumas reaches the CPU
// as its levels one poll after the GPU finished, the poll before that does
// not wait, and every binding it touches is back as it found it.
TEST(BodyHeatReadback, MeasuresTheMaskFieldWithoutWaitingAndRestoresTheBindings) {
    pyrotest::PrepareProcess();
    if (HasFatalFailure()) return;
    constexpr int fw = 480, fh = 270;
    ffglex::FFGLFBO field;
    ASSERT_TRUE(field.Create(fw, fh, GL_RGBA16F));
    // r coverage, a luma (times the coverage, as under "Alpha"): a person at
    // 40% coverage over the middle, luma 0.2 below and 0.7 in its top quarter.
    std::vector<float> texels(static_cast<size_t>(fw) * fh * 4, 0.0f);
    for (int y = 40; y < 230; ++y)
        for (int x = 160; x < 320; ++x) {
            float* t = &texels[(static_cast<size_t>(y) * fw + static_cast<size_t>(x)) * 4];
            t[0] = 0.8f;
            t[3] = (y >= 180 ? 0.7f : 0.2f) * 0.8f;
        }
    glBindTexture(GL_TEXTURE_2D, field.GetTextureID());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    // The host's own pack buffer and alignment, and its framebuffers.
    GLuint hostBuffer = 0;
    glGenBuffers(1, &hostBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, hostBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ffglex::FFGLFBO host;
    ASSERT_TRUE(host.Create(16, 16));
    glBindFramebuffer(GL_FRAMEBUFFER, host.GetGLID());

    pyro::BodyStatsReadback readback;
    pyro::BodyLevels levels;
    levels.low = -1.0f;
    EXPECT_FALSE(readback.Update(field, true, &levels)) << "nothing can have arrived yet";
    EXPECT_EQ(levels.low, -1.0f);
    EXPECT_TRUE(readback.Pending());
    glFinish();  // the host's frame ends; the GPU is done
    EXPECT_TRUE(readback.Update(field, true, &levels));
    EXPECT_NEAR(levels.low, 0.2f, 1.5f / 255);
    EXPECT_NEAR(levels.high, 0.7f, 1.5f / 255);
    EXPECT_EQ(readback.Counters().completed, 1u);
    EXPECT_EQ(readback.Counters().started, 2u) << "the next read starts in the frame the last one arrived";

    GLint packBuffer = 0, alignment = 0, drawFbo = 0, readFbo = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    EXPECT_EQ(packBuffer, static_cast<GLint>(hostBuffer));
    EXPECT_EQ(alignment, 1);
    EXPECT_EQ(drawFbo, static_cast<GLint>(host.GetGLID()));
    EXPECT_EQ(readFbo, static_cast<GLint>(host.GetGLID()));

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glDeleteBuffers(1, &hostBuffer);
    readback.Release();
    EXPECT_FALSE(readback.Pending());
    host.Release();
    field.Release();
    EXPECT_EQ(testsupport::DescribeNonDefaultGLState(), "");
}

// ---- the plug-in's colouring

constexpr int kW = 256, kH = 144;
// The person: dark clothes with a bright head band on top, 3/4 of the frame
// wide; the rest of the frame is black (transparent for the alpha mask).
const Rect kPerson{32, 16, 224, 128};
const Rect kClothes{32, 16, 224, 96};
const Rect kHead{32, 96, 224, 128};
const int kDark[3] = {40, 36, 52};
const int kBright[3] = {230, 190, 160};

Image PersonPicture(bool opaqueBackground) {
    Image img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = img.Pixel(x, y);
            const bool head = x >= kHead.x0 && x < kHead.x1 && y >= kHead.y0 && y < kHead.y1;
            const bool clothes = x >= kClothes.x0 && x < kClothes.x1 && y >= kClothes.y0 && y < kClothes.y1;
            const int* c = head ? kBright : clothes ? kDark : nullptr;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c ? c[k] : 0);
            p[3] = c || opaqueBackground ? 255 : 0;
        }
    return img;
}

RGB Straight(const int* c) { return {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f}; }

// A region's interior, away from the heat haze's reach and soft mask edges.
Rect Inside(const Rect& r, int margin = 4) { return {r.x0 + margin, r.y0 + margin, r.x1 - margin, r.y1 - margin}; }

class BodyHeatLook : public ::testing::Test {
protected:
    void SetUp() override {
        pyrotest::PrepareProcess();
        if (HasFatalFailure()) return;
        pyrotest::StartSession(&s, kW, kH);
        if (HasFatalFailure()) return;
        pyrotest::Set(&s, "HUD", "0");
    }
    void TearDown() override {
        if (s.Instance()) {
            EXPECT_TRUE(s.Stop());
        }
        pyrotest::ExpectCleanState(s);
    }
    hostkit::EffectSession s;
};

// The person's own levels, as the mask defines the person: luma 0.153 for the
// clothes, 0.778 for the head; under "Full Frame" the black surround is part
// of the person and sets the low level.
TEST_F(BodyHeatLook, PeopleTurnWarmWithTheirDetailAndTheBackgroundStays) {
    if (HasFatalFailure()) return;
    const float darkL = pyroref::Luma(Straight(kDark)), brightL = pyroref::Luma(Straight(kBright));
    struct Case {
        const char* scope;
        const char* source;
        bool opaqueBackground;
        float low;
    } cases[] = {
        {"Person", "Alpha (ZubAlpha)", false, darkL},
        {"Person", "Luma Key", true, darkL},
        {"Full Frame", "Alpha (ZubAlpha)", true, 0.0f},
    };
    double t = 1.0;
    for (const Case& c : cases) {
        // A fresh instance each: the levels of the last case would take a
        // second or so to slide to this one's.
        if (&c != cases) {
            EXPECT_TRUE(s.Stop());
            pyrotest::ExpectCleanState(s);
            s.Close();
            pyrotest::StartSession(&s, kW, kH);
            if (HasFatalFailure()) return;
            pyrotest::Set(&s, "HUD", "0");
        }
        pyrotest::Set(&s, "Scope", c.scope);
        pyrotest::Set(&s, "Mask_Source", c.source);
        pyrotest::Set(&s, "Luma_Key", "0.05");
        const Image input = PersonPicture(c.opaqueBackground);
        for (float amount : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(std::string(c.scope) + " / " + c.source + ", Body_Heat " + std::to_string(amount));
            pyrotest::Set(&s, "Body_Heat", std::to_string(amount));
            // A few frames of the same picture: the measurement arrives a
            // frame or more later and, the picture being steady, is the level.
            Image out;
            for (int f = 0; f < 8; ++f, t += 1.0 / 30) out = pyrotest::Render(&s, input, t);
            t -= 1.0 / 30;
            pyrotest::ExpectColourWithinCoverage(out, "body heat frame");
            const pyroref::BodyHeat body{amount, c.low, brightL};
            std::string first;
            for (const auto& [region, colour] : {std::pair{kClothes, kDark}, std::pair{kHead, kBright}}) {
                const RGB want = pyroref::ThermalColour(Straight(colour), 1.0f, 0.8f, body);
                EXPECT_EQ(pyrotest::CountOutsideThermal(out, want, 1.0f, t, Inside(region), &first, 3.0f), 0)
                    << first;
            }
            if (c.opaqueBackground && std::string(c.scope) == "Person") {
                // Outside the mask: the tinted background, as without body heat.
                const RGB want = pyroref::ThermalColour({0, 0, 0}, 0.0f, 0.8f);
                const Rect below{0, 0, kW, kPerson.y0 - 4};
                EXPECT_EQ(pyrotest::CountOutsideThermal(out, want, 1.0f, t, below, &first), 0) << first;
            }
            t += 1.0 / 30;
        }
    }
}

// At 1 every part of the person is warm (red above blue), the head hotter
// than the clothes; at 0 the dark clothes are in the palette's cold half.
TEST_F(BodyHeatLook, DarkClothesAreColdWithoutAndWarmWithBodyHeat) {
    if (HasFatalFailure()) return;
    pyrotest::Set(&s, "Scope", "Person");
    const Image input = PersonPicture(false);
    auto warmShare = [](const Image& img, const Rect& r, double* meanRed) {
        int warm = 0, all = 0;
        double red = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) {
                const uint8_t* p = img.Pixel(x, y);
                warm += p[0] > p[2] ? 1 : 0;
                red += p[0] + p[1];
                ++all;
            }
        *meanRed = red / all;
        return static_cast<double>(warm) / all;
    };
    double t = 3.0;
    Image cold, hot;
    for (int f = 0; f < 6; ++f, t += 1.0 / 30) cold = pyrotest::Render(&s, input, t);
    pyrotest::Set(&s, "Body_Heat", "1");
    for (int f = 0; f < 6; ++f, t += 1.0 / 30) hot = pyrotest::Render(&s, input, t);
    double coldClothes = 0, hotClothes = 0, hotHead = 0;
    EXPECT_EQ(warmShare(cold, Inside(kClothes), &coldClothes), 0.0);
    EXPECT_EQ(warmShare(hot, Inside(kPerson), &hotClothes), 1.0);
    warmShare(hot, Inside(kClothes), &hotClothes);
    warmShare(hot, Inside(kHead), &hotHead);
    EXPECT_GT(hotHead, hotClothes + 100) << "the head should stay the hottest part";
}

// ---- a moving person under the body lag

// The body lag (Inertia, default 1) moves a moving person's look off them, by
// up to a fiftieth of the width (it lags, then swings past): as far as a small
// walker is wide, so part of where they stand shows the background. With
// Body_Heat the person glows where they are as well, the moved look staying
// on top as one piece.
// The person: the two-tone figure, 40 x 120 pixels of a 480 x 270 picture,
// stands for 6 frames and then walks right at 10 pixels a frame (30 frames a
// second), with Background 1 and the default Inertia. Edge_Smooth 0: the
// calmed alpha trails a moving figure, and its trailing texels would move the
// measured levels a little (the levels are tested on still pictures above).
constexpr int kMoveW = 480, kMoveH = 270, kFigW = 40, kFigH = 120, kFigBottom = 60, kHeadH = 24;
constexpr int kStandFrames = 6, kMoveFrames = 14, kStep = 10;

int FigureLeft(int frame) { return 100 + kStep * std::max(0, frame - kStandFrames); }

Image MovingFigure(int frame) {
    Image img(kMoveW, kMoveH);
    const int x0 = FigureLeft(frame);
    for (int y = kFigBottom; y < kFigBottom + kFigH; ++y)
        for (int x = x0; x < x0 + kFigW; ++x) {
            const int* c = y >= kFigBottom + kFigH - kHeadH ? kBright : kDark;
            uint8_t* p = img.Pixel(x, y);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[k]);
            p[3] = 255;
        }
    return img;
}

// The clothes of the figure in `frame`, inside by 3 pixels (the haze).
Rect MovingClothes(int frame) {
    const int x0 = FigureLeft(frame);
    return {x0 + 3, kFigBottom + 3, x0 + kFigW - 3, kFigBottom + kFigH - kHeadH - 3};
}

std::vector<Image> RenderMoving(float bodyHeat) {
    std::vector<Image> frames;
    hostkit::EffectSession s;
    pyrotest::StartSession(&s, kMoveW, kMoveH);
    if (::testing::Test::HasFatalFailure()) return frames;
    for (const auto& [name, value] :
         {std::pair{"HUD", "0"}, {"Scope", "Person"}, {"Background", "1"}, {"Edge_Smooth", "0"}, {"Body_Heat", ""}})
        pyrotest::Set(&s, name, *value ? value : std::to_string(bodyHeat));
    for (int f = 0; f < kStandFrames + kMoveFrames; ++f)
        frames.push_back(pyrotest::Render(&s, MovingFigure(f), 1.0 + f / 30.0));
    EXPECT_TRUE(s.Stop());
    pyrotest::ExpectCleanState(s);
    return frames;
}

bool Warm(const uint8_t* p) { return p[0] > p[2]; }

TEST(BodyHeatMoving, AWalkerGlowsWhereItIsAndItsLookStillMoves) {
    pyrotest::PrepareProcess();
    if (HasFatalFailure()) return;
    const float amounts[] = {0.0f, 0.5f, 1.0f};
    std::vector<Image> runs[3];
    for (int i = 0; i < 3; ++i) {
        runs[i] = RenderMoving(amounts[i]);
        ASSERT_EQ(runs[i].size(), static_cast<size_t>(kStandFrames + kMoveFrames));
    }
    auto frameOf = [&](int run, int f) -> const Image& { return runs[run][static_cast<size_t>(f)]; };
    const RGB background = pyroref::ThermalColour({0, 0, 0}, 0.0f, 0.8f);
    const float darkL = pyroref::Luma(Straight(kDark)), brightL = pyroref::Luma(Straight(kBright));

    // Per moving frame: the clothes pixels the moved look left at Body_Heat 0
    // (they show the background), and the warm share of the figure's pixels.
    int mostLeft = 0, mostLeftFrame = -1;
    long long figure[3] = {}, warmFigure[3] = {};
    for (int f = kStandFrames; f < kStandFrames + kMoveFrames; ++f) {
        const double t = 1.0 + f / 30.0;
        const Rect clothes = MovingClothes(f);
        std::vector<std::pair<int, int>> left;
        for (int y = clothes.y0; y < clothes.y1; ++y)
            for (int x = clothes.x0; x < clothes.x1; ++x)
                if (pyrotest::CountOutsideThermal(frameOf(0, f), background, 1.0f, t, {x, y, x + 1, y + 1}, nullptr) == 0)
                    left.emplace_back(x, y);
        if (static_cast<int>(left.size()) > mostLeft) {
            mostLeft = static_cast<int>(left.size());
            mostLeftFrame = f;
        }
        // Where the moved look does not reach, the figure here shows through
        // by Body_Heat's share, coloured by its own levels.
        for (int i = 1; i < 3; ++i) {
            SCOPED_TRACE("frame " + std::to_string(f) + ", Body_Heat " + std::to_string(amounts[i]));
            const pyroref::BodyHeat body{amounts[i], darkL, brightL};
            const RGB hot = pyroref::Inferno(pyroref::HeatOf(darkL, body));
            const RGB want{background.r + (hot.r - background.r) * amounts[i],
                           background.g + (hot.g - background.g) * amounts[i],
                           background.b + (hot.b - background.b) * amounts[i]};
            int bad = 0;
            std::string first;
            for (const auto& [x, y] : left)
                bad += pyrotest::CountOutsideThermal(frameOf(i, f), want, 1.0f, t, {x, y, x + 1, y + 1},
                                                     bad ? nullptr : &first, 3.0f);
            EXPECT_EQ(bad, 0) << first;
        }
        const Rect whole{FigureLeft(f), kFigBottom, FigureLeft(f) + kFigW, kFigBottom + kFigH};
        for (int i = 0; i < 3; ++i)
            for (int y = whole.y0; y < whole.y1; ++y)
                for (int x = whole.x0; x < whole.x1; ++x) {
                    ++figure[i];
                    warmFigure[i] += Warm(frameOf(i, f).Pixel(x, y)) ? 1 : 0;
                }
    }
    ASSERT_GE(mostLeftFrame, 0);
    // The moved look beside the figure where it moved most, at 1: the lag
    // still shows.
    int trail = 0;
    for (int y = kFigBottom; y < kFigBottom + kFigH; ++y)
        for (int x = 0; x < kMoveW; ++x)
            if (MovingFigure(mostLeftFrame).Pixel(x, y)[3] == 0)
                trail += Warm(frameOf(2, mostLeftFrame).Pixel(x, y)) ? 1 : 0;
    const double share0 = double(warmFigure[0]) / double(figure[0]);
    const double share1 = double(warmFigure[2]) / double(figure[2]);
    std::printf("[ figures  ] walker at %d px a frame: clothes left by the look %d px at most (frame %d); warm share "
                "of the figure %.1f%% at Body_Heat 0, %.1f%% at 1; %d warm px beside it\n",
                kStep, mostLeft, mostLeftFrame, 100 * share0, 100 * share1, trail);
    EXPECT_GE(mostLeft, 3 * (kFigH - kHeadH - 6)) << "the lag leaves a strip of the clothes at Body_Heat 0";
    EXPECT_GE(share1, 0.97) << "the walker reads warm where it is";
    EXPECT_GE(trail, 2 * kFigH) << "the look still moves off the walker";
}

}  // namespace
