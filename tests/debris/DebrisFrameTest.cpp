// DebrisFrameTest.cpp - the debris frame of the framework, driven in-process
// as a host drives an effect (InitGL, SetTime, ProcessOpenGL into an RGBA8
// output): which frames run debris, what they leave in the output when they
// do not, the failure latch, the targets made once, the recorded size, the
// shared source target, and the GL state FFGL requires after every frame.
// The input is a disc with an alpha matte crossing the picture quickly, so
// the real field passes see a moving outline. Live program compiling (queued
// ahead of need, never waited for) is watched through a GL spy.
#include "CompileSpy.h"

#include <DebrisFrame.h>
#include <FXBase.h>
#include <GLStateCheck.h>
#include <HostGL.h>
#include <SharedTargets.h>
#include <TestGL.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 64, kH = 36;
constexpr double kFrame = 1.0 / 30.0;
constexpr float kSparks = 9.0f;  // Material option value: "None", "Auto", then the ten presets

class DebrisEffect : public FXBase {
public:
    DebrisEffect() {
        AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.0f, 1.0f}));
        SetMotionFieldOn(true);
        // Scope "Person", mask from the input's alpha; a plain copy of the input.
        SetupFramework("void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n", 0, 5, 0);
    }
    void Set(const char* name, float value) { GetParam(name)->SetValue(value); }
};

// A disc of radius 9 px at x = cx, opaque orange inside a soft alpha edge.
hostkit::Image Disc(float cx) {
    hostkit::Image image(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - 18.0f);
            const float a = std::fmin(std::fmax(10.0f - d, 0.0f), 1.0f);
            uint8_t* p = image.Pixel(x, y);
            p[0] = uint8_t(std::lround(230.0f * a));
            p[1] = uint8_t(std::lround(120.0f * a));
            p[2] = uint8_t(std::lround(40.0f * a));
            p[3] = uint8_t(std::lround(255.0f * a));
        }
    return image;
}

class DebrisFrames : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        ASSERT_TRUE(output.Create(kW, kH, &error)) << error;
    }
    void TearDown() override {
        for (auto& e : effects) e->DeInitGL();
        effects.clear();
        output.Release();
        input.Release();
        fx::SetDebrisCompileFailureForTests(false);
        fx::ResetDebrisProgramQueueForTests();
        EXPECT_EQ(testsupport::DescribeNonDefaultGLState(), "");
    }

    DebrisEffect& NewEffect(float material, float amount) {
        effects.emplace_back(new DebrisEffect());
        const FFGLViewportStruct vp{0, 0, FFUInt32(kW), FFUInt32(kH)};
        EXPECT_EQ(effects.back()->InitGL(&vp), FFResult(FF_SUCCESS));
        effects.back()->Set("Material", material);
        effects.back()->Set("Debris", amount);
        effects.back()->Set("Render_Scale", 1.0f);  // "Full"
        return *effects.back();
    }

    // Frame n of the moving disc (7 px a frame); the output read back. Every
    // frame ends with the GL state FFGL requires.
    hostkit::Image Frame(DebrisEffect& effect, int n) {
        std::string error;
        EXPECT_TRUE(input.Upload(Disc(8.0f + 7.0f * float(n % 7)), 0, 0, &error)) << error;
        GLint viewport[4];
        output.Viewport(viewport);
        hostkit::ResetFFGLState(output.Fbo(), viewport);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        effect.SetTime(kFrame * n);
        FFGLTextureStruct description = input.Describe();
        FFGLTextureStruct* textures[1] = {&description};
        ProcessOpenGLStruct gl{1, textures, output.Fbo()};
        const compilespy::Counts before = spy ? spy->Now() : compilespy::Counts();
        EXPECT_EQ(effect.ProcessOpenGL(&gl), FFResult(FF_SUCCESS));
        if (spy) inFrame = spy->Now() - before;
        for (const std::string& p : hostkit::CheckFFGLState(output.Fbo(), viewport))
            ADD_FAILURE() << "GL state after frame " << n << ": " << p;
        hostkit::Image out = output.ReadBack();
        hostkit::ResetFFGLState(0, viewport);
        return out;
    }

    // Pieces alive in the current state (life > 0).
    static int Alive(const DebrisEffect& effect) {
        const ffglex::FFGLFBO& s1 = effect.GetDebris().Targets().CurrentState(1);
        std::vector<float> texels(size_t(fx::kDebrisPieces) * 4);
        ffglex::ScopedFBOBinding bind(s1.GetGLID());
        glReadPixels(0, 0, fx::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
        int alive = 0;
        for (int i = 0; i < fx::kDebrisPieces; ++i) alive += texels[size_t(i) * 4] > 0.0f ? 1 : 0;
        return alive;
    }

    hostkit::OutputTarget output;
    hostkit::InputTexture input;
    std::vector<std::unique_ptr<DebrisEffect>> effects;
    // When set, what the last frame's ProcessOpenGL did.
    std::unique_ptr<compilespy::CompileSpy> spy;
    compilespy::Counts inFrame;
};

