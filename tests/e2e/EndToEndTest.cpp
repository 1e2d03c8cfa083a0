// EndToEndTest.cpp - the framework's test effect as a real host sees it: the
// built plug-in library loaded with dlopen, driven by the command-line host
// and by a table of hostile host calls, its picture checked against a CPU
// evaluation of its body, and the GL state FFGL requires checked after every
// call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "EffectSession.h"
#include "GLStateCheck.h"
#include "Scenes.h"
#include "TestSupport.h"

using namespace hostkit;
using testsupport::RunProcess;
using testsupport::ScratchDir;

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    }

    // Every problem of the context after a call, as test failures.
    void ExpectClean(const EffectSession& s, const std::string& when) {
        GLint vp[4];
        s.Output().Viewport(vp);
        for (const std::string& p : CheckFFGLState(s.Output().Fbo(), vp)) ADD_FAILURE() << when << ": " << p;
        ResetFFGLState(s.Output().Fbo(), vp);
    }
};

// The test effect's body evaluated on the CPU for one straight colour with
// Scope "Full Frame" (mask 1) and Glow 1: the heat palette of its luma.
void HeatOf(const float rgb[3], float out[3]) {
    auto hex = [](int h, float c[3]) {
        c[0] = static_cast<float>((h >> 16) & 255) / 255.0f;
        c[1] = static_cast<float>((h >> 8) & 255) / 255.0f;
        c[2] = static_cast<float>(h & 255) / 255.0f;
    };
    float a[3], b[3], c[3], d[3];
    hex(0x000004, a);
    hex(0x7a0177, b);
    hex(0xf98e09, c);
    hex(0xfcffa4, d);
    const float l = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    float t = std::fmin(std::fmax(l, 0.0f), 1.0f) * 3.0f;
    const float* from = t < 1 ? a : (t < 2 ? b : c);
    const float* to = t < 1 ? b : (t < 2 ? c : d);
    t -= t < 1 ? 0.0f : (t < 2 ? 1.0f : 2.0f);
    for (int i = 0; i < 3; ++i) out[i] = from[i] + (to[i] - from[i]) * t;
}

}  // namespace

