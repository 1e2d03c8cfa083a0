// ProgramVariantsTest.cpp - the main pass's program variants and unit table:
// variant sources, the cache that never compiles on the render thread
// without background compiling, FXBase choosing one per frame with the
// quick-start uniforms going to the program it draws with, and the table of
// texture units bound in order and restored once.
#include "PipelineFixture.h"

#include <FFGLQuickstart.h>
#include <ProgramVariants.h>
#include <QuickstartShaders.h>
#include <UnitTable.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using fieldtest::Host;
using fieldtest::ProbeEffect;
using testsupport::FloatImage;

TEST(ProgramVariantSource, OffSwitchesAreDefinedZeroRightAfterTheVersionLine) {
    const std::vector<std::string> defines = {"FX_USE_A", "FX_USE_B", "FX_USE_C"};
    ffglex::ShaderSource full;
    full.Add("out vec4 fragColor;\n");
    ffglex::ShaderSource withDefine = full;
    withDefine.Define("FX_BRAND", "1");
    const std::string fullText = "#version 410 core\nout vec4 fragColor;\n";
    struct Case {
        uint32_t off;
        ffglex::ShaderSource source;
        std::string expected;
    };
    const Case cases[] = {
        {0, full, fullText},
        {1u | 4u, full, "#version 410 core\n#define FX_USE_A 0\n#define FX_USE_C 0\nout vec4 fragColor;\n"},
        {2u, full, "#version 410 core\n#define FX_USE_B 0\nout vec4 fragColor;\n"},
        {8u, full, fullText},  // a bit with no switch
        {2u, withDefine, "#version 410 core\n#define FX_BRAND 1\n#define FX_USE_B 0\nout vec4 fragColor;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(fx::VariantSource(c.source, defines, c.off), c.expected) << c.off;
}

// A variant of switch A draws black; switch B's variant does not compile.
const char* const kSwitchedText = R"GLSL(
#ifndef FX_USE_A
#define FX_USE_A 1
#endif
#ifndef FX_USE_B
#define FX_USE_B 1
#endif
out vec4 fragColor;
#if FX_USE_A
uniform float onlyInFull;
#else
uniform float onlyInVariant;
#endif
#if !FX_USE_B
this is no GLSL
#endif
void main() {
#if FX_USE_A
    fragColor = vec4(onlyInFull);
#else
    fragColor = vec4(onlyInVariant);
#endif
}
)GLSL";

class ProgramVariantCache : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        programsBefore = ffglex::SharedProgramCount();
    }
    void TearDown() override {
        variants.Release();
        EXPECT_EQ(variants.Count(), 0u);
        EXPECT_EQ(ffglex::SharedProgramCount(), programsBefore);
    }
    fx::ProgramVariants variants;
    size_t programsBefore = 0;
};

TEST_F(ProgramVariantCache, WithoutBackgroundCompilingOnlyPreparedVariantsAreUsed) {
    variants.Setup(ffglqs::kEffectVertexShader, ffglex::ShaderSource().Add(kSwitchedText), {"FX_USE_A", "FX_USE_B"}, false);
    EXPECT_EQ(variants.Select(0), nullptr) << "nothing off: the full program";
    EXPECT_EQ(variants.Select(1), nullptr) << "not prepared: the full program, nothing compiled";
    EXPECT_EQ(variants.Count(), 0u);

    variants.Prepare(1);
    ffglex::FFGLShader* a = variants.Select(1);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a->Location("onlyInVariant"), 0);
    EXPECT_LT(a->Location("onlyInFull"), 0);

    // A variant that fails keeps the full program in use and is not retried.
    variants.Prepare(2);
    EXPECT_EQ(variants.Select(2), nullptr);
    EXPECT_EQ(variants.Select(2), nullptr);
    EXPECT_EQ(variants.Count(), 2u);
    EXPECT_EQ(variants.Select(1), a);
}

