// BrandUniformsGLTest.cpp - Branded's frame hooks on a real GL context (Mesa
// llvmpipe): the six brand uniforms read back from the effect program, the
// textures the pass binds for them and the state the pass leaves, the 16-line cut, lines
// drawn only when their text or font changed, and Clean's order.
//
// Lines are drawn in the built-in pixel font, whose width is known exactly:
// 6 * (6n + 1) atlas texels for n characters (0 for an empty line).
#include "BlobFX.h"
#include "GlueEffect.h"
#include "GlueFiles.h"

#include "MainPass.h"
#include "QuickstartShaders.h"
#include "TestGL.h"

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace {

using glue::GlueConfig;
using glue::GlueEffect;
using Vec4 = std::array<float, 4>;

// The logo search of an empty `Logo` looks in the user's documents; give the
// process a home without one, so the user's own logo never shows up here.
class EmptyHome : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(home_.Valid());
        setenv("HOME", home_.File("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", home_.File("config").c_str(), 1);
    }

private:
    glue::TempFolder home_;
};
::testing::Environment* const g_emptyHome = ::testing::AddGlobalTestEnvironment(new EmptyHome);

// Counts the texture uploads (glTexImage2D, glTexSubImage2D) made while it lives.
class UploadCounter {
public:
    UploadCounter() {
        count = 0;
        originalImage_ = std::exchange(glad_glTexImage2D, &CountImage);
        originalSubImage_ = std::exchange(glad_glTexSubImage2D, &CountSubImage);
    }
    ~UploadCounter() {
        glad_glTexImage2D = originalImage_;
        glad_glTexSubImage2D = originalSubImage_;
    }
    UploadCounter(const UploadCounter&) = delete;
    UploadCounter& operator=(const UploadCounter&) = delete;

    static int count;

private:
    static void GLAD_API_PTR CountImage(GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h,
                                        const void* i) {
        ++count;
        originalImage_(a, b, c, d, e, f, g, h, i);
    }
    static void GLAD_API_PTR CountSubImage(GLenum a, GLint b, GLint c, GLint d, GLsizei e, GLsizei f, GLenum g,
                                           GLenum h, const void* i) {
        ++count;
        originalSubImage_(a, b, c, d, e, f, g, h, i);
    }
    static PFNGLTEXIMAGE2DPROC originalImage_;
    static PFNGLTEXSUBIMAGE2DPROC originalSubImage_;
};
int UploadCounter::count = 0;
PFNGLTEXIMAGE2DPROC UploadCounter::originalImage_ = nullptr;
PFNGLTEXSUBIMAGE2DPROC UploadCounter::originalSubImage_ = nullptr;

// What one SetBrandUniforms left in the program and on the texture units.
struct FrameRead {
    std::array<Vec4, 16> rows{};
    int lines = -1;
    int texUnit = -1, logoUnit = -1;  // the program's brandTex and brandLogo
    Vec4 logoInfo{}, logoPos{};
    GLint boundOnTex = 0, boundOnLogo = 0;  // the textures on those units
};

GLint BoundOn(int unit) {
    GLint previous = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(static_cast<GLenum>(previous));
    return bound;
}

float PixelWidth(int characters) { return characters > 0 ? 6.0f * (6.0f * static_cast<float>(characters) + 1.0f) : 0.0f; }

class BrandUniformsGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        if (!testsupport::EnsureTestGL(&error)) return;
        GlueEffect reference;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        shader_ = new ffglex::FFGLShader();
        if (shader_->Compile(ffglqs::kEffectVertexShader, reference.BuildEffectFragmentSource()))
            program_ = shader_->GetGLID();
        else
            programLog_ = "the effect program did not compile (its log is above)";
    }
    static void TearDownTestSuite() {
        if (shader_) shader_->Release();
        delete shader_;
        shader_ = nullptr;
        program_ = 0;
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_NE(program_, 0u) << programLog_;
    }

    static GLint Loc(const std::string& name) { return glGetUniformLocation(program_, name.c_str()); }

    // One frame's brand hooks as the main pass runs them, with every brand
    // uniform first set to junk so that stale values show.
    template <class Effect>
    FrameRead Frame(Effect& fx) {
        glUseProgram(program_);
        std::array<float, 64> junk;
        junk.fill(7.0f);
        glUniform4fv(Loc("brandRow"), 16, junk.data());
        glUniform1i(Loc("brandLines"), 99);
        glUniform4f(Loc("brandLogoInfo"), 7, 7, 7, 7);
        glUniform4f(Loc("brandLogoPos"), 7, 7, 7, 7);

        FrameRead r;
        {
            // The main pass's run of the hook: its samplers join the pass's.
            fx::Pass pass(*shader_, fx::PassTarget::Current());
            fx::FrameContext frame(pass, fx::OverlayFrame{}, fx::Size2{}, fx::FieldTextures{});
            fx.SetBrandUniforms(frame);
            for (size_t k = 0; k < r.rows.size(); ++k)
                glGetUniformfv(program_, Loc("brandRow[" + std::to_string(k) + "]"), r.rows[k].data());
            glGetUniformiv(program_, Loc("brandLines"), &r.lines);
            glGetUniformiv(program_, Loc("brandTex"), &r.texUnit);
            glGetUniformiv(program_, Loc("brandLogo"), &r.logoUnit);
            glGetUniformfv(program_, Loc("brandLogoInfo"), r.logoInfo.data());
            glGetUniformfv(program_, Loc("brandLogoPos"), r.logoPos.data());
            EXPECT_EQ(r.texUnit, frame.SamplerUnit("brandTex")) << "brandTex reads the unit the pass bound";
            EXPECT_EQ(r.logoUnit, frame.SamplerUnit("brandLogo")) << "brandLogo reads the unit the pass bound";
            EXPECT_NE(r.texUnit, r.logoUnit);
            r.boundOnTex = BoundOn(r.texUnit);
            r.boundOnLogo = BoundOn(r.logoUnit);
        }
        // The pass's end unbinds both and leaves the FFGL defaults.
        EXPECT_EQ(BoundOn(r.texUnit), 0);
        EXPECT_EQ(BoundOn(r.logoUnit), 0);
        EXPECT_EQ(testsupport::DescribeNonDefaultGLState(), "");
        return r;
    }

    // The brandRow entry of line k drawn `width` texels wide.
    static void ExpectRow(const Vec4& row, int k, float width) {
        SCOPED_TRACE("line " + std::to_string(k));
        EXPECT_FLOAT_EQ(row[0], std::max(width, 1.0f) / 2048.0f);
        EXPECT_FLOAT_EQ(row[1], static_cast<float>(k) / 16.0f);
        EXPECT_FLOAT_EQ(row[2], static_cast<float>(k + 1) / 16.0f);
        EXPECT_FLOAT_EQ(row[3], width / 64.0f);
    }

    static GlueEffect* PixelFontEffect(GlueEffect* fx) {
        fx->SetValue("Font", 0.0f);  // "Built-in Pixel"
        fx->SetText("Logo", "/nonexistent/brandglue/none.png");
        return fx;
    }

    static ffglex::FFGLShader* shader_;
    static GLuint program_;
    static std::string programLog_;
};
ffglex::FFGLShader* BrandUniformsGL::shader_ = nullptr;
GLuint BrandUniformsGL::program_ = 0;
std::string BrandUniformsGL::programLog_;

