// LifecycleTest.cpp - instances driven through plugMain on a real GL context:
// parameters, hostile instance calls, program sharing, refused
// instantiation, beat uniforms, scaled output and the shared targets. The GL
// state FFGL requires is checked after every call.
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "FFGLGL.h"
#include "SharedTargets.h"
#include "TestGL.h"
#include "TestPlugin.h"

using namespace testplug;

namespace {

class Lifecycle : public GLHostTest {
protected:
    // Puts the pass-through body back before the host is released, because Body() is one static
    // string shared by the whole binary and a test that called SetBody would otherwise build every
    // later test's instances from its own body.
    void TearDown() override {
        SetBody(PassThroughBody());
        GLHostTest::TearDown();
    }
};

// Turns one 8-bit channel into 0..1, for example 128 gives about 0.502, so expectations can be
// written as fractions.
float Channel(const hostkit::Image& img, int x, int y, int c) { return img.Pixel(x, y)[c] / 255.0f; }

// Every GL name in 1..n that is currently a live object, by kind.
std::set<std::tuple<int, GLuint>> LiveGLNames(GLuint n = 512) {
    // Each entry pairs a kind code (0 texture, 1 framebuffer, 2 buffer, 3 vertex array, 4 program,
    // 5 shader) with a name, because GL keeps a separate name space per kind and one number can be
    // live as several kinds. Names above n are not probed.
    std::set<std::tuple<int, GLuint>> live;
    for (GLuint i = 1; i <= n; ++i) {
        if (glIsTexture(i)) live.insert({0, i});
        if (glIsFramebuffer(i)) live.insert({1, i});
        if (glIsBuffer(i)) live.insert({2, i});
        if (glIsVertexArray(i)) live.insert({3, i});
        if (glIsProgram(i)) live.insert({4, i});
        if (glIsShader(i)) live.insert({5, i});
    }
    return live;
}

}  // namespace

TEST_F(Lifecycle, DefaultsAreAppliedAndParametersRoundTrip) {
    FFInstanceID inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    // Gain's default of 2.0 is read back in range units, not normalised to 0..1 over its 0..4
    // range.
    EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER, kGain, inst)), 2.0f);
    EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER, kMode, inst)), 1.0f);
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER, kLabel, inst).PointerValue), "Hi");

    SetFloat(inst, kGain, 3.5f);  // range units, as the host sends them
    EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER, kGain, inst)), 3.5f);
    // Mode holds element 1 of A, B, C here, so its display text is "B".
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_DISPLAY, kMode, inst).PointerValue), "B");

    // An option set past its elements is taken at its first or last
    // element; NaN is refused and the value stays.
    struct Case {
        float sent, want;
    };
    // The last case sends 1.0 on purpose, which leaves Mode at 1 so the NaN check below can see
    // that the value did not change.
    for (const Case& c : {Case{7.0f, 2.0f}, Case{3.0f, 2.0f}, Case{-1.0f, 0.0f}, Case{1.0f, 1.0f}}) {
        SetFloat(inst, kMode, c.sent);
        EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER, kMode, inst)), c.want) << c.sent;
    }
    SetParameterStruct nan{};
    nan.ParameterNumber = kMode;
    const float nanValue = NAN;
    // The NaN's bit pattern goes into the 32-bit value field, the same way a host packs a float
    // into FFMixed.
    std::memcpy(&nan.NewParameterValue.UIntValue, &nanValue, sizeof(nanValue));
    EXPECT_EQ(CallPtr(FF_SET_PARAMETER, &nan, inst).UIntValue, FF_FAIL);
    EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER, kMode, inst)), 1.0f);

    // Texts are copied; NULL is taken as empty.
    std::string text = "Stage left";
    SetParameterStruct s{};
    s.ParameterNumber = kLabel;
    // The plug-in gets a pointer into this std::string; overwriting the string afterwards shows
    // whether the plug-in kept a pointer or a copy.
    s.NewParameterValue.PointerValue = &text[0];
    EXPECT_EQ(CallPtr(FF_SET_PARAMETER, &s, inst).UIntValue, FF_SUCCESS);
    text.assign("XXXXXXXXXX");
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER, kLabel, inst).PointerValue), "Stage left");
    s.NewParameterValue.PointerValue = nullptr;
    EXPECT_EQ(CallPtr(FF_SET_PARAMETER, &s, inst).UIntValue, FF_SUCCESS);
    EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER, kLabel, inst).PointerValue), "");
    ExpectCleanState("after parameter calls");
    Deinstantiate(inst);
}

