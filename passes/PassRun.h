// PassRun.h - one way to run a pass: its program, where it draws, the
// textures it reads by sampler name and its uniforms, then the draw.
//
//   fx::Pass pass(program, fx::PassTarget::Of(out));
//   if (!pass.Ready()) return;            // program not linked, no target
//   pass.Input("prevTex", previous.View()).Set("warm", warm);
//   pass.Draw(quad);                      // the scope's end restores
//
// A Pass binds its target, sets the viewport to the target's size and uses
// the program when it is made. Input picks the texture unit itself (the next
// free one, in call order; a sampler named again keeps its unit), binds the
// texture there and points the sampler at it, so no unit number is written
// anywhere else. At the end of its scope the pass restores by the rule of
// FFGLGL.h: the framebuffer (draw and read) and the viewport to their
// previous values, every unit it bound unbound, texture unit 0 active and
// program 0. A pass that is not Ready binds, sets and draws nothing.
//
// Targets: one render target, two targets drawn in one draw (through a
// TwoTargetFramebuffer), the host's framebuffer over its viewport, or the
// framebuffer bound now (the host's, with its viewport as it is). Sampler
// names are kept for the pass's life: literals, or text that outlives it.
// A pass inside a caller's own framebuffer scope (several passes in a row)
// says so with InCallersScope: it binds its target without saving the
// previous binding.
#pragma once

#include <glad/gl.h>

#include <optional>

#include "FFGLGL.h"
#include "UnitTable.h"

namespace fx {

// A framebuffer drawing into two borrowed textures at once (one draw, two
// outputs). Owns only the framebuffer name; no GL in the constructor.
class TwoTargetFramebuffer {
public:
    TwoTargetFramebuffer() = default;
    TwoTargetFramebuffer(const TwoTargetFramebuffer&) = delete;
    TwoTargetFramebuffer& operator=(const TwoTargetFramebuffer&) = delete;
    // Makes the framebuffer on first use and binds it (draw and read) with
    // the two textures attached; false, with nothing bound, when it cannot be
    // made or is incomplete. The caller restores the previous binding.
    bool BindWith(GLuint texture0, GLuint texture1);
    bool Has(GLuint texture0, GLuint texture1) const {
        return fbo_.Live() && attached_[0] == texture0 && attached_[1] == texture1;
    }
    void Release();

private:
    ffglex::GLFramebuffer fbo_;
    GLuint attached_[2] = {0, 0};
};

// Where a pass draws.
class PassTarget {
public:
    // One render target, at its size.
    static PassTarget Of(const ffglex::FFGLFBO& target);
    // Two same-size targets through `framebuffer`, at their size; a pair of
    // different sizes is no target.
    static PassTarget Two(TwoTargetFramebuffer& framebuffer, const ffglex::FFGLFBO& target0,
                          const ffglex::FFGLFBO& target1);
    // The framebuffer and viewport bound now (the host's): nothing is bound
    // or restored.
    static PassTarget Current() { return PassTarget(); }
    // The host's framebuffer `fbo` over its viewport (x, y, w, h): bound and
    // restored; the viewport is set and left, being the host's own.
    static PassTarget Host(GLuint fbo, const GLint viewport[4]);

    // The caller's scope restores the framebuffer (several passes in a row).
    PassTarget& InCallersScope() {
        callersScope_ = true;
        return *this;
    }
    // Draws over (0, 0, width, height) of a target rather than all of it.
    PassTarget& Area(GLsizei width, GLsizei height) {
        areaWidth_ = width;
        areaHeight_ = height;
        return *this;
    }
    // The viewport the pass restores is known to be `viewport` (x, y, w, h),
    // so it is not read back.
    PassTarget& RestoringViewport(const GLint viewport[4]) {
        knownViewport_ = viewport;
        return *this;
    }

    GLsizei Width() const { return width_; }
    GLsizei Height() const { return height_; }

private:
    friend class Pass;
    enum class Kind { Current, One, Two, Host };
    Kind kind_ = Kind::Current;
    GLuint framebuffer_ = 0;
    TwoTargetFramebuffer* two_ = nullptr;
    GLuint textures_[2] = {0, 0};
    GLint x_ = 0, y_ = 0;
    GLsizei width_ = 0, height_ = 0;
    GLsizei areaWidth_ = 0, areaHeight_ = 0;  // 0: the whole target
    bool callersScope_ = false;
    const GLint* knownViewport_ = nullptr;
};

class Pass {
public:
    Pass(ffglex::FFGLShader& program, const PassTarget& target);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // The program is linked and the target bound.
    bool Ready() const { return ready_; }
    ffglex::FFGLShader& Program() const { return *program_; }

    // Binds `texture` (0: none, the sampler reads zeros) on the sampler's
    // unit and points the program's `sampler` at it.
    Pass& Input(const char* sampler, GLuint texture);
    Pass& Input(const char* sampler, ffglex::TextureView texture) { return Input(sampler, texture.name); }

    template <class... Values>
    Pass& Set(const char* uniform, Values... values) {
        if (ready_) program_->Set(uniform, values...);
        return *this;
    }

    // The unit an input was bound on; -1 when `sampler` is no input.
    int InputUnit(const char* sampler) const;

    // Another program for the same target and inputs (a pass drawn in
    // parts): used from now on, every input's sampler pointed at its unit.
    void UseProgram(ffglex::FFGLShader& program);

    // Clears the target to transparent black.
    void Clear() const;
    void Draw(const ffglex::FFGLScreenQuad& quad) const {
        if (ready_) quad.Draw();
    }

private:
    ffglex::FFGLShader* program_;
    bool ready_ = false;
    // What the end of the scope restores.
    bool restoreFramebuffer_ = false;
    GLint previousDraw_ = 0, previousRead_ = 0;
    bool restoreViewport_ = false;
    GLint previousViewport_[4] = {0, 0, 0, 0};
    // The inputs: sampler names and their units, in call order.
    static constexpr size_t kMaxInputs = UnitTable::kMaxEntries;
    const char* samplers_[kMaxInputs] = {};
    GLuint units_[kMaxInputs] = {};
    GLuint textures_[kMaxInputs] = {};
    size_t inputCount_ = 0;
    std::optional<ScopedUnits> bound_;  // restored first at the end
};

}  // namespace fx
