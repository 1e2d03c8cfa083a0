// FFGLGL.h - GL helpers of our FFGL layer: the loader, shader programs shared
// per context, render targets, the screen quad, scoped bindings and the
// pixel-store saver.
//
// Ownership follows FFGLObjects.h: each object owns its GL names and is
// move-only; Create…/Compile make them, Release() deletes them and leaves the
// object empty, a failed create leaves nothing behind. Constructors and
// destructors make no GL call (a probe instance has no context); GL objects
// are released explicitly while the context is current.
//
// Scoped bindings follow one rule per binding point, written down once here:
//   framebuffer (draw + read), viewport and the pixel store with its pixel
//     buffer (ScopedPixelStore): the previous value is restored, so these
//     nest;
//   everything else (program, active texture unit, texture, vertex array,
//     buffer, an indexed uniform-buffer binding point with the generic
//     GL_UNIFORM_BUFFER binding that glBindBufferBase sets as well): reset to
//     the FFGL default (0 / unit 0) at the end of the scope.
#pragma once

#include <glad/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "FFGLABI.h"
#include "FFGLObjects.h"

namespace ffglex {

// Loads the GL 4.1 core entry points once per process from the current
// context. A failure is final: this and every later call answer false.
bool LoadGLFunctionsOnce();

// A program's identity for per-program caches. GL hands a deleted program's
// name out again (the effect's variants are made and dropped while it runs),
// so what is remembered per program is keyed on `id`: a process-wide count,
// never reused, given to each program this layer links. 0: no program.
struct ProgramView {
    GLuint name = 0;
    uint64_t id = 0;
};

// A GL program compiled through the process-wide cache: identical texts in
// one GL context share one program, deleted when its last holder releases.
class FFGLShader {
public:
    FFGLShader() = default;
    ~FFGLShader() = default;  // no GL here; call Release with the context current
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    bool Compile(const std::string& vertexText, const std::string& fragmentText);
    bool Compile(const std::string& vertexText, const std::string& geometryText, const std::string& fragmentText,
                 const std::vector<std::string>& feedbackVaryings = {});
    void Release();
    GLuint GetGLID() const { return program_; }
    // The program's never-reused id (shared by every holder of the program).
    uint64_t Id() const { return id_; }
    ProgramView View() const { return ProgramView{program_, id_}; }
    bool IsReady() const { return program_ != 0; }

    // Compiling without waiting for the driver: StartCompile hands both
    // stages and the link to GL and asks nothing back (a text already in the
    // cache is ready at once); Poll answers Pending while a driver with
    // parallel compiling (GL_KHR/ARB_parallel_shader_compile, `parallel`)
    // still works on it, else reads the results: Ready (the program is in the
    // cache and usable like a Compile result) or Failed (log reported,
    // nothing left behind). Without parallel compiling Poll waits for the
    // driver, as Compile does.
    enum class CompileState { Empty, Pending, Ready, Failed };
    void StartCompile(const std::string& vertexText, const std::string& fragmentText);
    CompileState Poll(bool parallel);
    CompileState State() const { return state_; }

    // Uniforms by name; the location is looked up once per name. A name the
    // program does not declare is ignored. The program must be in use. The
    // values set are remembered per GL program (shared by every object holding
    // it), so setting the value a uniform already holds makes no GL call;
    // uniforms written here must not also be written with glUniform directly.
    void Set(const char* name, float x);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);
    void Set(const char* name, int value);
    GLint Location(const char* name);

private:
    GLuint program_ = 0;
    uint64_t id_ = 0;
    std::unordered_map<std::string, GLint> locations_;
    struct UniformValues;
    std::shared_ptr<UniformValues> values_;  // what the program holds, by location
    // True when `location` already holds these values; else records them.
    bool Holds(GLint location, int kind, float x, float y, float z, float w);
    // An unfinished StartCompile: its GL names and cache key.
    CompileState state_ = CompileState::Empty;
    GLuint pendingProgram_ = 0;
    GLuint pendingStages_[2] = {0, 0};
    std::string pendingKey_;
};

// True when the current context compiles and links in the background
// (GL_KHR_parallel_shader_compile or GL_ARB_parallel_shader_compile).
bool HasParallelShaderCompile();

// Number of programs currently in the shared cache (all contexts); for tests.
size_t SharedProgramCount();

// The host's texture, borrowed: its name and the size of its storage (the
// hardware size; the picture fills Width x Height of it).
inline TextureView HostTextureView(const FFGLTextureStruct& texture) {
    return TextureView{texture.Handle, static_cast<GLsizei>(texture.HardwareWidth),
                       static_cast<GLsizei>(texture.HardwareHeight)};
}