TEST_F(ProgramVariantCache, BackgroundCompilingStartsVariantsWantedForAWhileAndKeepsAFew) {
    variants.Setup(ffglqs::kEffectVertexShader, ffglex::ShaderSource().Add(kSwitchedText), {"FX_USE_A", "FX_USE_B", "FX_USE_C", "FX_USE_D"},
                   true);
    // A switch that flickers from frame to frame starts nothing.
    for (int frame = 0; frame < 40; ++frame) EXPECT_EQ(variants.Select(frame % 2 ? 4u : 1u), nullptr);
    EXPECT_EQ(variants.Count(), 0u);

    // Wanted frame after frame: started, the full program drawing meanwhile.
    ffglex::FFGLShader* a = nullptr;
    int frames = 0;
    for (; frames < 100 && !a; ++frames) a = variants.Select(1);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(frames, fx::ProgramVariants::kSettleFrames);
    EXPECT_GE(a->Location("onlyInVariant"), 0);

    // Variants of switches the text does not use (C, D) compile too; the
    // cache stays at its capacity and the one in use survives.
    for (const uint32_t off : {4u, 5u, 8u, 9u, 12u, 13u}) {
        for (int frame = 0; frame < 100 && !variants.Select(off); ++frame) {
        }
        EXPECT_EQ(variants.Select(1), a);
    }
    EXPECT_EQ(variants.Count(), fx::ProgramVariants::kCapacity);
}

// A frame drawn in two parts wants two variants at once: each is counted as
// wanted in that frame, so both settle and start; without background
// compiling only prepared ones are used, and never compiled on the way.
TEST_F(ProgramVariantCache, APairOfVariantsPerFrameSettlesAndStartsBoth) {
    variants.Setup(ffglqs::kEffectVertexShader, ffglex::ShaderSource().Add(kSwitchedText), {"FX_USE_A", "FX_USE_B", "FX_USE_C", "FX_USE_D"},
                   true);
    ffglex::FFGLShader* a = nullptr;
    ffglex::FFGLShader* b = nullptr;
    int frames = 0;
    for (; frames < 100 && !(a && b); ++frames) variants.SelectPair(4u, 5u, &a, &b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(frames, fx::ProgramVariants::kSettleFrames);
    EXPECT_NE(a, b);
    EXPECT_GE(b->Location("onlyInVariant"), 0);
    EXPECT_EQ(variants.Count(), 2u);

    fx::ProgramVariants serial;
    serial.Setup(ffglqs::kEffectVertexShader, ffglex::ShaderSource().Add(kSwitchedText), {"FX_USE_A", "FX_USE_B", "FX_USE_C"}, false);
    serial.Prepare(4u);
    serial.Prepare(5u);
    serial.SelectPair(4u, 5u, &a, &b);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    for (int i = 0; i < 20; ++i) serial.SelectPair(4u, 1u, &a, &b);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr) << "not prepared: not compiled on the render thread";
    EXPECT_EQ(serial.Count(), 2u);
    serial.Release();
}

// A probe whose body tints red by Probe_Out, behind a switch of its own.
const char* const kProbeBody = R"GLSL(
#ifndef FX_USE_PROBE
#define FX_USE_PROBE 1
#endif
void main()
{
    vec4 c = texture(inputTexture, i_uv);
#if FX_USE_PROBE
    if (Probe_Out > 0.0) c.r = 0.1 * Probe_Out;
#endif
    fragColor = c;
}
)GLSL";

class SwitchProbe : public ProbeEffect {
public:
    SwitchProbe() : ProbeEffect(kProbeBody, 2) { AddParamSwitch("FX_USE_PROBE", "Probe_Out", 0.0f); }
};

class FrameVariants : public fieldtest::SmallHostTest {
protected:
    // One frame; every output pixel must be (red, 0.4, 0.6, 1).
    void FrameShows(SwitchProbe& effect, float red, const std::string& what) {
        ASSERT_EQ(host.Frame(effect, 0.1 * ++frames), FFResult(FF_SUCCESS)) << what;
        const FloatImage out = host.ReadOutput();
        const float expected[4] = {red, 0.4f, 0.6f, 1.0f};
        for (int y = 0; y < out.height; y += 5)
            for (int x = 0; x < out.width; x += 5)
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(out.At(x, y)[c], expected[c], 1.0f / 255.0f + 1e-3f)
                        << what << " at " << x << "," << y << " channel " << c;
    }
};