TEST_F(Lifecycle, HostileInstanceCallsFailAndLeaveTheStateClean) {
    FFInstanceID inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    FFGLTextureStruct tex = input_.Describe();
    FFGLTextureStruct* nullEntry[1] = {nullptr};
    FFGLTextureStruct* goodEntry[1] = {&tex};
    // Zero sizes but a real texture handle, so this input can only be refused because of its size.
    FFGLTextureStruct empty{0, 0, 0, 0, tex.Handle};
    FFGLTextureStruct* emptyEntry[1] = {&empty};
    ProcessOpenGLStruct noInputs{0, goodEntry, output_.Fbo()};
    ProcessOpenGLStruct nullArray{1, nullptr, output_.Fbo()};
    ProcessOpenGLStruct nullInput{1, nullEntry, output_.Fbo()};
    ProcessOpenGLStruct emptyInput{1, emptyEntry, output_.Fbo()};
    SetParameterStruct badParam{};
    badParam.ParameterNumber = 999;

    // Cases that carry a pointer go through CallPtr; the rest pass their value as the plain
    // argument, for example 999 as a parameter index or 1 as an input channel.
    struct Case { const char* what; FFUInt32 code; const void* ptr; FFUInt32 value; } cases[] = {
        {"set parameter, NULL", FF_SET_PARAMETER, nullptr, 0},
        {"set parameter, bad index", FF_SET_PARAMETER, &badParam, 0},
        {"get parameter, bad index", FF_GET_PARAMETER, nullptr, 999},
        {"process, NULL", FF_PROCESS_OPENGL, nullptr, 0},
        {"process, no inputs", FF_PROCESS_OPENGL, &noInputs, 0},
        {"process, NULL input array", FF_PROCESS_OPENGL, &nullArray, 0},
        {"process, NULL input", FF_PROCESS_OPENGL, &nullInput, 0},
        {"process, empty input", FF_PROCESS_OPENGL, &emptyInput, 0},
        {"set time, NULL", FF_SET_TIME, nullptr, 0},
        {"beat, NULL", FF_SET_BEATINFO, nullptr, 0},
        {"resize, NULL", FF_RESIZE, nullptr, 0},
        {"host info, NULL", FF_SET_HOSTINFO, nullptr, 0},
        {"events, NULL", FF_GET_PARAMETER_EVENTS, nullptr, 0},
        {"input status, channel 1", FF_GET_INPUT_STATUS, nullptr, 1},
        {"enable top-left", FF_ENABLE_PLUGIN_CAP, nullptr, 16},
        {"element value set", FF_SET_PARAMETER_ELEMENT_VALUE, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Binds the host's output before every call, so each case starts from the same GL state
        // and a problem found afterwards belongs to that call alone.
        output_.Bind();
        FFMixed r = c.ptr ? CallPtr(c.code, c.ptr, inst) : Call(c.code, c.value, inst);
        EXPECT_EQ(r.UIntValue, FF_FAIL) << c.what;
        ExpectCleanState(c.what);
    }
    // Channel 0 still reports status 1 after the refused calls.
    EXPECT_EQ(Call(FF_GET_INPUT_STATUS, 0, inst).UIntValue, 1u);
    EXPECT_EQ(Process(inst), FF_SUCCESS);  // still alive and well
    Deinstantiate(inst);

    // The handle is dead now.
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, 0, inst).UIntValue, FF_FAIL);
    // After Deinstantiate the handle is stale; these calls must come back FF_FAIL.
    EXPECT_EQ(Call(FF_GET_PARAMETER, kGain, inst).UIntValue, FF_FAIL);
    double t = 1.0;
    EXPECT_EQ(CallPtr(FF_SET_TIME, &t, inst).UIntValue, FF_FAIL);
}

TEST_F(Lifecycle, PassThroughBodyCopiesTheInput) {
    FFInstanceID inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    // Full scale draws at the output size, so the output should match the uploaded picture texel
    // for texel.
    SetFloat(inst, ParamIndex("Render_Scale"), 1.0f);  // Full
    hostkit::Image out;
    ASSERT_EQ(Process(inst, &out), FF_SUCCESS);
    int worst = 0;
    // The largest per-byte difference over all RGBA bytes; up to 1 allows for 8-bit rounding on
    // the way through the effect.
    for (size_t i = 0; i < out.rgba.size(); ++i) worst = std::max(worst, std::abs(out.rgba[i] - picture_.rgba[i]));
    EXPECT_LE(worst, 1);
    Deinstantiate(inst);
}

