// HostileHostTest.cpp - the real plug-in under a host that sends garbage:
// non-finite and out-of-range parameter values, an input handle that names no
// texture, outputs of extreme shape. The plug-in refuses what it cannot use,
// keeps every value inside its declared range, leaves the host's GL state and
// error flag as they were, and its output is valid premultiplied colour even
// in a float target (0 <= alpha <= 1, 0 <= colour <= alpha).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "EffectSession.h"
#include "GLStateCheck.h"
#include "PyroSession.h"
#include "Scenes.h"

namespace {

using hostkit::EffectSession;
using hostkit::Image;

bool IsNumeric(const hostkit::ParamInfo& p) { return !p.isText; }

// Count of pixels that are not valid premultiplied colour; *first names one.
int CountInvalidPM(const std::vector<float>& rgba, int width, std::string* first) {
    int bad = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
        const bool ok = std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && a >= 0.0f && a <= 1.0f &&
                        r >= 0.0f && g >= 0.0f && b >= 0.0f && r <= a && g <= a && b <= a;
        if (!ok && bad++ == 0) {
            std::ostringstream o;
            const size_t pixel = i / 4;
            o << "(" << pixel % static_cast<size_t>(width) << "," << pixel / static_cast<size_t>(width) << ") = " << r
              << "," << g << "," << b << "," << a;
            *first = o.str();
        }
    }
    return bad;
}

class HostileHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pyrotest::PrepareProcess(); }
};

// NaN and infinities for every numeric and option parameter: each is refused,
// the value read back is unchanged, and the pictures equal those of an
// instance that never received them.
TEST_F(HostileHost, NonFiniteValuesAreRefusedAndChangeNothing) {
    constexpr int kW = 96, kH = 54;
    EffectSession clean, hostile;
    pyrotest::StartSession(&clean, kW, kH);
    pyrotest::StartSession(&hostile, kW, kH);
    if (HasFatalFailure()) return;
    for (EffectSession* s : {&clean, &hostile}) pyrotest::Set(s, "Scope", "Person");

    const float garbage[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    int numeric = 0;
    for (int frame = 0; frame < 3; ++frame) {
        for (const hostkit::ParamInfo& p : hostile.Params()) {
            if (!IsNumeric(p)) continue;
            numeric += frame == 0;
            const std::optional<float> before = hostile.Host().GetParamFloat(hostile.Instance(), p.index);
            for (float v : garbage) {
                std::string error;
                hostkit::ParamValue value;
                value.number = v;
                EXPECT_FALSE(hostile.SetParamValue(p.index, value, &error)) << p.name << " took " << v;
            }
            const std::optional<float> after = hostile.Host().GetParamFloat(hostile.Instance(), p.index);
            ASSERT_TRUE(before && after) << p.name;
            EXPECT_EQ(*after, *before) << p.name;
        }
        const double t = frame / 12.0;
        const Image input = hostkit::RenderScene(hostkit::Scene::Figure, kW, kH, t);
        const Image want = pyrotest::Render(&clean, input, t);
        const Image got = pyrotest::Render(&hostile, input, t);
        EXPECT_EQ(got.rgba, want.rgba) << "frame " << frame;
    }
    EXPECT_GE(numeric, 30);  // the effect's, the brand kit's and the framework's
    pyrotest::ExpectCleanState(clean);
    pyrotest::ExpectCleanState(hostile);
}

// Finite values past either end are taken at that end: ranges at their
// bounds, options at their first or last element.
TEST_F(HostileHost, OutOfRangeValuesAreClampedToTheDeclaredRange) {
    EffectSession s;
    pyrotest::StartSession(&s, 32, 18);
    if (HasFatalFailure()) return;
    for (const hostkit::ParamInfo& p : s.Params()) {
        if (!IsNumeric(p)) continue;
        const bool option = p.type == FF_TYPE_OPTION;
        const float lo = option ? 0.0f : p.rangeMin;
        const float hi = option ? static_cast<float>(p.elementNames.size() - 1) : p.rangeMax;
        struct Case {
            float sent, want;
        };
        const Case cases[] = {{1e30f, hi},
                              {-1e30f, lo},
                              {hi + 0.5f, hi},
                              {lo - 0.25f, lo},
                              {std::numeric_limits<float>::max(), hi},
                              {-std::numeric_limits<float>::max(), lo}};
        for (const Case& c : cases) {
            std::string error;
            hostkit::ParamValue value;
            value.number = c.sent;
            EXPECT_TRUE(s.SetParamValue(p.index, value, &error)) << p.name << ": " << error;
            const std::optional<float> got = s.Host().GetParamFloat(s.Instance(), p.index);
            ASSERT_TRUE(got.has_value()) << p.name;
            EXPECT_EQ(*got, c.want) << p.name << " sent " << c.sent;
        }
    }
    pyrotest::ExpectCleanState(s);
}

// The extreme values seen together from one host, on sizes from 1x1 to
// strips 250 times taller than wide, with the input in a larger hardware
// texture, into a float output: every pixel is valid premultiplied colour.
TEST_F(HostileHost, OutputIsValidPremultipliedColourInAFloatTarget) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {7, 3}, {1, 90}, {10, 345}, {16, 4000}, {4000, 16}, {96, 54}};
    const std::pair<const char*, const char*> extremes[] = {
        {"HUD", "1e30"},          {"Background", "2.9"},    {"Text_Size", "-25.6"}, {"Volume_3D", "-2.9"},
        {"Logo_Opacity", "-4.9"}, {"Luma_Key", "-1e30"},    {"Scope", "1.5"},       {"Studio_3D", "0.53"},
        {"Logo_Place", "5"},      {"Mask_Source", "Luma Key"}};
    for (const Size& size : sizes) {
        EffectSession s;
        s.SetOutputFormat(GL_RGBA32F);
        pyrotest::StartSession(&s, size.w, size.h);
        if (HasFatalFailure()) return;
        for (const auto& e : extremes) {
            std::string error;
            s.SetParam(e.first, e.second, &error);  // a name another build may lack is not this test's concern
        }
        for (int frame = 0; frame < 3; ++frame) {
            const double t = frame / 10.0;
            EffectSession::FrameOptions options;
            options.timeSeconds = t;
            options.hardwareWidth = size.w + 13;
            options.hardwareHeight = size.h + 5;
            options.readBack = false;
            std::string error;
            const Image input = hostkit::RenderScene(hostkit::Scene::Figure, size.w, size.h, t);
            ASSERT_TRUE(s.RenderFrame(input, options, nullptr, &error)) << size.w << "x" << size.h << ": " << error;
            std::string first;
            EXPECT_EQ(CountInvalidPM(s.Output().ReadBackFloat(), size.w, &first), 0)
                << size.w << "x" << size.h << " frame " << frame << ", first at " << first;
        }
        pyrotest::ExpectCleanState(s);
    }
}

