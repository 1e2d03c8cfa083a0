// PipelineFixture.h - drives an FXBase effect in-process as a host would
// (InitGL, SetTime, ProcessOpenGL into a float framebuffer of its own) and
// captures, during the main pass, the textures the framework bound for the
// effect, each read on the unit its sampler (inputTexture, maskField,
// motionField, physField, inertiaField) points at, plus the fxInertiaPre and
// time uniforms. So the tests see the real fields the real passes made,
// exactly as the effect reads them.
#pragma once

#include "FieldGpu.h"

#include <FXBase.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fieldtest {

using testsupport::FloatImage;

struct Capture {
    GLuint inputId = 0;
    FloatImage input, mask, motion, phys, inertia;  // inertia empty when nothing was bound for it
    float inertiaPre = -1.0f;
    float time = 0.0f;
};

// A minimal effect on the framework. Its body samples the input at i_uv (so
// the generic inertia shift shows in the output); tests may pass their own.
// Registers the effect-side parameters the fields read (Motion_Sens,
// Motion_Decay) and Probe_Out for bodies that switch what they write.
class ProbeEffect : public FXBase {
public:
    static const char* const kPassThroughBody;
    // maskDefault 0: Scope "Person", Mask_Source "Alpha (ZubAlpha)".
    explicit ProbeEffect(const std::string& body = kPassThroughBody, int maskDefault = 0);

    void Set(const char* name, float value);
    Capture last;  // the textures and uniforms of the last main pass

protected:
    void SetEffectUniforms(fx::FrameContext& frame) override;
};

// One host: a float output framebuffer with a viewport, and an RGBA8 input
// texture that the test can replace frame by frame.
class Host {
public:
    Host() = default;
    ~Host() { Release(); }
    bool Create(int viewportW, int viewportH, const FloatImage& picture, int hardwareW, int hardwareH);
    void Release();
    // SetTime(seconds) and one ProcessOpenGL; checks the FFGL exit state.
    FFResult Frame(ProbeEffect& effect, double seconds);
    void SetPicture(const FloatImage& picture) { input.Update(picture); }
    FloatImage ReadOutput() const { return fieldgpu::Read(output); }

    fieldgpu::HostTexture input;
    ffglex::FFGLFBO output;
    GLint viewport[4] = {0, 0, 0, 0};
    // The texture description handed over; tests may lie in it.
    FFGLTextureStruct description{0, 0, 0, 0, 0};
    std::vector<std::string> stateProblems;  // FFGL exit-state violations seen
};

// Tests on one small host (32 x 18, a flat picture) whose GL state is
// checked after every frame; `frames` counts the frames drawn.
class SmallHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        ASSERT_TRUE(host.Create(32, 18, FloatImage::Filled(32, 18, 0.2f, 0.4f, 0.6f, 1.0f), 32, 18));
    }
    void TearDown() override {
        for (const std::string& p : host.stateProblems) ADD_FAILURE() << "GL state after a frame: " << p;
    }
    Host host;
    int frames = 0;
};

}  // namespace fieldtest
