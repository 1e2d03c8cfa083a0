// HostGL.cpp - the host's input texture and output framebuffer.
#include "HostGL.h"

#include <vector>

namespace hostkit {

// `error` may be null. A hardware size of 0 or less means the picture's own size.
bool InputTexture::Upload(const Image& picture, int hardwareWidth, int hardwareHeight, std::string* error) {
    if (picture.Empty()) {
        if (error) *error = "empty input picture";
        return false;
    }
    const int hwW = hardwareWidth > 0 ? hardwareWidth : picture.width;
    const int hwH = hardwareHeight > 0 ? hardwareHeight : picture.height;
    // For example, a 100x50 picture with hardware size 128x64 passes; with 64x64 it fails.
    if (hwW < picture.width || hwH < picture.height) {
        if (error)
            *error = "hardware size " + std::to_string(hwW) + "x" + std::to_string(hwH) +
                     " is smaller than the input " + std::to_string(picture.width) + "x" +
                     std::to_string(picture.height);
        return false;
    }
    // Unit 0 is selected explicitly, because the texture bindings below act on the active unit.
    glActiveTexture(GL_TEXTURE0);
    // Storage is allocated only for a new texture or a changed hardware size; otherwise the
    // existing 128x64 storage, say, is only rebound and overwritten.
    if (!texture_ || hwW != hwWidth_ || hwH != hwHeight_) {
        Release();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A single mip level keeps the texture complete with no mipmaps, which the linear min
        // filter needs.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwW, hwH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        hwWidth_ = hwW;
        hwHeight_ = hwH;
    } else {
        glBindTexture(GL_TEXTURE_2D, texture_);
    }
    // The magenta fill runs only when padding exists. It covers the whole texture, here 128*64*4 =
    // 32768 bytes, and the picture then overwrites its corner. This also repaints padding left
    // over by a larger earlier picture.
    if (hwW != picture.width || hwH != picture.height) {
        std::vector<uint8_t> magenta(static_cast<size_t>(hwW) * static_cast<size_t>(hwH) * 4);
        for (size_t i = 0; i < magenta.size(); i += 4) {
            magenta[i] = 255;
            magenta[i + 1] = 0;
            magenta[i + 2] = 255;
            magenta[i + 3] = 255;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hwW, hwH, GL_RGBA, GL_UNSIGNED_BYTE, magenta.data());
    }
    // RGBA8 rows are 4-byte aligned, so the default unpack alignment fits.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.rgba.data());
    // Unbinding restores the default binding on unit 0, so the call leaves no texture bound.
    glBindTexture(GL_TEXTURE_2D, 0);
    width_ = picture.width;
    height_ = picture.height;
    return true;
}

// Zeroing the sizes makes Describe report an empty texture after a release.
void InputTexture::Release() {
    if (texture_) glDeleteTextures(1, &texture_);
    texture_ = 0;
    width_ = height_ = hwWidth_ = hwHeight_ = 0;
}

// With Width 100 and HardwareWidth 128 the picture spans u from 0 to 100/128 = 0.78125, and
// everything past that is magenta.
FFGLTextureStruct InputTexture::Describe() const {
    FFGLTextureStruct t{};
    t.Width = static_cast<FFUInt32>(width_);
    t.Height = static_cast<FFUInt32>(height_);
    t.HardwareWidth = static_cast<FFUInt32>(hwWidth_);
    t.HardwareHeight = static_cast<FFUInt32>(hwHeight_);
    t.Handle = texture_;
    return t;
}

// `error` may be null. Calling Release first lets Create be repeated on the same object without
// leaking the old objects.
bool OutputTarget::Create(int width, int height, std::string* error, GLenum internalFormat) {
    Release();
    if (width <= 0 || height <= 0) {
        if (error) *error = "bad output size";
        return false;
    }
    GLint previousFbo = 0;
    // Only the draw binding is saved, and the restore below goes through GL_FRAMEBUFFER, so the
    // read binding also ends up equal to this value.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFbo);
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // No data is uploaded; the GL_RGBA and GL_UNSIGNED_BYTE pair only needs to be valid alongside
    // `internalFormat`.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
    // On failure everything is released and the size stays 0, so Width() and Height() read 0.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        if (error) *error = "the output framebuffer is incomplete";
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void OutputTarget::Release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    fbo_ = texture_ = 0;
    width_ = height_ = 0;
}

// GL_FRAMEBUFFER binds the draw and read framebuffer together, and the viewport matches what
// Viewport() reports.
void OutputTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

void OutputTarget::BindAndClear() const {
    Bind();
    // A clear colour of 0,0,0,0 is also the one CheckFFGLState expects, so clearing leaves that
    // state as FFGL requires.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

Image OutputTarget::ReadBack() const {
    // glReadPixels writes width x height x 4 bytes into `img.rgba`. The default pack alignment of
    // 4 fits, because every RGBA8 row is a multiple of 4 bytes.
    Image img(width_, height_);
    Bind();
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    return img;
}

std::vector<float> OutputTarget::ReadBackFloat() const {
    std::vector<float> rgba(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    Bind();
    // From an RGBA8 target each byte arrives normalised, e.g. 255 becomes 1.0. A float target
    // returns its stored values.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, rgba.data());
    return rgba;
}

// The same rectangle Bind sets, so it can serve as the expected viewport for CheckFFGLState and
// ResetFFGLState.
void OutputTarget::Viewport(GLint out[4]) const {
    out[0] = 0;
    out[1] = 0;
    out[2] = width_;
    out[3] = height_;
}

}  // namespace hostkit
