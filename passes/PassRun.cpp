// PassRun.cpp - a pass's target, program and inputs (see PassRun.h).
#include "PassRun.h"

#include <cstring>

namespace fx {

// Reattaches and resets the draw buffers only when the pair differs from the one last attached, so
// drawing into the same two textures pass after pass costs a single bind of the framebuffer.
bool TwoTargetFramebuffer::BindWith(GLuint texture0, GLuint texture1) {
    if (!fbo_.Create()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Name());
    if (attached_[0] != texture0 || attached_[1] != texture1) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture0, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, texture1, 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // Without this list only colour attachment 0 would be drawn, so the fragment shader's
        // second output would never reach texture1.
        glDrawBuffers(2, buffers);
        attached_[0] = texture0;
        attached_[1] = texture1;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            attached_[0] = attached_[1] = 0;  // attach again next time
            return false;
        }
    }
    return true;
}

void TwoTargetFramebuffer::Release() {
    fbo_.Release();
    // Forgetting the pair makes the next BindWith on a newly made framebuffer attach the textures
    // rather than skip them as already attached.
    attached_[0] = attached_[1] = 0;
}

PassTarget PassTarget::Of(const ffglex::FFGLFBO& target) {
    PassTarget t;
    t.kind_ = Kind::One;
    t.framebuffer_ = target.GetGLID();
    t.width_ = static_cast<GLsizei>(target.GetWidth());
    t.height_ = static_cast<GLsizei>(target.GetHeight());
    return t;
}

PassTarget PassTarget::Two(TwoTargetFramebuffer& framebuffer, const ffglex::FFGLFBO& target0,
                           const ffglex::FFGLFBO& target1) {
    PassTarget t;
    t.kind_ = Kind::Two;
    t.two_ = &framebuffer;
    t.textures_[0] = target0.GetTextureID();
    t.textures_[1] = target1.GetTextureID();
    // A pair of different sizes, or one without a GL framebuffer, gets size 0 x 0, which Pass then
    // refuses; e.g. 1920x1080 with 960x540 gives no target.
    const bool sameSize = target0.GetWidth() == target1.GetWidth() && target0.GetHeight() == target1.GetHeight();
    const bool live = target0.GetGLID() != 0 && target1.GetGLID() != 0;
    t.width_ = sameSize && live ? static_cast<GLsizei>(target0.GetWidth()) : 0;
    t.height_ = sameSize && live ? static_cast<GLsizei>(target0.GetHeight()) : 0;
    return t;
}

// `viewport` must hold four values (x, y, width, height); x and y are kept only for the Host
// viewport call.
PassTarget PassTarget::Host(GLuint fbo, const GLint viewport[4]) {
    PassTarget t;
    t.kind_ = Kind::Host;
    t.framebuffer_ = fbo;
    t.x_ = viewport[0];
    t.y_ = viewport[1];
    t.width_ = viewport[2];
    t.height_ = viewport[3];
    return t;
}

// ready_ stays false on every early return, and the destructor undoes only what the restore flags
// record as saved, so a half-made pass still restores cleanly.
Pass::Pass(ffglex::FFGLShader& program, const PassTarget& target) : program_(&program) {
    using Kind = PassTarget::Kind;
    if (!program.IsReady()) return;
    if (target.kind_ != Kind::Current) {
        if (target.width_ <= 0 || target.height_ <= 0) return;
        if (target.kind_ == Kind::One && target.framebuffer_ == 0) return;
        // The viewport: the host's is set and stays; a target's is its size,
        // the previous one restored at the end.
        if (target.kind_ == Kind::Host) {
            glViewport(target.x_, target.y_, target.width_, target.height_);
        } else {
            if (target.knownViewport_) {
                // Four GLints are copied from the caller's array, which spares a glGetIntegerv
                // read-back from the driver.
                std::memcpy(previousViewport_, target.knownViewport_, sizeof(previousViewport_));
            } else {
                glGetIntegerv(GL_VIEWPORT, previousViewport_);
            }
            restoreViewport_ = true;
        }
        if (!target.callersScope_) {
            // Both bindings are saved because binding GL_FRAMEBUFFER below replaces the draw and
            // the read binding together.
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
            restoreFramebuffer_ = true;
        }
        if (target.kind_ != Kind::Two) {
            glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
        } else if (!target.two_->BindWith(target.textures_[0], target.textures_[1])) {
            return;  // the destructor restores what was saved
        }
        // Only non-Host targets reach this. With Area(960, 540) on a 1920x1080 target the viewport
        // is (0, 0, 960, 540); an area of 0 keeps the full size.
        if (restoreViewport_)
            glViewport(0, 0, target.areaWidth_ > 0 ? target.areaWidth_ : target.width_,
                       target.areaHeight_ > 0 ? target.areaHeight_ : target.height_);
    }
    glUseProgram(program.GetGLID());
    // The unit table is made only after the program is in use, because ScopedUnits::Sampler sets
    // the sampler uniform on the current program.
    bound_.emplace();
    ready_ = true;
}

Pass::~Pass() {
    // Unbinding the units first leaves texture unit 0 active before the program, viewport and
    // framebuffer are restored.
    bound_.reset();
    if (ready_) glUseProgram(0);
    if (restoreViewport_)
        glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    if (restoreFramebuffer_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    }
}

Pass& Pass::Input(const char* sampler, GLuint texture) {
    if (!ready_) return *this;
    for (size_t i = 0; i < inputCount_; ++i) {
        // Names are compared as text, so the same name passed from two different pointers still
        // finds the same unit.
        if (std::strcmp(samplers_[i], sampler) != 0) continue;
        if (textures_[i] != texture) bound_->Rebind(units_[i], texture);
        textures_[i] = texture;
        // The uniform is set again because UseProgram may have switched to a program that has not
        // yet been pointed at this unit.
        program_->Set(sampler, static_cast<int>(units_[i]));
        return *this;
    }
    const GLuint unit = bound_->Sampler(*program_, sampler, texture);
    if (inputCount_ < kMaxInputs) {
        samplers_[inputCount_] = sampler;
        units_[inputCount_] = unit;
        textures_[inputCount_] = texture;
        ++inputCount_;
    }
    return *this;
}

int Pass::InputUnit(const char* sampler) const {
    for (size_t i = 0; i < inputCount_; ++i)
        if (std::strcmp(samplers_[i], sampler) == 0) return static_cast<int>(units_[i]);
    // A pass that is not Ready records no inputs, so it answers -1 for every name.
    return -1;
}

void Pass::UseProgram(ffglex::FFGLShader& program) {
    if (!ready_ || !program.IsReady()) return;
    program_ = &program;
    glUseProgram(program.GetGLID());
    // Sampler uniforms belong to each program, so every recorded input must be pointed at its unit
    // again in the new one.
    for (size_t i = 0; i < inputCount_; ++i) program.Set(samplers_[i], static_cast<int>(units_[i]));
}

void Pass::Clear() const {
    if (!ready_) return;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // glClear ignores the viewport, so a pass with an Area still clears the whole target, and with
    // two targets it clears both draw buffers.
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace fx