TEST_F(BrandUniformsGL, OneFrameFillsEveryUniformAndBindsAtlasAndLogo) {
    GlueEffect fx;
    PixelFontEffect(&fx);
    fx.SetText("Info", "AB||CDEF|XYZ");
    fx.SetText("Box_Label", "Q");
    fx.SetText("Status", "{TIME}");  // becomes HH:MM:SS, 8 characters

    const FrameRead r = Frame(fx);
    EXPECT_GE(r.texUnit, 0);
    EXPECT_GE(r.logoUnit, 0);
    ASSERT_NE(fx.BrandLineAtlas().Texture(), 0u);
    EXPECT_EQ(static_cast<GLuint>(r.boundOnTex), fx.BrandLineAtlas().Texture());
    ASSERT_NE(brand::LogoTexture(fx.BrandLogo()), 0u);  // the transparent placeholder
    EXPECT_EQ(static_cast<GLuint>(r.boundOnLogo), brand::LogoTexture(fx.BrandLogo()));

    EXPECT_EQ(r.lines, 5);
    const float widths[5] = {PixelWidth(2), 0.0f, PixelWidth(4), PixelWidth(1), PixelWidth(8)};
    for (size_t k = 0; k < 5; ++k) ExpectRow(r.rows[k], static_cast<int>(k), widths[k]);
    for (size_t k = 5; k < 16; ++k) EXPECT_EQ(r.rows[k], (Vec4{0, 0, 0, 0})) << k;

    // No picture: not loaded, aspect 1, texture height 1; the parameters' defaults.
    EXPECT_EQ(r.logoInfo, (Vec4{0.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(r.logoPos, (Vec4{0.0f, 0.0f, 1.0f, 1.0f}));
    fx.Clean();
}

// A deleted program's name can come back for a newer program laid out
// differently (variants are made and dropped while the effect runs): the
// locations are kept per program id, and a new id under the same name has
// them looked up again.
TEST_F(BrandUniformsGL, LocationsAreLookedUpAgainForANewProgramUnderTheSameName) {
    brand::BrandUniforms u;
    const ffglex::ProgramView view = shader_->View();
    ASSERT_NE(view.id, 0u);
    u.Resolve(view);
    const GLint rows = u.rows;
    ASSERT_EQ(rows, Loc("brandRow"));
    ASSERT_GE(rows, 0);
    u.rows = rows + 1000;  // what a name reused by another program would leave
    u.Resolve(view);
    EXPECT_EQ(u.rows, rows + 1000) << "the same program: the kept locations stand";

    ffglex::FFGLShader other;
    // A text of its own, so the cache cannot hand back an existing program.
    ASSERT_TRUE(other.Compile(ffglqs::kEffectVertexShader,
                              "#version 410 core\n// LocationsAreLookedUpAgain\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    EXPECT_GT(other.Id(), view.id) << "a newer program has a newer id";
    u.Resolve(view);
    EXPECT_EQ(u.rows, rows + 1000) << "another program was made, this one did not change";
    // This program's name as a newer program would hold it.
    u.Resolve(ffglex::ProgramView{view.name, other.Id()});
    EXPECT_EQ(u.rows, rows);
    EXPECT_EQ(u.lineCount, Loc("brandLines"));
    other.Release();
}

TEST_F(BrandUniformsGL, LogoUniformsFollowThePictureAndTheParameters) {
    glue::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string path = folder.File("mark.tga");
    ASSERT_TRUE(glue::WriteSolidTga(path, 4, 2, 200, 40, 20, 255));

    GlueEffect fx;
    PixelFontEffect(&fx);
    fx.SetText("Logo", path);
    fx.SetValue("Logo_Size", 2.0f);
    fx.SetValue("Logo_X", 0.25f);
    fx.SetValue("Logo_Y", -0.1f);
    fx.SetValue("Logo_Opacity", 0.5f);
    struct Case {
        float place;
        float expected;  // rounded, halves away from zero
    };
    for (const Case& c : {Case{2.5f, 3.0f}, Case{6.4f, 6.0f}, Case{0.49f, 0.0f}, Case{1.0f, 1.0f}}) {
        SCOPED_TRACE(c.place);
        fx.SetValue("Logo_Place", c.place);
        const FrameRead r = Frame(fx);
        EXPECT_EQ(r.logoInfo, (Vec4{1.0f, 2.0f, c.expected, 0.5f}));
        EXPECT_EQ(r.logoPos, (Vec4{0.25f, -0.1f, 2.0f, 2.0f}));
        EXPECT_TRUE(fx.BrandLogo().loaded);
        EXPECT_EQ(static_cast<GLuint>(r.boundOnLogo), brand::LogoTexture(fx.BrandLogo()));
    }
    fx.Clean();
}

TEST_F(BrandUniformsGL, MissingBrandParametersGiveTheDefaults) {
    GlueConfig config;
    config.declare = false;  // no text lines, no Font, no logo parameters
    GlueEffect fx(config);
    const FrameRead r = Frame(fx);
    EXPECT_EQ(r.lines, 1);  // one empty line
    ExpectRow(r.rows[0], 0, 0.0f);
    EXPECT_EQ(r.logoInfo, (Vec4{0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(r.logoPos, (Vec4{0.0f, 0.0f, 1.0f, 1.0f}));
    fx.Clean();
}

TEST_F(BrandUniformsGL, AtMostSixteenLinesReachTheShader) {
    GlueConfig config;
    config.specs = {{"Many", "", 20}};
    GlueEffect fx(config);
    PixelFontEffect(&fx);
    std::string text;
    for (int i = 0; i < 20; ++i) text += (i ? "|" : "") + std::string(1, static_cast<char>('a' + i));
    fx.SetText("Many", text);
    FrameRead r = Frame(fx);
    EXPECT_EQ(r.lines, 16);
    for (size_t k = 0; k < 16; ++k) ExpectRow(r.rows[k], static_cast<int>(k), PixelWidth(1));

    // An effect whose GetTextLines gives no line at all: nothing to draw.
    fx.overrideLines = true;
    r = Frame(fx);
    EXPECT_EQ(r.lines, 0);
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(r.rows[k], (Vec4{0, 0, 0, 0})) << k;

    // Its own lines are used as given (placeholders filled in, cut to 16).
    fx.overriddenLines.assign(17, "xy");
    fx.overriddenLines[2] = "{DATE}";  // DD/MM/YYYY
    r = Frame(fx);
    EXPECT_EQ(r.lines, 16);
    ExpectRow(r.rows[2], 2, PixelWidth(10));
    ExpectRow(r.rows[15], 15, PixelWidth(2));
    fx.Clean();
}

TEST_F(BrandUniformsGL, LinesAreDrawnAndUploadedOnlyWhenTheirTextOrFontChanges) {
    GlueEffect fx;
    PixelFontEffect(&fx);
    fx.SetText("Info", "A|B|C");
    fx.SetText("Status", "READY");
    Frame(fx);

    struct Step {
        const char* what;
        std::function<void()> change;
        int uploads;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, 0},
        {"one line changed", [&] { fx.SetText("Info", "A|X|C"); }, 1},
        {"a surplus piece changed (dropped anyway)", [&] { fx.SetText("Info", "A|X|C|D"); }, 0},
        {"the font changed: every line again", [&] { fx.SetValue("Font", 1.0f); }, 5},
        {"nothing changed again", [] {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        UploadCounter counter;
        Frame(fx);
        EXPECT_EQ(UploadCounter::count, step.uploads);
    }
    fx.Clean();
}

TEST_F(BrandUniformsGL, CleanReleasesAtlasAndLogoBeforeTheBaseLayers) {
    glue::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string path = folder.File("mark.tga");
    ASSERT_TRUE(glue::WriteSolidTga(path, 2, 2, 10, 20, 30, 255));
    const size_t recordsBefore = brand::SharedLogoRecordCount();

    GlueEffect fx;
    PixelFontEffect(&fx);
    fx.SetText("Logo", path);
    fx.SetText("Info", "A|B|C");
    Frame(fx);
    const GLuint atlas = fx.BrandLineAtlas().Texture();
    ASSERT_NE(atlas, 0u);
    ASSERT_TRUE(fx.BrandLogo().loaded);
    EXPECT_EQ(brand::SharedLogoRecordCount(), recordsBefore + 1);

    bool baseCleaned = false;
    fx.onBaseClean = [&] {
        baseCleaned = true;
        EXPECT_EQ(fx.BrandLineAtlas().Texture(), 0u) << "atlas released before the base";
        EXPECT_EQ(fx.BrandLogo().record, nullptr) << "logo released before the base";
    };
    fx.Clean();
    EXPECT_TRUE(baseCleaned);
    EXPECT_EQ(glIsTexture(atlas), GL_FALSE);
    EXPECT_EQ(brand::SharedLogoRecordCount(), recordsBefore);
    EXPECT_FALSE(fx.BrandLogo().loaded);
    EXPECT_EQ(fx.BrandLineAtlas().Slots(), 0);

    // The next frame (after a new GL initialisation) makes everything again.
    fx.onBaseClean = nullptr;
    const FrameRead r = Frame(fx);
    EXPECT_NE(fx.BrandLineAtlas().Texture(), 0u);
    EXPECT_EQ(static_cast<GLuint>(r.boundOnTex), fx.BrandLineAtlas().Texture());
    ExpectRow(r.rows[1], 1, PixelWidth(1));
    EXPECT_EQ(r.logoInfo[0], 1.0f);
    fx.Clean();
}

// The layer order of the real effect: Branded over the blob tracker.
class BlobBrandEffect : public Branded<BlobFX> {
public:
    BlobBrandEffect() {
        SetMotionFieldOn(true);
        DeclareTextLines(glue::RealSpecs(), true, 1, 7);
        SetupFramework(glue::UniformBody(), 1, 5, 2);
    }
};

TEST_F(BrandUniformsGL, LayersOverTheBlobTracker) {
    BlobBrandEffect fx;
    std::dynamic_pointer_cast<ffglqs::ParamText>(fx.GetParam("Logo"))->SetText("/nonexistent/brandglue/none.png");
    const FrameRead r = Frame(fx);
    EXPECT_EQ(r.lines, 5);
    for (size_t k = 0; k < 5; ++k) EXPECT_GT(r.rows[k][3], 0.0f) << "line " << k << " drawn in VT323";
    EXPECT_EQ(static_cast<GLuint>(r.boundOnTex), fx.BrandLineAtlas().Texture());
    const GLuint atlas = fx.BrandLineAtlas().Texture();
    fx.Clean();
    EXPECT_EQ(glIsTexture(atlas), GL_FALSE);
    EXPECT_EQ(fx.BrandLineAtlas().Texture(), 0u);
}

}  // namespace
