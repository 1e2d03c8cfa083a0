// TestGL.cpp - the shared headless context and the owned GL test objects.
#include "TestGL.h"

#include <HeadlessGL.h>

#include <cstdlib>
#include <utility>

namespace testsupport {
namespace {

// Errors left by earlier calls must not be taken for ours.
void DrainGLErrors() {
    // The drain stops after 16 reads, so it always ends even if errors keep coming; after it, a
    // glGetError check sees only errors from the calls that follow.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

// The context, the result of creating it and the tried flag are function statics, so creation is
// attempted once per process and every later call reuses that outcome.
bool EnsureTestGL(std::string* error) {
    // One context for the whole process: llvmpipe context creation is slow,
    // and every GPU test runs on the test thread.
    static hostkit::HeadlessGL gl;
    static bool created = false;
    static std::string createError;
    static bool tried = false;
    // `tried`, not `created`, guards this block, so a failed creation is not retried and later
    // calls return the stored createError without calling Create again.
    if (!tried) {
        tried = true;
        // Instances in this process take their time from the host time the
        // test sends (the demo clock), never from the real-time clock, so
        // every run renders the same inputs whatever the machine's load.
        setenv("FX_DEMO_CLOCK", "1", 1);
        // Create runs after the setenv above, so the variable is already in the environment when
        // the context is made.
        created = gl.Create(&createError);
    }
    // A context that exists but cannot be made current fails only this call; the next call tries
    // MakeCurrent again.
    if (created && !gl.MakeCurrent()) {
        if (error) *error = "could not make the test context current";
        return false;
    }
    // error may be null, in which case only the false result reports the failure.
    if (!created && error) *error = createError;
    return created;
}

// Each check appends one phrase, joined by "; ", so the default state gives the empty string; for
// example program 3 in use plus blending on gives "program 3 in use; blend enabled".
std::string DescribeNonDefaultGLState() {
    std::string out;
    auto note = [&out](const std::string& what) { out += (out.empty() ? "" : "; ") + what; };
    GLint v = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &v);
    if (v != 0) note("program " + std::to_string(v) + " in use");
    glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
    // The unit is reported as an offset from GL_TEXTURE0, so GL_TEXTURE2 reads as "active texture
    // unit 2".
    if (v != GL_TEXTURE0) note("active texture unit " + std::to_string(v - GL_TEXTURE0));
    // The active unit is saved because the loop below switches units to query each one, and
    // restoring it keeps this check from changing the state it reports.
    GLint active = v;
    // Only units 0 to 15 and only their 2D binding are looked at.
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
        if (v != 0) note("texture " + std::to_string(v) + " on unit " + std::to_string(unit));
    }
    glActiveTexture(GLenum(active));
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &v);
    if (v != 0) note("vertex array bound");
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &v);
    if (v != 0) note("array buffer bound");
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &v);
    if (v != 0) note("pixel pack buffer bound");
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &v);
    if (v != 0) note("pixel unpack buffer bound");
    // Draw and read bindings are checked separately, so a read framebuffer left bound after a
    // read-back is reported even when the draw binding is back at 0.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v);
    if (v != 0) note("draw framebuffer " + std::to_string(v));
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &v);
    if (v != 0) note("read framebuffer " + std::to_string(v));
    const std::pair<GLenum, const char*> caps[] = {
        {GL_BLEND, "blend"}, {GL_DEPTH_TEST, "depth test"}, {GL_SCISSOR_TEST, "scissor test"}, {GL_CULL_FACE, "cull"}};
    for (const auto& cap : caps)
        if (glIsEnabled(cap.first)) note(std::string(cap.second) + " enabled");
    return out;
}

// With w or h of 0 the vector is empty and the loop does nothing; Filled(2, 1, ...) holds 8
// floats, r, g, b, a per texel.
FloatImage FloatImage::Filled(int w, int h, float r, float g, float b, float a) {
    FloatImage image;
    image.width = w;
    image.height = h;
    image.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = a;
    }
    return image;
}

// Texel (x, y) starts at (y * width + x) * 4, counting y from the bottom row; (1, 2) in a 4-wide
// image starts at 36. x and y must lie inside the image, as the index is not range-checked.
std::array<float, 4> FloatImage::At(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void FloatImage::Set(int x, int y, float r, float g, float b, float a) {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = a;
}

// The source is left with id and size 0, so its destructor deletes nothing.
FloatTexture::FloatTexture(FloatTexture&& other) noexcept
    : id_(std::exchange(other.id_, 0)), width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)) {}