// The 3D studio finish on a translucent moving person keeps colour within
// alpha: its lighting and rim tube add highlights past 1 before they are
// multiplied by coverage.
TEST_F(HostileHost, StudioFinishOnATranslucentPersonStaysPremultiplied) {
    constexpr int kW = 96, kH = 54;
    for (const char* amount : {"1", "0.53"}) {
        EffectSession s;
        s.SetOutputFormat(GL_RGBA32F);
        pyrotest::StartSession(&s, kW, kH);
        if (HasFatalFailure()) return;
        pyrotest::Set(&s, "Scope", "Person");
        pyrotest::Set(&s, "Studio_3D", amount);
        for (int frame = 0; frame < 8; ++frame) {
            const double t = frame / 10.0;
            // A premultiplied square of alpha 0.8 with a 0.35 rim, moving over transparency.
            Image input(kW, kH);
            const int x0 = 10 + frame * 6, y0 = 12, side = 26;
            for (int y = y0 - 3; y < y0 + side + 3; ++y)
                for (int x = x0 - 3; x < x0 + side + 3; ++x) {
                    if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                    const bool core = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
                    const float a = core ? 0.8f : 0.35f;
                    uint8_t* p = input.Pixel(x, y);
                    p[0] = static_cast<uint8_t>(std::lround(230.0f * a));
                    p[1] = static_cast<uint8_t>(std::lround(140.0f * a));
                    p[2] = static_cast<uint8_t>(std::lround(60.0f * a));
                    p[3] = static_cast<uint8_t>(std::lround(255.0f * a));
                }
            EffectSession::FrameOptions options;
            options.timeSeconds = t;
            options.readBack = false;
            std::string error;
            ASSERT_TRUE(s.RenderFrame(input, options, nullptr, &error)) << error;
            std::string first;
            EXPECT_EQ(CountInvalidPM(s.Output().ReadBackFloat(), kW, &first), 0)
                << "Studio_3D " << amount << " frame " << frame << ", first at " << first;
        }
        pyrotest::ExpectCleanState(s);
    }
}

// An input handle that names no texture (never made, or deleted) is refused
// before anything is bound: the call fails and leaves no GL error and the
// host's state unchanged.
TEST_F(HostileHost, InputThatIsNoTextureIsRefusedWithoutAGLError) {
    constexpr int kW = 32, kH = 18;
    EffectSession s;
    pyrotest::StartSession(&s, kW, kH);
    if (HasFatalFailure()) return;
    const Image input = pyrotest::Uniform(kW, kH, 100, 50, 20, 255);
    pyrotest::Render(&s, input, 0.0);  // a good frame first: the targets exist

    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    glBindTexture(GL_TEXTURE_2D, deleted);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &deleted);
    const GLuint names[] = {deleted, 987654u};
    while (glGetError() != GL_NO_ERROR) {
    }
    for (GLuint name : names) {
        FFGLTextureStruct texture{};
        texture.Width = texture.HardwareWidth = kW;
        texture.Height = texture.HardwareHeight = kH;
        texture.Handle = name;
        s.Output().BindAndClear();
        EXPECT_FALSE(s.Host().Process(s.Instance(), &texture, s.Output().Fbo())) << "texture " << name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "texture " << name;
        GLint viewport[4];
        s.Output().Viewport(viewport);
        for (const std::string& problem : hostkit::CheckFFGLState(s.Output().Fbo(), viewport))
            ADD_FAILURE() << "texture " << name << ": " << problem;
    }
    pyrotest::Render(&s, input, 0.1);  // and it goes on drawing
    pyrotest::ExpectCleanState(s);
}

}  // namespace
