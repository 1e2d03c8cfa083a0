// ShaderHarness.cpp - compile, bind, draw one quad, read back, restore.
#include "ShaderHarness.h"

#include <QuickstartShaders.h>
#include <ShaderAssembly.h>

namespace testsupport {

const std::vector<std::string> kLibraryParams = {"Scope", "Mask_Source", "Luma_Key", "Inertia", "Studio_3D"};

// Every name becomes a float uniform declared ahead of the assembled body; a repeated name is
// declared twice and fails to compile, which BuildProgram reports.
bool ShaderHarness::BuildEffect(const std::vector<std::string>& paramNames, const std::string& body, bool with3D) {
    std::string declarations = ffglqs::kFragmentDeclarations;
    for (const std::string& name : paramNames) declarations += "uniform float " + name + ";\n";
    const std::string fragment =
        ffglex::ShaderSource().Add(declarations).Add(fx::AssembleProgramText(body, with3D, false).text).Text();
    return BuildProgram(ffglqs::kEffectVertexShader, fragment);
}

// The old program is deleted before compiling, so a failed build leaves no program and Draw
// refuses; fragmentSource_ keeps the text that was tried either way.
bool ShaderHarness::BuildProgram(const std::string& vertexSource, const std::string& fragmentSource) {
    if (program_) glDeleteProgram(program_);
    fragmentSource_ = fragmentSource;
    program_ = CompileProgram(vertexSource, fragmentSource, &log_);
    return program_ != 0;
}

// Setters only store values by name, replacing any earlier one; they are sent to GL at each Draw.
void ShaderHarness::SetFloat(const std::string& name, float v) { uniforms_[name] = {Kind::Float, {v}, 0}; }
void ShaderHarness::SetVec2(const std::string& name, float x, float y) { uniforms_[name] = {Kind::Vec2, {x, y}, 0}; }
void ShaderHarness::SetVec3(const std::string& name, float x, float y, float z) {
    uniforms_[name] = {Kind::Vec3, {x, y, z}, 0};
}
void ShaderHarness::SetVec4(const std::string& name, float x, float y, float z, float w) {
    uniforms_[name] = {Kind::Vec4, {x, y, z, w}, 0};
}
void ShaderHarness::SetInt(const std::string& name, int v) { uniforms_[name] = {Kind::Int, {}, v}; }
// The element count is floats.size() / 4, so leftover floats beyond a multiple of four are not
// sent.
void ShaderHarness::SetVec4Array(const std::string& name, const std::vector<float>& xyzw) {
    uniforms_[name] = {Kind::Vec4Array, xyzw, 0};
}

// On failure the previous binding for this sampler stays in place and the reason goes to log_.
bool ShaderHarness::BindTexture(const std::string& sampler, int unit, const FloatImage& image, GLint filter) {
    TextureBinding binding;
    binding.unit = unit;
    if (!binding.owned.Create(image, filter)) {
        log_ = "could not make the texture for " + sampler;
        return false;
    }
    textures_[sampler] = std::move(binding);
    return true;
}

// The harness does not create this texture; only its id and unit are recorded.
void ShaderHarness::BindExternalTexture(const std::string& sampler, int unit, GLuint texture) {
    TextureBinding binding;
    binding.unit = unit;
    binding.external = texture;
    textures_[sampler] = std::move(binding);
}

void ShaderHarness::UnbindTexture(const std::string& sampler) { textures_.erase(sampler); }

// False without a program, and also for a uniform GL dropped as unused, whose location is -1.
bool ShaderHarness::HasUniform(const std::string& name) const {
    return program_ && glGetUniformLocation(program_, name.c_str()) >= 0;
}

// Built once and reused; the array buffer binding is saved and put back because the vertex array
// does not hold that binding.
bool ShaderHarness::EnsureQuad() {
    if (quadVao_) return true;
    // Two triangles over clip space: x, y, z then u, v.
    static const float kQuad[6][5] = {
        {-1.f, -1.f, 0.f, 0.f, 0.f}, {1.f, -1.f, 0.f, 1.f, 0.f}, {1.f, 1.f, 0.f, 1.f, 1.f},
        {-1.f, -1.f, 0.f, 0.f, 0.f}, {1.f, 1.f, 0.f, 1.f, 1.f},  {-1.f, 1.f, 0.f, 0.f, 1.f},
    };
    GLint previousBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    glGenVertexArrays(1, &quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Attribute 0 is the position (3 floats) and attribute 1 the uv (2 floats), both in a 5-float
    // stride.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousBuffer));
    return glGetError() == GL_NO_ERROR;
}

// glUniform writes to the program in use, so this must run after glUseProgram, as Draw does.
void ShaderHarness::ApplyUniforms(int width, int height) {
    // Defaults a test can override: the whole input visible, resolution the
    // draw size (as for an offscreen main pass).
    GLint loc = glGetUniformLocation(program_, "maxUV");
    if (loc >= 0 && !uniforms_.count("maxUV")) glUniform2f(loc, 1.0f, 1.0f);
    loc = glGetUniformLocation(program_, "resolution");
    if (loc >= 0 && !uniforms_.count("resolution")) glUniform2f(loc, float(width), float(height));

    // Names the program lacks are skipped, so one set of values can serve several programs.
    for (const auto& entry : uniforms_) {
        loc = glGetUniformLocation(program_, entry.first.c_str());
        if (loc < 0) continue;
        const UniformValue& u = entry.second;
        const float* f = u.floats.data();
        switch (u.kind) {
        case Kind::Float: glUniform1f(loc, f[0]); break;
        case Kind::Vec2: glUniform2f(loc, f[0], f[1]); break;
        case Kind::Vec3: glUniform3f(loc, f[0], f[1], f[2]); break;
        case Kind::Vec4: glUniform4f(loc, f[0], f[1], f[2], f[3]); break;
        case Kind::Int: glUniform1i(loc, u.integer); break;
        case Kind::Vec4Array: glUniform4fv(loc, GLsizei(u.floats.size() / 4), f); break;
        }
    }
    // Each bound sampler uniform gets its texture unit number.
    for (const auto& entry : textures_) {
        loc = glGetUniformLocation(program_, entry.first.c_str());
        if (loc >= 0) glUniform1i(loc, entry.second.unit);
    }
}

bool ShaderHarness::Draw(int width, int height, FloatImage* out) {
    if (!program_) {
        log_ = "no program (build failed or was not asked for)";
        return false;
    }
    // The target is remade only when the size changes.
    if (target_.Width() != width || target_.Height() != height) {
        if (!target_.Create(width, height)) {
            log_ = "could not make the " + std::to_string(width) + "x" + std::to_string(height) + " target";
            return false;
        }
    }
    if (!EnsureQuad()) {
        log_ = "could not make the quad";
        return false;
    }
    // Drains up to 16 pending errors from earlier calls so drawError reflects only this draw.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }

    // The framebuffer, program, active unit, viewport and clear colour are saved here and restored
    // after the draw, so callers see the state they left.
    GLint previousFbo = 0, previousProgram = 0, previousActive = GL_TEXTURE0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    GLfloat previousClear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousActive);
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    glBindFramebuffer(GL_FRAMEBUFFER, target_.Framebuffer());
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_);
    ApplyUniforms(width, height);
    for (const auto& entry : textures_) {
        glActiveTexture(GLenum(GL_TEXTURE0 + entry.second.unit));
        glBindTexture(GL_TEXTURE_2D, entry.second.Id());
    }
    glBindVertexArray(quadVao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    const GLenum drawError = glGetError();

    // Each used unit is left with no texture bound, as it is not part of the saved state.
    for (const auto& entry : textures_) {
        glActiveTexture(GLenum(GL_TEXTURE0 + entry.second.unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GLenum(previousActive));
    glUseProgram(GLuint(previousProgram));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);

    if (drawError != GL_NO_ERROR) {
        log_ = "GL error " + std::to_string(drawError) + " while drawing";
        return false;
    }
    // out may be null when a test only needs the draw to succeed.
    if (out) *out = target_.Read();
    return true;
}

// Handles are zeroed so a second Release does nothing and a later Draw rebuilds the quad; after
// this Draw fails until a program is built again.
void ShaderHarness::Release() {
    if (program_) glDeleteProgram(program_);
    if (quadVao_) glDeleteVertexArrays(1, &quadVao_);
    if (quadVbo_) glDeleteBuffers(1, &quadVbo_);
    program_ = 0;
    quadVao_ = 0;
    quadVbo_ = 0;
    target_.Release();
    textures_.clear();
    uniforms_.clear();
}

}  // namespace testsupport