// A render target: a framebuffer with one colour texture (linear filtering,
// clamp to edge). Moves like the owners of FFGLObjects.h: a move into a live
// target releases its names first.
class FFGLFBO {
public:
    FFGLFBO() = default;
    ~FFGLFBO() = default;
    FFGLFBO(FFGLFBO&& other) noexcept;
    FFGLFBO& operator=(FFGLFBO&& other) noexcept;
    FFGLFBO(const FFGLFBO&) = delete;
    FFGLFBO& operator=(const FFGLFBO&) = delete;

    // RGBA8 is stored as unsigned bytes, every other format as floats. A
    // second Create on a live object does nothing and answers false.
    bool Create(GLuint width, GLuint height, GLenum internalFormat = GL_RGBA8);
    void Release();
    GLuint GetGLID() const { return framebuffer_.Name(); }
    GLuint GetTextureID() const { return texture_.Name(); }
    GLuint GetWidth() const { return static_cast<GLuint>(texture_.Width()); }
    GLuint GetHeight() const { return static_cast<GLuint>(texture_.Height()); }
    GLenum GetInternalFormat() const { return format_; }
    TextureView View() const { return texture_.View(); }
    // Described the way the host describes its input textures.
    FFGLTextureStruct GetTextureInfo() const;
    // Both names still name live GL objects (false after a lost context).
    bool IsValid() const;

private:
    GLFramebuffer framebuffer_;
    GLTexture texture_;
    GLenum format_ = 0;
};

// Six vertices, two triangles covering clip space; five floats a vertex
// (u, v, x, y, z): uv at attribute 1, position at attribute 0. Move-only.
class FFGLScreenQuad {
public:
    bool Create();
    void Draw() const;
    // The quad `instances` times in one draw (gl_InstanceID tells them apart).
    void DrawInstanced(GLsizei instances) const;
    void Release();
    bool IsReady() const { return vao_.Live(); }

private:
    GLVertexArray vao_;
    GLBuffer vbo_;
};

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo);
    ~ScopedFBOBinding();
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint previousDraw_ = 0;
    GLint previousRead_ = 0;
};

class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height);
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint previous_[4] = {0, 0, 0, 0};
};

class ScopedSamplerActivation {
public:
    explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
    ~ScopedTextureBinding() { glBindTexture(target_, 0); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLenum target_;
};

class Scoped2DTextureBinding : public ScopedTextureBinding {
public:
    explicit Scoped2DTextureBinding(GLuint texture) : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}
};

class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOBinding() { glBindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

class ScopedBufferBinding {
public:
    ScopedBufferBinding(GLenum target, GLuint buffer) : target_(target) { glBindBuffer(target, buffer); }
    ~ScopedBufferBinding() { glBindBuffer(target_, 0); }
    ScopedBufferBinding(const ScopedBufferBinding&) = delete;
    ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

private:
    GLenum target_;
};

// A buffer at uniform-buffer binding point `index` (and, as GL does it, at
// the generic GL_UNIFORM_BUFFER binding) for the scope.
class ScopedUniformBufferBinding {
public:
    ScopedUniformBufferBinding(GLuint index, GLuint buffer) : index_(index) {
        glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer);
    }
    ~ScopedUniformBufferBinding() { glBindBufferBase(GL_UNIFORM_BUFFER, index_, 0); }
    ScopedUniformBufferBinding(const ScopedUniformBufferBinding&) = delete;
    ScopedUniformBufferBinding& operator=(const ScopedUniformBufferBinding&) = delete;

private:
    GLuint index_;
};

// The pixel-store state one direction of transfer depends on: alignment, row
// length, skip rows and pixels, image height, skip images, swap bytes, and the
// pixel buffer bound for it. Saved on construction and restored on
// destruction (the previous values, so this nests). The scope starts from rows
// in client memory: no pixel buffer bound, every setting 0 but the alignment
// given; only values that differ are set. Inside the scope a pixel buffer may
// be bound (it is restored), the settings are left as the scope set them.
enum class PixelTransfer { Unpack, Pack };

class ScopedPixelStore {
public:
    ScopedPixelStore(PixelTransfer transfer, GLint alignment);
    ~ScopedPixelStore();
    ScopedPixelStore(const ScopedPixelStore&) = delete;
    ScopedPixelStore& operator=(const ScopedPixelStore&) = delete;

    static constexpr int kSettings = 7;

private:
    const GLenum* names_;
    GLenum bufferTarget_;
    GLint saved_[kSettings] = {};
    GLint wanted_[kSettings] = {};
    GLint buffer_ = 0;
};

}  // namespace ffglex
