// TestGL.h - GL plumbing shared by the GPU tests: one headless context per
// test process, float images on the CPU side, owned float textures and
// render targets, program compilation with the driver's log, and a check that
// the GL state is back at the defaults a host expects.
//
// Conventions: images are RGBA float, row 0 is the BOTTOM row (GL order), so
// texel (x, y) has uv ((x + 0.5) / w, (y + 0.5) / h). Every object here owns
// its GL name, is move-only, and deletes it in Release() or its destructor;
// none makes a GL call before it is asked to create something.
#pragma once

#include <glad/gl.h>

#include <array>
#include <string>
#include <vector>

namespace testsupport {

// The process's headless OpenGL 4.1 core context, created and made current on
// first use. Returns false with the reason in *error when none can be made.
// The first call also switches the process to the demo clock (FX_DEMO_CLOCK),
// so effect time follows the host time the tests send.
bool EnsureTestGL(std::string* error);

// Empty when the state a host expects after a plug-in call is in place
// (program 0, texture unit 0, no textures on units 0-15, no VAO or buffers
// bound, blend/depth/scissor/cull off, framebuffer 0); otherwise says what
// differs.
std::string DescribeNonDefaultGLState();

// A w x h RGBA float picture held on the CPU.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba; // width * height * 4, bottom row first

    static FloatImage Filled(int w, int h, float r, float g, float b, float a);
    std::array<float, 4> At(int x, int y) const;
    void Set(int x, int y, float r, float g, float b, float a);
    bool Valid() const { return width > 0 && height > 0 && rgba.size() == size_t(width) * size_t(height) * 4; }
};

// An RGBA32F texture, clamped to the edge.
class FloatTexture {
public:
    FloatTexture() = default;
    ~FloatTexture() { Release(); }
    FloatTexture(FloatTexture&& other) noexcept;
    FloatTexture& operator=(FloatTexture&& other) noexcept;
    FloatTexture(const FloatTexture&) = delete;
    FloatTexture& operator=(const FloatTexture&) = delete;

    // filter: GL_LINEAR (as the framework samples its fields) or GL_NEAREST.
    // Leaves the texture binding of the active unit as it was.
    bool Create(const FloatImage& image, GLint filter = GL_LINEAR);
    void Release();
    GLuint Id() const { return id_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    GLuint id_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// A framebuffer with one RGBA32F colour texture, for drawing and reading back.
class FloatTarget {
public:
    FloatTarget() = default;
    ~FloatTarget() { Release(); }
    FloatTarget(FloatTarget&& other) noexcept;
    FloatTarget& operator=(FloatTarget&& other) noexcept;
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;

    // Leaves the framebuffer and texture bindings as they were.
    bool Create(int width, int height);
    void Release();
    // Reads the whole target (bottom row first); restores the read framebuffer.
    FloatImage Read() const;

    GLuint Framebuffer() const { return fbo_; }
    GLuint Texture() const { return texture_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    GLuint fbo_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Compiles and links a vertex + fragment program. On failure returns 0 and
// puts "<Stage> Shader error: <driver log>" (or the link log) in *log.
GLuint CompileProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log);

}  // namespace testsupport
