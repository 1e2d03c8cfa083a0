// PassRunTest.cpp - the pass runner on llvmpipe: inputs take units in call
// order and a sampler named again keeps its unit, a second program sees every
// input on its unit, shared samplers bind a texture once per scope, what the
// draw writes is the weighted sum of the bound
// textures (checked against the same sum on the CPU), the state around the
// pass is back afterwards, an area of a target is all a pass draws, and a
// pass that cannot run touches nothing.
#include "FieldGpu.h"

#include <FrameworkShaders.h>
#include <PassRun.h>
#include <ShaderSource.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace {

using testsupport::FloatImage;

// Three samplers read at the texel centre, weighted 1, 10 and 100, so the
// written value tells which texture each sampler read.
const char* const kWeightedSum = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D a;
uniform sampler2D b;
uniform sampler2D c;
uniform float scale;
void main() { fragColor = scale * (texture(a, uv) + 10.0 * texture(b, uv) + 100.0 * texture(c, uv)); }
)GLSL";

// The same samplers declared in another order (another program layout).
const char* const kWeightedSumReordered = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D c;
uniform sampler2D a;
uniform sampler2D b;
void main() { fragColor = texture(a, uv) + 10.0 * texture(b, uv) + 100.0 * texture(c, uv); }
)GLSL";

GLint UniformInt(GLuint program, const char* name) {
    GLint value = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name), &value);
    return value;
}

GLint BoundOn(GLint unit) {
    GLint previous = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GLenum(previous));
    return bound;
}

class PassRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        const std::string vertex = ffglex::SourceText(fx::glsl::support_vert);
        ASSERT_TRUE(sum.Compile(vertex, kWeightedSum));
        ASSERT_TRUE(reordered.Compile(vertex, kWeightedSumReordered));
        ASSERT_TRUE(quad.Create());
        for (int i = 0; i < 4; ++i) {
            const float v = 0.1f * static_cast<float>(i + 1);  // 0.1, 0.2, 0.3, 0.4
            ASSERT_TRUE(textures[i].Create(FloatImage::Filled(2, 2, v, v, v, v), GL_NEAREST));
        }
        ASSERT_TRUE(out.Create(2, 2, GL_RGBA32F));
        ASSERT_TRUE(other.Create(4, 4, GL_RGBA32F));
        ASSERT_TRUE(host.Create(8, 8, GL_RGBA8));
        // A host-like state: its own framebuffer and an odd viewport.
        glBindFramebuffer(GL_FRAMEBUFFER, host.GetGLID());
        glViewport(1, 2, 5, 6);
    }
    void TearDown() override {
        sum.Release();
        reordered.Release();
        quad.Release();
        for (auto& t : textures) t.Release();
        out.Release();
        other.Release();
        host.Release();
        two.Release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(fieldgpu::StateProblems(), "");
    }
    // The host's framebuffer and viewport are back, nothing else is left.
    void ExpectHostState() {
        GLint viewport[4] = {0, 0, 0, 0}, draw = 0, read = 0;
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
                  (std::array<GLint, 4>{1, 2, 5, 6}));
        EXPECT_EQ(GLuint(draw), host.GetGLID());
        EXPECT_EQ(GLuint(read), host.GetGLID());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(fieldgpu::StateProblems(), "");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glBindFramebuffer(GL_FRAMEBUFFER, host.GetGLID());
    }

    ffglex::FFGLShader sum, reordered;
    ffglex::FFGLScreenQuad quad;
    testsupport::FloatTexture textures[4];
    ffglex::FFGLFBO out, other, host;
    fx::TwoTargetFramebuffer two;
};