TEST_F(DebrisFrames, NoneOrDebrisZeroDrawsThePlainEffect) {
    // Three instances on the same frames: "None", "Sparks" at Debris 0 and
    // "Sparks" at 0.001 draw the same pictures, byte for byte, and none of
    // them compiles a debris program or makes a debris target.
    DebrisEffect& none = NewEffect(0.0f, 1.0f);
    DebrisEffect& zero = NewEffect(kSparks, 0.0f);
    DebrisEffect& tiny = NewEffect(kSparks, 0.001f);
    const size_t sharedBefore = fx::SharedTargetCount();
    for (int n = 0; n < 3; ++n) {
        const hostkit::Image a = Frame(none, n);
        EXPECT_EQ(Frame(zero, n).rgba, a.rgba) << n;
        EXPECT_EQ(Frame(tiny, n).rgba, a.rgba) << n;
    }
    for (DebrisEffect* e : {&none, &zero, &tiny}) {
        EXPECT_FALSE(e->DrewDebris());
        EXPECT_FALSE(e->GetDebris().ProgramsReady());
        EXPECT_FALSE(e->GetDebris().Targets().Ready());
        EXPECT_EQ(e->GetDebris().FrameCounter(), 0);
    }
    EXPECT_EQ(fx::SharedTargetCount(), sharedBefore);
}

TEST_F(DebrisFrames, DebrisFramesAdvanceThePiecesAndCompositeTheOutput) {
    DebrisEffect& plain = NewEffect(0.0f, 1.0f);
    DebrisEffect& sparks = NewEffect(kSparks, 1.0f);
    int differing = 0;
    for (int n = 0; n < 6; ++n) {
        const hostkit::Image a = Frame(plain, n);
        const hostkit::Image b = Frame(sparks, n);
        EXPECT_TRUE(sparks.DrewDebris());
        EXPECT_FALSE(sparks.DrewScaled());
        differing += a.rgba != b.rgba ? 1 : 0;
        for (size_t i = 0; i < b.rgba.size(); i += 4)  // premultiplied: rgb <= a
            ASSERT_LE(std::max({b.rgba[i], b.rgba[i + 1], b.rgba[i + 2]}), b.rgba[i + 3]) << i / 4;
    }
    const fx::DebrisFrame& debris = sparks.GetDebris();
    EXPECT_EQ(debris.FrameCounter(), 6);
    EXPECT_NEAR(debris.Ptime(), 1.0f / 60.0f + 5.0f / 30.0f, 1e-5f);  // the first interval is 1/60 s
    EXPECT_EQ(debris.RecordedSize(), (fx::Size2{kW, kH}));
    EXPECT_GT(Alive(sparks), 0) << "the moving disc threw no pieces";
    EXPECT_GT(differing, 0) << "the pieces never showed";
}

TEST_F(DebrisFrames, FailingProgramsDrawWithoutDebrisUntilClean) {
    DebrisEffect& plain = NewEffect(0.0f, 1.0f);
    DebrisEffect& broken = NewEffect(kSparks, 1.0f);
    fx::SetDebrisCompileFailureForTests(true);
    EXPECT_EQ(Frame(broken, 0).rgba, Frame(plain, 0).rgba);
    EXPECT_FALSE(broken.DrewDebris());
    EXPECT_TRUE(broken.GetDebris().Failed());
    // The driver would compile them now, but the latch holds until Clean.
    fx::SetDebrisCompileFailureForTests(false);
    EXPECT_EQ(Frame(broken, 1).rgba, Frame(plain, 1).rgba);
    EXPECT_FALSE(broken.DrewDebris());
    EXPECT_FALSE(broken.GetDebris().ProgramsReady());

    ASSERT_EQ(broken.DeInitGL(), FFResult(FF_SUCCESS));  // Clean
    EXPECT_FALSE(broken.GetDebris().Failed());
    const FFGLViewportStruct vp{0, 0, FFUInt32(kW), FFUInt32(kH)};
    ASSERT_EQ(broken.InitGL(&vp), FFResult(FF_SUCCESS));
    Frame(broken, 2);
    EXPECT_TRUE(broken.DrewDebris());
    EXPECT_TRUE(broken.GetDebris().ProgramsReady());
}

