// GLStateCheckTest.cpp - CheckFFGLState sees each state a plug-in can leave
// behind, reports nothing for a clean context, and ResetFFGLState cleans up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GLStateCheck.h"
#include "HostGL.h"
#include "TestSupport.h"

namespace {

using hostkit::CheckFFGLState;
using hostkit::ResetFFGLState;

// GL objects for the cases to bind.
struct Objects {
    // Names of the GL objects SetUp creates and TearDown deletes; the cases bind them and build
    // their expected messages from these ids, so each must stay a live object for the whole test.
    GLuint texture = 0, cubeTexture = 0, program = 0, vao = 0, sampler = 0, buffer = 0;
};

// Gives a program name that glUseProgram accepts; nothing is ever drawn with it, so two shaders
// that do nothing are enough.
GLuint TinyProgram() {
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [stage, src] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint s = glCreateShader(stage);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        // Deleting straight after attaching only flags the shader; GL keeps it while it stays
        // attached, so the program still links and glDeleteProgram in TearDown frees the shaders
        // with it.
        glDeleteShader(s);
    }
    glLinkProgram(program);
    return program;
}

class GLStateTest : public ::testing::Test {
protected:
    // Every test starts from the state the checker calls clean: a 32x16 target whose viewport
    // becomes the baseline (the viewport case expects 0,0,32,16), the objects the cases bind, and
    // then a reset.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(target_.Create(32, 16, &error)) << error;
        target_.Viewport(viewport_);
        glGenTextures(1, &objects_.texture);
        glGenTextures(1, &objects_.cubeTexture);
        objects_.program = TinyProgram();
        glGenVertexArrays(1, &objects_.vao);
        glGenSamplers(1, &objects_.sampler);
        glGenBuffers(1, &objects_.buffer);
        // Reset comes last so that whatever creating the target and the objects left bound does
        // not show up as a problem in the first Check.
        ResetFFGLState(target_.Fbo(), viewport_);
    }
    void TearDown() override {
        // Reset before deleting, so no binding outlives the object it names; once the target is
        // released, framebuffer 0 is bound so the context does not keep the released framebuffer's
        // name.
        ResetFFGLState(target_.Fbo(), viewport_);
        glDeleteTextures(1, &objects_.texture);
        glDeleteTextures(1, &objects_.cubeTexture);
        glDeleteProgram(objects_.program);
        glDeleteVertexArrays(1, &objects_.vao);
        glDeleteSamplers(1, &objects_.sampler);
        glDeleteBuffers(1, &objects_.buffer);
        target_.Release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // One line per state that differs from what the host set up (its framebuffer and viewport
    // included); empty when nothing differs.
    std::vector<std::string> Check() { return CheckFFGLState(target_.Fbo(), viewport_); }

    hostkit::OutputTarget target_;
    GLint viewport_[4] = {0, 0, 0, 0};
    Objects objects_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "  " + l + "\n";
    return s;
}

TEST_F(GLStateTest, CleanStateReportsNothing) {
    EXPECT_EQ(Check(), std::vector<std::string>());
    // What a host typically does in between must not count either.
    target_.BindAndClear();
    (void)target_.ReadBack();
    EXPECT_EQ(Check(), std::vector<std::string>());
}

// One case: a label for the trace, a lambda that leaves one kind of state behind, and the
// substrings the report must contain. Their count must equal the number of lines, so binding
// framebuffer 0 lists both its draw and read lines.
struct LeftState {
    const char* what;
    std::function<void(const Objects&)> leave;
    std::vector<std::string> expected;  // one substring per expected line
};

