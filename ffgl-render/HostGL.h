// HostGL.h - the GL objects a host owns around a plug-in call: the input
// texture it hands over and the output framebuffer it lets the plug-in draw
// into. Needs a current GL context (glad loaded); nothing here touches GL in
// a constructor. Every method leaves the FFGL default state behind (no
// texture bound, unit 0 active, pixel store at defaults), except that
// OutputTarget::Bind binds the target and sets the viewport, as a host does
// before a plug-in call.
#pragma once

#include <glad/gl.h>

#include <string>
#include <vector>

#include "FFGLABI.h"
#include "Image.h"

namespace hostkit {

// A GL_TEXTURE_2D (RGBA8, linear filtering, clamp to edge) holding a picture
// in its bottom-left Width x Height corner of a possibly larger hardware
// size. The padding is filled with opaque magenta so that a plug-in that
// ignores maxUV shows it.
class InputTexture {
public:
    InputTexture() = default;
    ~InputTexture() { Release(); }
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Uploads `picture`; hardware size 0 means the picture's own size. The
    // texture is reallocated only when the hardware size changes. Fails when
    // the hardware size is smaller than the picture.
    bool Upload(const Image& picture, int hardwareWidth, int hardwareHeight, std::string* error);
    void Release();
    // The description PROCESS_OPENGL takes.
    FFGLTextureStruct Describe() const;
    GLuint Handle() const { return texture_; }

private:
    GLuint texture_ = 0;
    int width_ = 0, height_ = 0, hwWidth_ = 0, hwHeight_ = 0;
};

// A framebuffer with one RGBA8 colour texture: the host's output.
class OutputTarget {
public:
    OutputTarget() = default;
    ~OutputTarget() { Release(); }
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // internalFormat: GL_RGBA8 as most hosts, or a float format (GL_RGBA16F,
    // GL_RGBA32F) as hosts with a high-precision pipeline use.
    bool Create(int width, int height, std::string* error, GLenum internalFormat = GL_RGBA8);
    void Release();
    // Binds it as draw and read framebuffer and sets the viewport to it.
    void Bind() const;
    // Bind() and clear to transparent black.
    void BindAndClear() const;
    // Reads the colour texture back (premultiplied, bottom-up). Binds the
    // target for reading and leaves it bound as draw and read framebuffer.
    Image ReadBack() const;
    // The same as floats (width x height x 4), unclamped in a float target.
    std::vector<float> ReadBackFloat() const;

    GLuint Fbo() const { return fbo_; }
    GLuint Texture() const { return texture_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // {0, 0, width, height}, as the host's viewport.
    void Viewport(GLint out[4]) const;

private:
    GLuint fbo_ = 0;
    GLuint texture_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace hostkit