TEST_F(DebrisFrames, TargetsAreMadeOnceAndASizeChangeOnlyRecordsIt) {
    DebrisEffect& e = NewEffect(kSparks, 1.0f);
    for (int n = 0; n < 4; ++n) Frame(e, n);
    const fx::DebrisTargets& t = e.GetDebris().Targets();
    ASSERT_TRUE(t.Ready());
    std::vector<GLuint> names;
    for (const auto& side : t.state)
        for (const ffglex::FFGLFBO& s : side) names.push_back(s.GetTextureID());
    names.push_back(t.atlas[0].GetTextureID());
    names.push_back(t.atlas[1].GetTextureID());
    const int alive = Alive(e);

    // "50%": the render size halves; the effect is drawn at 32 x 18 into the
    // debris source target and no blit pass runs.
    e.Set("Render_Scale", 3.0f);
    Frame(e, 4);
    EXPECT_TRUE(e.DrewDebris());
    EXPECT_FALSE(e.DrewScaled());
    EXPECT_EQ(e.GetDebris().RecordedSize(), (fx::Size2{kW / 2, kH / 2}));
    // A frame without debris leaves the pieces where they are.
    e.Set("Material", 0.0f);
    const int counter = e.GetDebris().FrameCounter();
    Frame(e, 5);
    EXPECT_FALSE(e.DrewDebris());
    EXPECT_EQ(e.GetDebris().FrameCounter(), counter);
    e.Set("Material", kSparks);
    Frame(e, 6);

    std::vector<GLuint> after;
    for (const auto& side : t.state)
        for (const ffglex::FFGLFBO& s : side) after.push_back(s.GetTextureID());
    after.push_back(t.atlas[0].GetTextureID());
    after.push_back(t.atlas[1].GetTextureID());
    EXPECT_EQ(after, names);
    EXPECT_GT(alive + Alive(e), 0);
    EXPECT_EQ(e.GetDebris().FrameCounter(), counter + 1);
}

TEST_F(DebrisFrames, SourceTargetIsSharedPerSizeAndApartFromTheScaledOne) {
    // Two debris instances at one size share one source target; a scaled
    // target of the same size in the same context is a different entry.
    DebrisEffect& a = NewEffect(kSparks, 1.0f);
    DebrisEffect& b = NewEffect(kSparks, 1.0f);
    const size_t before = fx::SharedTargetCount();
    Frame(a, 0);
    Frame(b, 0);
    EXPECT_EQ(fx::SharedTargetCount(), before + 1);
    fx::SharedTargetHandle scaled = nullptr;
    ASSERT_TRUE(fx::AcquireSharedTarget(scaled, kW, kH));
    EXPECT_EQ(fx::SharedTargetCount(), before + 2);
    EXPECT_NE(scaled->target.GetTextureID(), a.GetDebris().SourceTexture());
    EXPECT_EQ(a.GetDebris().SourceTexture(), b.GetDebris().SourceTexture());
    fx::ReleaseSharedTarget(scaled);
    a.DeInitGL();
    EXPECT_EQ(fx::SharedTargetCount(), before + 1);  // b still holds it
    b.DeInitGL();
    EXPECT_EQ(fx::SharedTargetCount(), before);
    effects.clear();
}

// ---- live compiling: programs queued ahead of need, never waited for

// Every option value of Material: "Auto" and the ten presets.
constexpr float kMaterials[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

struct QueueCase {
    bool parallel;  // the driver counts as compiling in the background
    int latency;    // completion questions answered "not yet" per program
};
// Test names show this (not the struct's bytes).
void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << (c.parallel ? "background, latency " : "spread, latency ") << c.latency;
}