TEST_F(Lifecycle, TwoInstancesShareOneProgramUntilTheLastIsGone) {
    const size_t before = ffglex::SharedProgramCount();
    FFInstanceID a = Instantiate();
    ASSERT_NE(a, nullptr);
    // The number of programs that one instance adds to the shared count; it can be more than one.
    const size_t perInstance = ffglex::SharedProgramCount() - before;
    EXPECT_GE(perInstance, 1u);
    FFInstanceID b = Instantiate();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ffglex::SharedProgramCount(), before + perInstance);  // b compiled nothing new
    // Snapshot while both instances are alive, so the checks at the end can show that no new name
    // remains after both are torn down.
    std::set<std::tuple<int, GLuint>> withBoth = LiveGLNames();

    Deinstantiate(a);
    EXPECT_EQ(ffglex::SharedProgramCount(), before + perInstance);
    EXPECT_EQ(Process(b), FF_SUCCESS);  // b's program is still valid
    Deinstantiate(b);
    EXPECT_EQ(ffglex::SharedProgramCount(), before);
    for (const auto& name : LiveGLNames()) EXPECT_TRUE(withBoth.count(name));
    int programs = 0;
    // Counts kind code 4 (programs); none may survive the second Deinstantiate.
    for (const auto& name : LiveGLNames()) programs += std::get<0>(name) == 4;
    EXPECT_EQ(programs, 0);
}

