// PipelineFixture.cpp - in-process host and field capture for FXBase tests.
#include "PipelineFixture.h"

#include <GLStateCheck.h>

namespace fieldtest {

// Samples the input at i_uv unchanged, so any inertia shift the framework applies to i_uv shows
// directly in the output.
const char* const ProbeEffect::kPassThroughBody = R"GLSL(
void main()
{
    fragColor = texture(inputTexture, i_uv);
}
)GLSL";

// The three parameters are added before SetupFramework, and the motion field is switched on before
// it too.
ProbeEffect::ProbeEffect(const std::string& body, int maskDefault) {
    AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
    AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.0f, 1.0f}));
    AddParam(ffglqs::ParamRange::Create("Probe_Out", 0.0f, {0.0f, 10.0f}));
    SetMotionFieldOn(true);
    SetupFramework(body, 0, 5, maskDefault);
}

// An unknown name is ignored, so a test that sets a parameter the effect lacks changes nothing.
void ProbeEffect::Set(const char* name, float value) {
    std::shared_ptr<ffglqs::Param> p = GetParam(name);
    if (p) p->SetValue(value);
}

// Everything goes into a local Capture that replaces `last` only at the end, so `last` always
// holds one whole main pass.
void ProbeEffect::SetEffectUniforms(fx::FrameContext& frame) {
    Capture c;
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(GLuint(program), frame.Program().GetGLID()) << "the hooks run with the frame's program in use";
    const struct {
        const char* sampler;
        FloatImage* image;
    } samplers[] = {{"inputTexture", &c.input},
                    {"maskField", &c.mask},
                    {"motionField", &c.motion},
                    {"physField", &c.phys},
                    {"inertiaField", &c.inertia}};
    for (const auto& s : samplers) {
        // The unit the pass bound the sampler's texture on (none: not one of
        // its inputs this frame), which is the one the program reads.
        const int unit = frame.SamplerUnit(s.sampler);
        // A negative unit means the sampler is not an input this frame; its image stays empty,
        // which is how an unbound inertiaField shows.
        if (unit < 0) continue;
        const GLint location = glGetUniformLocation(GLuint(program), s.sampler);
        // A location of -1 means the program does not use the sampler, so only the bound texture
        // is read.
        if (location >= 0) {
            GLint programUnit = -1;
            glGetUniformiv(GLuint(program), location, &programUnit);
            EXPECT_EQ(programUnit, unit) << s.sampler;
        }
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint id = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        if (s.image == &c.input) c.inputId = GLuint(id);
        if (id) *s.image = fieldgpu::ReadBoundTexture();
    }
    // The loop switched units while reading, so the host's active unit is put back before the pass
    // draws.
    glActiveTexture(GLenum(active));
    const GLint pre = glGetUniformLocation(GLuint(program), "fxInertiaPre");
    // When the program has no such uniform, inertiaPre stays -1.
    if (pre >= 0) glGetUniformfv(GLuint(program), pre, &c.inertiaPre);
    const GLint time = glGetUniformLocation(GLuint(program), "time");
    if (time >= 0) glGetUniformfv(GLuint(program), time, &c.time);
    last = std::move(c);
}

bool Host::Create(int viewportW, int viewportH, const FloatImage& picture, int hardwareW, int hardwareH) {
    if (!input.Create(picture, hardwareW, hardwareH)) return false;
    // A zero or negative viewport creates no output framebuffer, and Frame then renders into
    // framebuffer 0.
    if (viewportW > 0 && viewportH > 0 &&
        !output.Create(GLuint(viewportW), GLuint(viewportH), GL_RGBA32F))
        return false;
    viewport[2] = viewportW;
    viewport[3] = viewportH;
    description = {GLuint(picture.width), GLuint(picture.height), GLuint(hardwareW), GLuint(hardwareH), input.Id()};
    return true;
}

void Host::Release() {
    input.Release();
    output.Release();
}

FFResult Host::Frame(ProbeEffect& effect, double seconds) {
    // The state is reset before the frame and checked after it; any problems are appended, so they
    // accumulate over frames.
    hostkit::ResetFFGLState(output.GetGLID(), viewport);
    effect.SetTime(seconds);
    FFGLTextureStruct* textures[1] = {&description};
    ProcessOpenGLStruct gl{1, textures, output.GetGLID()};
    const FFResult result = effect.ProcessOpenGL(&gl);
    for (const std::string& problem : hostkit::CheckFFGLState(output.GetGLID(), viewport))
        stateProblems.push_back(problem);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
}

}  // namespace fieldtest