TEST_F(FrameVariants, EachFrameDrawsTheVariantOfItsParametersWithItsOwnUniforms) {
    const size_t programsBefore = ffglex::SharedProgramCount();
    SwitchProbe effect;
    effect.Set("Inertia", 0.0f);
    const FFGLViewportStruct vp{0, 0, 32, 18};
    ASSERT_EQ(effect.InitGL(&vp), FFResult(FF_SUCCESS));
    EXPECT_GE(effect.Variants().Count(), 1u) << "the variant of the parameters at Init is made there";

    FrameShows(effect, 0.2f, "Probe_Out 0");
    EXPECT_TRUE(effect.DrawsVariant());
    const GLuint quiet = effect.EffectShader().GetGLID();

    // Switched on: whichever program draws, it has this frame's value.
    effect.Set("Probe_Out", 5.0f);
    for (int i = 0; i < 3; ++i) FrameShows(effect, 0.5f, "Probe_Out 5");
    effect.Set("Probe_Out", 7.0f);
    FrameShows(effect, 0.7f, "Probe_Out 7");
    EXPECT_NE(effect.EffectShader().GetGLID(), quiet);

    // Back off: the kept variant again, at once.
    effect.Set("Probe_Out", 0.0f);
    FrameShows(effect, 0.2f, "Probe_Out 0 again");
    EXPECT_EQ(effect.EffectShader().GetGLID(), quiet);

    effect.DeInitGL();
    EXPECT_EQ(effect.Variants().Count(), 0u);
    EXPECT_EQ(ffglex::SharedProgramCount(), programsBefore);
}

TEST_F(FrameVariants, FullProgramSwitchKeepsEveryFrameOnTheFullProgram) {
    setenv("FX_FULL_PROGRAM", "1", 1);
    SwitchProbe effect;
    const FFGLViewportStruct vp{0, 0, 32, 18};
    const FFResult init = effect.InitGL(&vp);
    unsetenv("FX_FULL_PROGRAM");
    ASSERT_EQ(init, FFResult(FF_SUCCESS));
    FrameShows(effect, 0.2f, "Probe_Out 0");
    EXPECT_FALSE(effect.DrawsVariant());
    EXPECT_EQ(effect.Variants().Count(), 0u);
    effect.DeInitGL();
}

}  // namespace

namespace {

GLint BoundOn(GLuint unit) {
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(static_cast<GLenum>(active));
    return bound;
}

}  // namespace

// A pass's unit table: bound in the order given, and one restore that
// unbinds every unit it names (a restore-only one too) and leaves unit 0 active.
TEST(MainPassUnits, BindInOrderAndRestoreEverythingOnce) {
    // Units spread as a pass with a hook's own unit might use them.
    constexpr GLuint kUnitInput = 0, kUnitMotion = 3, kUnitPhysics = 5, kUnitEffect = 6, kUnitInertia = 15;
    std::string error;
    ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
    GLuint textures[3] = {0, 0, 0};
    glGenTextures(3, textures);
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);  // makes them 2D textures
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    fx::UnitTable units;
    units.Add(kUnitInput, textures[0]);
    units.Add(kUnitPhysics, textures[1]);
    units.AddRestoreOnly(kUnitEffect);
    units.Add(kUnitInertia, textures[2]);
    units.Bind();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0 + kUnitInertia)) << "the last one bound";
    EXPECT_EQ(BoundOn(kUnitInput), GLint(textures[0]));
    EXPECT_EQ(BoundOn(kUnitPhysics), GLint(textures[1]));
    EXPECT_EQ(BoundOn(kUnitInertia), GLint(textures[2]));
    EXPECT_EQ(BoundOn(kUnitEffect), 0) << "restore-only: nothing bound";

    // A hook binds the effect's unit and leaves another unit active.
    glActiveTexture(GL_TEXTURE0 + kUnitEffect);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glActiveTexture(GL_TEXTURE1);

    units.Restore();
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0));
    for (GLuint unit : {kUnitInput, kUnitPhysics, kUnitEffect, kUnitInertia})
        EXPECT_EQ(BoundOn(unit), 0) << "unit " << unit;

    // A table without unit 0 still ends on unit 0.
    fx::UnitTable high;
    high.Add(kUnitMotion, textures[0]);
    high.Bind();
    high.Restore();
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0));
    EXPECT_EQ(BoundOn(kUnitMotion), 0);
    glDeleteTextures(3, textures);
}