TEST_F(PassRun, InputsTakeUnitsInCallOrderAndTheDrawReadsThem) {
    {
        fx::Pass pass(sum, fx::PassTarget::Of(out));
        ASSERT_TRUE(pass.Ready());
        pass.Input("c", textures[0].Id()).Input("a", textures[1].Id()).Input("b", textures[2].Id());
        // A sampler named again keeps its unit and reads the new texture.
        pass.Input("c", textures[3].Id());
        pass.Set("scale", 0.5f);
        EXPECT_EQ(pass.InputUnit("c"), 0);
        EXPECT_EQ(pass.InputUnit("a"), 1);
        EXPECT_EQ(pass.InputUnit("b"), 2);
        EXPECT_EQ(pass.InputUnit("scale"), -1);
        for (const char* s : {"a", "b", "c"}) {
            EXPECT_EQ(UniformInt(sum.GetGLID(), s), pass.InputUnit(s)) << s;
        }
        EXPECT_EQ(GLuint(BoundOn(0)), textures[3].Id());
        EXPECT_EQ(GLuint(BoundOn(1)), textures[1].Id());
        EXPECT_EQ(GLuint(BoundOn(2)), textures[2].Id());
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 2);
        EXPECT_EQ(viewport[3], 2);
        pass.Draw(quad);
    }
    ExpectHostState();
    // a = 0.2, b = 0.3, c = 0.4, times 0.5.
    const float expected = 0.5f * (0.2f + 10.0f * 0.3f + 100.0f * 0.4f);
    const FloatImage written = fieldgpu::Read(out);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_NEAR(written.At(x, y)[0], expected, 1e-4f) << x << "," << y;
}

TEST_F(PassRun, AnotherProgramSeesEveryInputOnItsUnit) {
    {
        fx::Pass pass(sum, fx::PassTarget::Of(out));
        pass.Input("a", textures[0].Id()).Input("b", textures[1].Id()).Input("c", textures[2].Id());
        pass.UseProgram(reordered);
        EXPECT_EQ(&pass.Program(), &reordered);
        GLint inUse = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
        EXPECT_EQ(GLuint(inUse), reordered.GetGLID());
        for (const char* s : {"a", "b", "c"}) {
            EXPECT_EQ(UniformInt(reordered.GetGLID(), s), pass.InputUnit(s)) << s;
        }
        pass.Draw(quad);
    }
    ExpectHostState();
    const float expected = 0.1f + 10.0f * 0.2f + 100.0f * 0.3f;
    EXPECT_NEAR(fieldgpu::Read(out).At(1, 1)[0], expected, 1e-4f);
}

// Draws that read the same textures in one scope bind each texture once;
// a unit rebound to another texture is found under that texture afterwards.
TEST_F(PassRun, SharedSamplersBindEachTextureOnceInAScope) {
    {
        fx::ScopedUnits units;
        ffglex::ScopedFBOBinding fbo(out.GetGLID());
        ffglex::ScopedViewport viewport(0, 0, 2, 2);
        ffglex::ScopedShaderBinding first(sum.GetGLID());
        const GLuint a = units.SharedSampler(sum, "a", textures[0].Id());
        const GLuint b = units.SharedSampler(sum, "b", textures[1].Id());
        EXPECT_EQ(units.SharedSampler(sum, "c", textures[0].Id()), a) << "the same texture, the same unit";
        EXPECT_NE(a, b);
        sum.Set("scale", 1.0f);
        quad.Draw();
        EXPECT_NEAR(fieldgpu::Read(out).At(0, 0)[0], 0.1f + 10.0f * 0.2f + 100.0f * 0.1f, 1e-4f);

        // The next program finds both textures where they are, and a third
        // texture takes the next unit.
        ffglex::ScopedFBOBinding fbo2(other.GetGLID());
        ffglex::ScopedViewport viewport2(0, 0, 4, 4);
        ffglex::ScopedShaderBinding second(reordered.GetGLID());
        EXPECT_EQ(units.SharedSampler(reordered, "a", textures[1].Id()), b);
        EXPECT_EQ(units.SharedSampler(reordered, "b", textures[0].Id()), a);
        const GLuint c = units.SharedSampler(reordered, "c", textures[2].Id());
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        quad.Draw();
        EXPECT_NEAR(fieldgpu::Read(other).At(1, 1)[0], 0.2f + 10.0f * 0.1f + 100.0f * 0.3f, 1e-4f);

        // Rebound: the unit now holds texture 3, and texture 0 is bound anew.
        units.Rebind(a, textures[3].Id());
        EXPECT_EQ(units.SharedSampler(reordered, "c", textures[3].Id()), a);
        const GLuint again = units.SharedSampler(reordered, "b", textures[0].Id());
        EXPECT_NE(again, a);
        EXPECT_EQ(GLuint(BoundOn(GLint(again))), textures[0].Id());
        quad.Draw();
        EXPECT_NEAR(fieldgpu::Read(other).At(1, 1)[0], 0.2f + 10.0f * 0.1f + 100.0f * 0.4f, 1e-4f);
    }
    ExpectHostState();
}