TEST_F(EndToEnd, CommandLineHostRendersTheEffectAndFindsTheStateClean) {
    ScratchDir dir;
    struct Case { std::vector<std::string> extra; } cases[] = {
        {{}},
        {{"--set", "Render_Scale=50%", "--set", "Scope=Full Frame"}},
        {{"--hw", "128x64", "--set", "Caption=Hello {TIME}", "--set", "Glow=0.25"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string out = dir.File("run" + std::to_string(run++));
        std::vector<std::string> args = {TEST_EFFECT_SO, "scene:figure", "--size", "96x54", "--frames", "3",
                                         "--check-state", "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        testsupport::RunResult r = RunProcess(FFGL_RENDER_EXE, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("GL state"), std::string::npos) << r.err;
        for (int f = 1; f <= 3; ++f) {
            char name[32];
            std::snprintf(name, sizeof(name), "/frame_%04d.png", f);
            EXPECT_TRUE(std::filesystem::exists(out + name)) << out + name;
        }
    }
}

TEST_F(EndToEnd, PictureMatchesTheBodyEvaluatedOnTheCpu) {
    EffectSession s;
    std::string error;
    ASSERT_TRUE(s.Open(TEST_EFFECT_SO, &error)) << error;
    ASSERT_TRUE(s.Start(48, 32, &error)) << error;
    s.SetCheckState(true);
    ASSERT_TRUE(s.SetParam("Scope", "Full Frame", &error)) << error;
    ASSERT_TRUE(s.SetParam("Render_Scale", "Full", &error)) << error;
    const Image input = RenderScene(Scene::Gradient, 48, 32, 0.0);

    for (int hw : {0, 80}) {  // the picture alone, and inside a larger hardware texture
        EffectSession::FrameOptions options;
        options.hardwareWidth = hw;
        options.hardwareHeight = hw;
        Image out;
        ASSERT_TRUE(s.RenderFrame(input, options, &out, &error)) << error;
        int worst = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const uint8_t* in = input.Pixel(x, y);
                const float rgb[3] = {in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f};
                float heat[3];
                HeatOf(rgb, heat);
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(out.Pixel(x, y)[ch] - static_cast<int>(std::lround(heat[ch] * 255))));
                worst = std::max(worst, std::abs(out.Pixel(x, y)[3] - 255));
            }
        // One step for the 8-bit input, one for the 8-bit output.
        EXPECT_LE(worst, 2) << "hardware size " << hw;
    }
    for (const std::string& p : s.StateProblems()) ADD_FAILURE() << p;
}

// What a careless or hostile host can send to a live instance of the real
// library. Every call must fail cleanly and leave the context as FFGL wants.
TEST_F(EndToEnd, HostileHostCallsFailWithoutCrashingTheLibrary) {
    EffectSession s;
    std::string error;
    ASSERT_TRUE(s.Open(TEST_EFFECT_SO, &error)) << error;
    ASSERT_TRUE(s.Start(32, 32, &error)) << error;
    FFInstanceID inst = s.Instance();
    const PluginHost& host = s.Host();

    FFGLTextureStruct* nullEntry[1] = {nullptr};
    ProcessOpenGLStruct noInputs{0, nullptr, s.Output().Fbo()};
    ProcessOpenGLStruct nullInput{1, nullEntry, s.Output().Fbo()};
    SetParameterStruct badIndex{};
    badIndex.ParameterNumber = 4096;
    GetStringStruct nullBuffer{0, {nullptr, 16}};
    GetRangeStruct* nullRange = nullptr;
    int bogus = 0;

    struct Case {
        const char* what;
        uint32_t code;
        FFMixed input;
        FFInstanceID instance;
        bool pointerResult;
    } cases[] = {
        {"process without inputs", FF_PROCESS_OPENGL, MixedFromPointer(&noInputs), inst, false},
        {"process with a NULL input", FF_PROCESS_OPENGL, MixedFromPointer(&nullInput), inst, false},
        {"process with NULL", FF_PROCESS_OPENGL, MixedFromPointer(nullptr), inst, false},
        {"set parameter, NULL", FF_SET_PARAMETER, MixedFromPointer(nullptr), inst, false},
        {"set parameter, index 4096", FF_SET_PARAMETER, MixedFromPointer(&badIndex), inst, false},
        {"get parameter, index 4096", FF_GET_PARAMETER, MixedFromUInt(4096), inst, false},
        {"set time, NULL", FF_SET_TIME, MixedFromPointer(nullptr), inst, false},
        {"beat info, NULL", FF_SET_BEATINFO, MixedFromPointer(nullptr), inst, false},
        {"resize, NULL", FF_RESIZE, MixedFromPointer(nullptr), inst, false},
        {"process, unknown handle", FF_PROCESS_OPENGL, MixedFromPointer(&noInputs), &bogus, false},
        {"deinstantiate, unknown handle", FF_DEINSTANTIATE_GL, MixedFromUInt(0), &bogus, false},
        {"instantiate, NULL viewport", FF_INSTANTIATE_GL, MixedFromPointer(nullptr), nullptr, true},
        {"display name, NULL buffer", FF_GET_PARAM_DISPLAY_NAME, MixedFromPointer(&nullBuffer), inst, false},
        {"range, NULL", FF_GET_RANGE, MixedFromPointer(nullRange), nullptr, false},
        {"parameter name 4096", FF_GET_PARAMETER_NAME, MixedFromUInt(4096), nullptr, true},
        {"retired process frame", 3, MixedFromUInt(0), inst, false},
        {"unknown code", 77, MixedFromUInt(0), inst, false},
    };
    for (const Case& c : cases) {
        s.Output().Bind();
        FFMixed r = host.Call(c.code, c.input, c.instance);
        if (c.pointerResult)
            EXPECT_TRUE(IsFailurePointer(r.PointerValue)) << c.what;
        else
            EXPECT_EQ(r.UIntValue, FF_FAIL) << c.what;
        ExpectClean(s, c.what);
    }

    // The instance survived all of it.
    Image out;
    ASSERT_TRUE(s.RenderFrame(RenderScene(Scene::Grey, 32, 32, 0.0), {}, &out, &error)) << error;
    ExpectClean(s, "frame after the hostile calls");
    ASSERT_TRUE(s.Stop());
    // A destroyed instance's handle is unknown from now on.
    EXPECT_EQ(host.Call(FF_GET_PARAMETER, MixedFromUInt(0), inst).UIntValue, FF_FAIL);
    EXPECT_EQ(host.Call(FF_DEINSTANTIATE_GL, MixedFromUInt(0), inst).UIntValue, FF_FAIL);
}