class DebrisLiveCompiles : public DebrisFrames, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(DebrisLiveCompiles, ProgramsStartedAheadMakeEveryMaterialSwitchCompileNothing) {
    const QueueCase c = GetParam();
    fx::SetDebrisProgramQueueForTests(fx::ProgramQueue::Mode::Ahead, c.parallel);
    DebrisEffect& e = NewEffect(0.0f, 1.0f);  // "None": nothing wants debris yet
    spy = std::make_unique<compilespy::CompileSpy>(c.latency);
    int frames = 0;
    for (; frames < 200; ++frames) {
        Frame(e, frames);
        // Spread: one program started per frame; waited for only where the
        // driver cannot compile in the background.
        EXPECT_LE(inFrame.links, 1) << frames;
        EXPECT_EQ(inFrame.statusWaits, c.parallel ? 0 : inFrame.links) << frames;
        EXPECT_EQ(inFrame.otherWaits, 0) << frames;
        if (frames > 0 && e.GetDebris().ProgramsOutstanding() == 0) break;
    }
    ASSERT_EQ(e.GetDebris().ProgramsOutstanding(), 0u) << "the queue did not run dry in " << frames << " frames";
    EXPECT_TRUE(e.GetDebris().ProgramsReady());

    // Every material, and the picture at half size (filtered instead of
    // read texel by texel): debris in that very frame, with no compile.
    int n = frames + 1;
    for (float material : kMaterials) {
        e.Set("Material", material);
        Frame(e, n++);
        EXPECT_TRUE(e.DrewDebris()) << material;
        EXPECT_EQ(inFrame.compiles + inFrame.links + inFrame.statusWaits + inFrame.otherWaits, 0) << material;
    }
    e.Set("Render_Scale", 3.0f);  // "50%"
    Frame(e, n++);
    EXPECT_TRUE(e.DrewDebris());
    EXPECT_EQ(inFrame.compiles + inFrame.links + inFrame.statusWaits + inFrame.otherWaits, 0);
    // The person matte's program was made at Init: choosing the matte
    // compiles nothing either.
    e.Set("Mask_Source", 2.0f);  // "Person Matte"
    Frame(e, n++);
    EXPECT_EQ(inFrame.compiles + inFrame.links + inFrame.statusWaits + inFrame.otherWaits, 0);
}

TEST_P(DebrisLiveCompiles, ADebrisFrameWhoseProgramsAreNotReadyDrawsThePlainEffectAndNeverWaits) {
    const QueueCase c = GetParam();
    fx::SetDebrisProgramQueueForTests(fx::ProgramQueue::Mode::Ahead, c.parallel);
    DebrisEffect& plain = NewEffect(0.0f, 1.0f);
    DebrisEffect& sparks = NewEffect(kSparks, 1.0f);
    // The background compiles never finish: no frame may wait for one.
    spy = std::make_unique<compilespy::CompileSpy>(c.parallel ? -1 : 0);
    for (int n = 0; n < 3; ++n) {
        const hostkit::Image a = Frame(plain, n);
        EXPECT_EQ(Frame(sparks, n).rgba, a.rgba) << n;
        EXPECT_FALSE(sparks.DrewDebris()) << n;
        EXPECT_EQ(inFrame.statusWaits, c.parallel ? 0 : inFrame.links) << n;
        EXPECT_LE(inFrame.links, c.parallel ? 8 : 1) << n;
        EXPECT_EQ(inFrame.otherWaits, 0) << n;
    }
    EXPECT_FALSE(sparks.GetDebris().Failed());
    // The driver catches up: debris shows once the programs the frame needs
    // are in, without a wait.
    spy->SetLatency(0);
    int n = 3;
    for (; n < 40 && !sparks.DrewDebris(); ++n) {
        Frame(sparks, n);
        EXPECT_EQ(inFrame.statusWaits, c.parallel ? 0 : inFrame.links) << n;
    }
    EXPECT_TRUE(sparks.DrewDebris());
    // Without background compiles the programs it wanted went first: the
    // simulation, four shared ones and the material's three.
    if (!c.parallel) {
        EXPECT_LE(n, 8 + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Queue, DebrisLiveCompiles,
                         ::testing::Values(QueueCase{false, 0}, QueueCase{true, 2}),
                         [](const ::testing::TestParamInfo<QueueCase>& param) {
                             return std::string(param.param.parallel ? "Background" : "SpreadOverFrames");
                         });

}  // namespace