// An area of a target: only its texels are drawn, the rest keeps its content.
TEST_F(PassRun, AnAreaDrawsOnlyItsPartOfTheTarget) {
    fieldgpu::Upload(out, FloatImage::Filled(2, 2, 0.25f, 0.25f, 0.25f, 0.25f));
    {
        fx::Pass pass(reordered, fx::PassTarget::Of(out).Area(1, 2));
        pass.Input("a", textures[0].Id()).Input("b", textures[1].Id()).Input("c", textures[2].Id());
        pass.Draw(quad);
    }
    ExpectHostState();
    const FloatImage written = fieldgpu::Read(out);
    const float drawn = 0.1f + 10.0f * 0.2f + 100.0f * 0.3f;
    for (int y = 0; y < 2; ++y) {
        EXPECT_NEAR(written.At(0, y)[0], drawn, 1e-4f) << "row " << y;
        EXPECT_EQ(written.At(1, y)[0], 0.25f) << "row " << y;
    }
}

TEST_F(PassRun, HostTargetSetsItsViewportAndRestoresTheFramebuffer) {
    const GLint hostViewport[4] = {1, 2, 5, 6};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);  // the host binds its framebuffer only for the pass
    glViewport(0, 0, 3, 3);
    {
        fx::Pass pass(reordered, fx::PassTarget::Host(host.GetGLID(), hostViewport));
        ASSERT_TRUE(pass.Ready());
        GLint draw = 0, viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(GLuint(draw), host.GetGLID());
        EXPECT_EQ(viewport[2], 5);
        EXPECT_EQ(viewport[3], 6);
    }
    GLint draw = -1, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(draw, 0) << "the framebuffer before the pass";
    EXPECT_EQ(viewport[2], 5) << "the host's viewport stays";
    glBindFramebuffer(GL_FRAMEBUFFER, host.GetGLID());
    glViewport(1, 2, 5, 6);
}

// A pass that cannot run binds, sets and draws nothing: the target keeps
// its content and the state is untouched.
TEST_F(PassRun, APassThatCannotRunTouchesNothing) {
    ffglex::FFGLShader unlinked;
    ffglex::FFGLFBO empty;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<fx::Pass>()> make;
    };
    const Case cases[] = {
        {"program not linked", [&] { return std::make_unique<fx::Pass>(unlinked, fx::PassTarget::Of(out)); }},
        {"no target", [&] { return std::make_unique<fx::Pass>(sum, fx::PassTarget::Of(empty)); }},
        {"two targets of different sizes",
         [&] { return std::make_unique<fx::Pass>(sum, fx::PassTarget::Two(two, out, other)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fieldgpu::Upload(out, FloatImage::Filled(2, 2, 0.25f, 0.25f, 0.25f, 0.25f));
        {
            std::unique_ptr<fx::Pass> pass = c.make();
            EXPECT_FALSE(pass->Ready());
            pass->Input("a", textures[0].Id()).Set("scale", 2.0f);
            EXPECT_EQ(pass->InputUnit("a"), -1);
            pass->Clear();
            pass->Draw(quad);
            GLint draw = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
            EXPECT_EQ(GLuint(draw), host.GetGLID());
        }
        ExpectHostState();
        EXPECT_EQ(fieldgpu::Read(out).At(0, 0)[0], 0.25f);
    }
}

}  // namespace