TEST_F(Lifecycle, FailingProgramRefusesInstantiationAndLeavesNothing) {
    // The body uses an undeclared name, so the fragment shader cannot compile.
    SetBody("void main()\n{\n    fragColor = vec4(undeclaredThing);\n}\n");
    const auto before = LiveGLNames();
    const size_t programs = ffglex::SharedProgramCount();
    // The compile log is printed to stdout, so it is captured here and searched below.
    testing::internal::CaptureStdout();
    FFInstanceID inst = Instantiate();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inst, nullptr);
    EXPECT_NE(printed.find("Fragment Shader error: "), std::string::npos) << printed;
    // The driver's place is named as the program, the file and its line.
    EXPECT_NE(printed.find("Fragment Shader error: effect program:\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("effect body:3"), std::string::npos) << printed;
    // A refused instantiation must leave the same set of live GL names as before and no extra
    // shared program.
    EXPECT_EQ(LiveGLNames(), before);
    EXPECT_EQ(ffglex::SharedProgramCount(), programs);

    // Two entry points: only the first is renamed, so the program has two mains.
    SetBody("void main()\n{\n    fragColor = vec4(1.0);\n}\nvoid main()\n{\n}\n");
    testing::internal::CaptureStdout();
    inst = Instantiate();
    // The log of this second failure is only captured to keep it out of the test output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(inst, nullptr);
    EXPECT_EQ(LiveGLNames(), before);
}

TEST_F(Lifecycle, BeatUniformsStartAt120And0) {
    // Red shows bpm / 240 and green shows phase, so 120 bpm reads as 0.5.
    SetBody("void main()\n{\n    fragColor = vec4(bpm / 240.0, phase, 0.0, 1.0);\n}\n");
    FFInstanceID inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    SetFloat(inst, ParamIndex("Render_Scale"), 1.0f);
    hostkit::Image out;
    ASSERT_EQ(Process(inst, &out), FF_SUCCESS);
    EXPECT_NEAR(Channel(out, 5, 5, 0), 0.5f, 1.0f / 255);
    EXPECT_NEAR(Channel(out, 5, 5, 1), 0.0f, 1.0f / 255);

    // 180 bpm gives 180 / 240 = 0.75 in red, and phase 0.25 gives 0.25 in green.
    SetBeatinfoStruct beat{180.0f, 0.25f};
    output_.Bind();
    EXPECT_EQ(CallPtr(FF_SET_BEATINFO, &beat, inst).UIntValue, FF_SUCCESS);
    ExpectCleanState("after beat info");
    ASSERT_EQ(Process(inst, &out), FF_SUCCESS);
    EXPECT_NEAR(Channel(out, 5, 5, 0), 0.75f, 1.0f / 255);
    EXPECT_NEAR(Channel(out, 5, 5, 1), 0.25f, 1.0f / 255);
    Deinstantiate(inst);
}

// At "50%" the effect is drawn at half size into the shared target (the
// body sees the render size as `resolution`) and stretched over the output.
TEST_F(Lifecycle, HalfScaleDrawsAtRenderSizeAndBlitsOverTheViewport) {
    // Red and green show the render size divided by 128, and blue shows i_uv.x.
    SetBody("void main()\n{\n    fragColor = vec4(resolution / 128.0, i_uv.x, 1.0);\n}\n");
    FFInstanceID inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    const FFUInt32 scale = ParamIndex("Render_Scale");
    hostkit::Image out;

    SetFloat(inst, scale, 1.0f);
    ASSERT_EQ(Process(inst, &out), FF_SUCCESS);
    // At full scale the render size is the 64 x 36 output, so red is 64 / 128 = 0.5 and green is
    // 36 / 128 = 0.28125.
    EXPECT_NEAR(Channel(out, 10, 10, 0), 64.0f / 128, 1.0f / 255);
    EXPECT_NEAR(Channel(out, 10, 10, 1), 36.0f / 128, 1.0f / 255);

    const size_t entries = fx::SharedTargetCount();
    // Half of 64 x 36 is 32 x 18, a size no target has yet, so one shared target entry is added.
    SetFloat(inst, scale, 3.0f);  // 50%: 32 x 18
    ASSERT_EQ(Process(inst, &out), FF_SUCCESS);
    EXPECT_EQ(fx::SharedTargetCount(), entries + 1);
    // Samples the edges and the middle of the 64 x 36 output; every pixel must show the render
    // size, 32 / 128 = 0.25 in red and 18 / 128 = 0.140625 in green.
    for (int x : {0, 31, 63})
        for (int y : {0, 17, 35}) {
            EXPECT_NEAR(Channel(out, x, y, 0), 32.0f / 128, 1.0f / 255) << x << "," << y;
            EXPECT_NEAR(Channel(out, x, y, 1), 18.0f / 128, 1.0f / 255) << x << "," << y;
            // Blue follows the output pixel's centre across the stretched image, for example x =
            // 63 gives 63.5 / 64, about 0.992. The wider tolerance allows for linear filtering
            // between the 32 render texels.
            EXPECT_NEAR(Channel(out, x, y, 2), (static_cast<float>(x) + 0.5f) / 64, 1.5f / 32) << x << "," << y;  // stretched, filtered
            EXPECT_NEAR(Channel(out, x, y, 3), 1.0f, 1.0f / 255);
        }
    Deinstantiate(inst);
    // The instance's reference to the 50% target goes with it, so the count is back to the
    // baseline.
    EXPECT_EQ(fx::SharedTargetCount(), entries);
}

TEST_F(Lifecycle, InstancesAtOneScaleShareOneTargetAndReleaseInOrder) {
    const FFUInt32 scale = ParamIndex("Render_Scale");
    const size_t entries = fx::SharedTargetCount();
    FFInstanceID a = Instantiate();
    FFInstanceID b = Instantiate();
    ASSERT_TRUE(a && b);
    // Both instances ask for the same 32 x 18 size, so they share a single entry.
    SetFloat(a, scale, 3.0f);
    SetFloat(b, scale, 3.0f);
    ASSERT_EQ(Process(a), FF_SUCCESS);
    ASSERT_EQ(Process(b), FF_SUCCESS);
    EXPECT_EQ(fx::SharedTargetCount(), entries + 1);

    SetFloat(b, scale, 2.0f);  // 75%: a second size, a second entry
    ASSERT_EQ(Process(b), FF_SUCCESS);
    EXPECT_EQ(fx::SharedTargetCount(), entries + 2);
    SetFloat(b, scale, 3.0f);  // back: the 75% entry goes, the 50% one is shared again
    ASSERT_EQ(Process(b), FF_SUCCESS);
    EXPECT_EQ(fx::SharedTargetCount(), entries + 1);

    Deinstantiate(a);
    EXPECT_EQ(fx::SharedTargetCount(), entries + 1);  // b still holds it
    ASSERT_EQ(Process(b), FF_SUCCESS);
    Deinstantiate(b);
    // Only after the last holder is gone does the 50% entry disappear.
    EXPECT_EQ(fx::SharedTargetCount(), entries);
}

TEST(SharedTargets, ReferenceCountsPerSizeAndContext) {
    std::string error;
    // The shared targets are GL objects, so this test needs the test GL context even though it
    // uses no instance.
    ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    const size_t entries = fx::SharedTargetCount();
    fx::SharedTargetHandle a = nullptr, b = nullptr, c = nullptr;
    ASSERT_TRUE(fx::AcquireSharedTarget(a, 960, 540));
    ASSERT_TRUE(fx::AcquireSharedTarget(b, 960, 540));
    // The same size returns the same entry with its reference count raised to 2.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->references, 2);
    ASSERT_TRUE(fx::AcquireSharedTarget(c, 48, 27));
    EXPECT_NE(c, a);
    EXPECT_EQ(fx::SharedTargetCount(), entries + 2);
    // A size change releases the old entry and takes a new one.
    ASSERT_TRUE(fx::AcquireSharedTarget(b, 1440, 810));
    // b gave up its reference to the 960 x 540 entry when it moved to 1440 x 810, so a is now the
    // only holder.
    EXPECT_EQ(a->references, 1);
    EXPECT_EQ(b->width, 1440);
    EXPECT_FALSE(fx::AcquireSharedTarget(c, 0, 10));
    // The failed acquire also let go of c's 48 x 27 entry; c is never released below, yet the
    // count still returns to the baseline.
    EXPECT_EQ(c, nullptr);
    fx::ReleaseSharedTarget(a);
    fx::ReleaseSharedTarget(b);
    fx::ReleaseSharedTarget(b);  // releasing an empty handle does nothing
    EXPECT_EQ(fx::SharedTargetCount(), entries);
}