// Self-assignment is skipped so Release does not delete the texture being kept; otherwise the
// current texture is deleted before the other's is taken over.
FloatTexture& FloatTexture::operator=(FloatTexture&& other) noexcept {
    if (this != &other) {
        Release();
        id_ = std::exchange(other.id_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

// Releasing first means a failed Create leaves the object empty rather than holding its earlier
// texture.
bool FloatTexture::Create(const FloatImage& image, GLint filter) {
    Release();
    // An invalid image returns false before any GL call.
    if (!image.Valid()) return false;
    DrainGLErrors();
    GLint previous = 0;
    // The active unit's 2D binding is saved and put back after the upload, so creating a texture
    // leaves a test's bindings as they were.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, image.width, image.height, 0, GL_RGBA, GL_FLOAT, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    // Errors were drained before these calls, so any error here comes from them; the new texture
    // is then deleted and the size stays 0.
    if (glGetError() != GL_NO_ERROR) {
        Release();
        return false;
    }
    // The size is recorded only on success, so Width() of 0 means there is no texture.
    width_ = image.width;
    height_ = image.height;
    return true;
}

// Name 0 is never passed to glDeleteTextures, and the reset fields let Release run again, as the
// destructor does after an explicit Release.
void FloatTexture::Release() {
    if (id_) glDeleteTextures(1, &id_);
    id_ = 0;
    width_ = height_ = 0;
}

FloatTarget::FloatTarget(FloatTarget&& other) noexcept
    : fbo_(std::exchange(other.fbo_, 0)),
      texture_(std::exchange(other.texture_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

FloatTarget& FloatTarget::operator=(FloatTarget&& other) noexcept {
    if (this != &other) {
        Release();
        fbo_ = std::exchange(other.fbo_, 0);
        texture_ = std::exchange(other.texture_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

// Non-positive sizes return false before any GL call; the colour texture is allocated without
// data, and both the 2D texture and framebuffer bindings are restored.
bool FloatTarget::Create(int width, int height) {
    Release();
    if (width <= 0 || height <= 0) return false;
    DrainGLErrors();
    GLint previousTexture = 0, previousFbo = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // Completeness is checked while the new framebuffer is still bound, before the previous
    // binding is put back.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    // An incomplete framebuffer or any GL error deletes both objects, leaving the target empty
    // with size 0.
    if (!complete || glGetError() != GL_NO_ERROR) {
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void FloatTarget::Release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    fbo_ = 0;
    texture_ = 0;
    width_ = 0;
    height_ = 0;
}

// A target never created, or released, returns an empty image of width 0; the buffer is
// zero-filled first, so nothing uninitialised is returned.
FloatImage FloatTarget::Read() const {
    FloatImage image;
    if (!fbo_) return image;
    image.width = width_;
    image.height = height_;
    image.rgba.assign(size_t(width_) * size_t(height_) * 4, 0.0f);
    // A row is width * 16 bytes, always a multiple of 4, so pack alignment 4 matches the tightly
    // packed buffer; the caller's alignment and read framebuffer are restored after the read.
    GLint previous = 0, packAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, image.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return image;
}

namespace {

// On success the shader name is returned for the caller to delete; on failure the driver log is
// written to *log as "<stageName> Shader error: ...", the shader is deleted and 0 is returned.
GLuint CompileStage(GLenum stage, const std::string& source, const char* stageName, std::string* log) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The buffer has at least one character even when the reported length is 0, so &driverLog[0]
    // is valid; it is then cut at the first NUL, e.g. a length of 12 counting the terminator
    // leaves 11 characters.
    std::string driverLog(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(driverLog.size()), nullptr, &driverLog[0]);
    driverLog.resize(driverLog.find('\0') == std::string::npos ? driverLog.size() : driverLog.find('\0'));
    if (log) *log = std::string(stageName) + " Shader error: " + driverLog;
    glDeleteShader(shader);
    return 0;
}

}  // namespace

// The log is cleared first so success leaves it empty; a vertex failure returns before the
// fragment stage is compiled, so the log names one stage.
GLuint CompileProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log) {
    if (log) log->clear();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, "Vertex", log);
    if (!vs) return 0;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, "Fragment", log);
    // The compiled vertex shader is deleted here so a fragment failure leaves no shader behind.
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Both shaders are detached and deleted right after linking, whatever the link result, so the
    // program is the only object the caller must delete.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string driverLog(size_t(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, GLsizei(driverLog.size()), nullptr, &driverLog[0]);
    driverLog.resize(driverLog.find('\0') == std::string::npos ? driverLog.size() : driverLog.find('\0'));
    // On a link failure the program is deleted and 0 returned, with the prefixed driver log in
    // *log.
    if (log) *log = "Program link error: " + driverLog;
    glDeleteProgram(program);
    return 0;
}

}  // namespace testsupport