TEST_F(GLStateTest, EachLeftStateIsReportedAndResetCleansIt) {
    // The ids are turned into text before the table because the expected messages embed them, e.g.
    // a texture named 1 gives 'texture 1 is bound to GL_TEXTURE_2D on unit 7'.
    const GLuint fbo = target_.Fbo();
    const std::string tex = std::to_string(objects_.texture);
    const std::vector<LeftState> cases = {
        {"2D texture on unit 7",
         [](const Objects& o) {
             // Unit 0 is made active again; otherwise the case would also report 'active texture
             // unit is 7', and two lines would fail the single expected one.
             glActiveTexture(GL_TEXTURE7);
             glBindTexture(GL_TEXTURE_2D, o.texture);
             glActiveTexture(GL_TEXTURE0);
         },
         {"texture " + tex + " is bound to GL_TEXTURE_2D on unit 7"}},
        {"cube map on unit 0", [](const Objects& o) { glBindTexture(GL_TEXTURE_CUBE_MAP, o.cubeTexture); },
         {"GL_TEXTURE_CUBE_MAP on unit 0"}},
        {"active unit 3", [](const Objects&) { glActiveTexture(GL_TEXTURE3); }, {"active texture unit is 3"}},
        {"blend on", [](const Objects&) { glEnable(GL_BLEND); }, {"blending is enabled"}},
        {"blend factors", [](const Objects&) { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         {"blend factors are"}},
        {"blend equation", [](const Objects&) { glBlendEquation(GL_MAX); }, {"blend equation is"}},
        {"program bound", [](const Objects& o) { glUseProgram(o.program); },
         {"program " + std::to_string(objects_.program) + " is in use"}},
        {"viewport changed", [](const Objects&) { glViewport(0, 0, 8, 8); },
         {"viewport is 0,0,8,8 (expected the host's 0,0,32,16)"}},
        {"VAO bound", [](const Objects& o) { glBindVertexArray(o.vao); },
         {"vertex array " + std::to_string(objects_.vao) + " is bound"}},
        {"sampler on unit 2", [](const Objects& o) { glBindSampler(2, o.sampler); },
         {"sampler " + std::to_string(objects_.sampler) + " is bound on unit 2"}},
        {"array buffer", [](const Objects& o) { glBindBuffer(GL_ARRAY_BUFFER, o.buffer); },
         {"is bound to GL_ARRAY_BUFFER"}},
        {"uniform buffer", [](const Objects& o) { glBindBuffer(GL_UNIFORM_BUFFER, o.buffer); },
         {"is bound to GL_UNIFORM_BUFFER"}},
        {"pixel unpack buffer", [](const Objects& o) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, o.buffer); },
         {"is bound to GL_PIXEL_UNPACK_BUFFER"}},
        {"scissor", [](const Objects&) { glEnable(GL_SCISSOR_TEST); }, {"scissor test is enabled"}},
        {"stencil", [](const Objects&) { glEnable(GL_STENCIL_TEST); }, {"stencil test is enabled"}},
        {"depth test", [](const Objects&) { glEnable(GL_DEPTH_TEST); }, {"depth test is enabled"}},
        {"depth function", [](const Objects&) { glDepthFunc(GL_LEQUAL); }, {"depth function is"}},
        {"depth mask", [](const Objects&) { glDepthMask(GL_FALSE); }, {"depth writes are off"}},
        {"culling", [](const Objects&) { glEnable(GL_CULL_FACE); }, {"face culling is enabled"}},
        {"front face", [](const Objects&) { glFrontFace(GL_CW); }, {"front face is GL_CW"}},
        {"polygon mode", [](const Objects&) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, {"polygon mode is"}},
        {"colour mask", [](const Objects&) { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
         {"colour write mask is R-BA"}},
        {"rasterizer discard", [](const Objects&) { glEnable(GL_RASTERIZER_DISCARD); },
         {"rasterizer discard is enabled"}},
        {"sRGB writes", [](const Objects&) { glEnable(GL_FRAMEBUFFER_SRGB); }, {"sRGB framebuffer is enabled"}},
        {"clear colour", [](const Objects&) { glClearColor(1, 0, 0, 1); }, {"clear colour is 1,0,0,1"}},
        {"unpack alignment", [](const Objects&) { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
         {"GL_UNPACK_ALIGNMENT is 1 (expected 4)"}},
        {"pack row length", [](const Objects&) { glPixelStorei(GL_PACK_ROW_LENGTH, 16); },
         {"GL_PACK_ROW_LENGTH is 16 (expected 0)"}},
        {"default framebuffer", [](const Objects&) { glBindFramebuffer(GL_FRAMEBUFFER, 0); },
         {"draw framebuffer is 0 (expected the host's " + std::to_string(fbo) + ")",
          "read framebuffer is 0 (expected the host's " + std::to_string(fbo) + ")"}},
        {"read framebuffer only", [](const Objects&) { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); },
         {"read framebuffer is 0"}},
    };
    for (const LeftState& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases run one after another on the same context; each relies on the reset at the end of
        // the one before.
        c.leave(objects_);
        const std::vector<std::string> problems = Check();
        // Size equality catches extra lines and the substring loop below catches wrong ones, so
        // each case must report its own state and nothing more.
        EXPECT_EQ(problems.size(), c.expected.size()) << Joined(problems);
        for (const std::string& want : c.expected) {
            bool found = false;
            for (const std::string& p : problems) found = found || p.find(want) != std::string::npos;
            EXPECT_TRUE(found) << "missing '" << want << "' in:\n" << Joined(problems);
        }
        GLint unit = 0;
        // The checker switches the active unit to read each unit's bindings; it must restore unit
        // 0, or the next Check would report the active unit.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        EXPECT_EQ(unit, GL_TEXTURE0) << "the checker leaves unit 0 active";
        // Proves the reset undoes this particular state and hands the next case a clean context.
        ResetFFGLState(target_.Fbo(), viewport_);
        EXPECT_EQ(Check(), std::vector<std::string>()) << "after ResetFFGLState";
    }
}

// The five states are independent, so each is reported once; unit 0 is active again, so the active
// unit adds no sixth line.
TEST_F(GLStateTest, SeveralLeftStatesAreAllReported) {
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, objects_.texture);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glUseProgram(objects_.program);
    glViewport(1, 2, 3, 4);
    glBindVertexArray(objects_.vao);
    const std::vector<std::string> problems = Check();
    EXPECT_EQ(problems.size(), 5u) << Joined(problems);
    const std::string all = Joined(problems);
    for (const char* want : {"on unit 7", "blending is enabled", "is in use", "viewport is 1,2,3,4", "vertex array"})
        EXPECT_NE(all.find(want), std::string::npos) << want;
}

// A texture bound on a high unit is found too: the check walks every
// combined unit, not only the first 16.
TEST_F(GLStateTest, TextureOnLastCombinedUnitIsReported) {
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // With 16 units or fewer the last unit would fall inside the first 16 and prove nothing about
    // the higher ones.
    ASSERT_GT(units, 16);
    // The last unit is units - 1; with, say, 80 units that is GL_TEXTURE0 + 79, and the report
    // must name unit 79.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(units - 1));
    // The texture name is fresh from SetUp and has no target yet, so it can be bound as 3D here,
    // showing that targets other than 2D and cube are checked too.
    glBindTexture(GL_TEXTURE_3D, objects_.texture);
    glActiveTexture(GL_TEXTURE0);
    const std::vector<std::string> problems = Check();
    ASSERT_EQ(problems.size(), 1u) << Joined(problems);
    EXPECT_NE(problems[0].find("GL_TEXTURE_3D on unit " + std::to_string(units - 1)), std::string::npos);
}

}  // namespace
