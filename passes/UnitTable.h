// UnitTable.h - the texture units of one pass, as data: every texture the
// pass reads, by unit, bound in one go and unbound in one go.
//
// Bind binds the entries in the order they were added (each: make its unit
// active, bind its texture); Restore unbinds them in reverse order and leaves
// texture unit 0 active, the FFGL default. A restore-only entry names a unit
// a hook may bind (e.g. an effect's own texture) that must be unbound after
// the pass although the table binds nothing there. ScopedUnits is the same
// table for a pass that binds as it goes: each unit is bound when added, and
// all are restored at the end of the scope. Its Sampler picks the unit itself
// (the next free one, in call order), binds the texture there and points the
// program's sampler at it, so a pass names its inputs by sampler only; the
// pass runner (PassRun.h) binds every pass input through it.
#pragma once

#include <glad/gl.h>

#include <cstddef>

#include "FFGLGL.h"

namespace fx {

class UnitTable {
public:
    static constexpr size_t kMaxEntries = 12;

    // False (nothing added) when the table is full.
    bool Add(GLuint unit, GLuint texture) { return Push(unit, texture, true); }
    bool AddRestoreOnly(GLuint unit) { return Push(unit, 0, false); }

    void Bind() const {
        for (size_t i = 0; i < count_; ++i) {
            if (!entries_[i].bind) continue;
            glActiveTexture(GL_TEXTURE0 + entries_[i].unit);
            glBindTexture(GL_TEXTURE_2D, entries_[i].texture);
        }
    }

    void Restore() const {
        GLuint active = 0xFFFFFFFFu;
        for (size_t i = count_; i-- > 0;) {
            glActiveTexture(GL_TEXTURE0 + entries_[i].unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            active = entries_[i].unit;
        }
        if (active != 0) glActiveTexture(GL_TEXTURE0);
    }

    size_t Count() const { return count_; }
    // The texture the entries of `unit` bind from now on; false when no
    // entry is on that unit.
    bool Retexture(GLuint unit, GLuint texture) {
        bool found = false;
        for (size_t i = 0; i < count_; ++i)
            if (entries_[i].unit == unit) {
                entries_[i].texture = texture;
                found = true;
            }
        return found;
    }
    // The unit of the first entry that binds `texture`.
    bool FindTexture(GLuint texture, GLuint* unit) const {
        for (size_t i = 0; i < count_; ++i)
            if (entries_[i].bind && entries_[i].texture == texture) {
                *unit = entries_[i].unit;
                return true;
            }
        return false;
    }
    bool Has(GLuint unit) const {
        for (size_t i = 0; i < count_; ++i)
            if (entries_[i].unit == unit) return true;
        return false;
    }

private:
    struct Entry {
        GLuint unit = 0;
        GLuint texture = 0;
        bool bind = false;
    };
    bool Push(GLuint unit, GLuint texture, bool bind) {
        if (count_ >= kMaxEntries) return false;
        entries_[count_++] = Entry{unit, texture, bind};
        return true;
    }
    Entry entries_[kMaxEntries];
    size_t count_ = 0;
};

class ScopedUnits {
public:
    ScopedUnits() = default;
    ScopedUnits(const ScopedUnits&) = delete;
    ScopedUnits& operator=(const ScopedUnits&) = delete;
    ~ScopedUnits() { table_.Restore(); }

    // Binds at once; a unit beyond the table's size is not bound at all, so
    // nothing is left bound after the scope.
    void Bind(GLuint unit, GLuint texture) {
        if (!table_.Add(unit, texture)) return;
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    // Binds `texture` (0: none, the sampler reads zeros) on the next unit and
    // sets `sampler` of `program`, which is in use, to that unit; answers it.
    GLuint Sampler(ffglex::FFGLShader& program, const char* sampler, GLuint texture) {
        const GLuint unit = nextUnit_++;
        Bind(unit, texture);
        program.Set(sampler, static_cast<int>(unit));
        return unit;
    }

    // As Sampler, but a texture this scope has already bound (by Sampler or
    // SharedSampler) is not bound again: the sampler points at its unit. For
    // draws that read the same textures in one scope, one after another.
    // Rebind on such a unit changes it for every sampler pointing there.
    GLuint SharedSampler(ffglex::FFGLShader& program, const char* sampler, GLuint texture) {
        if (texture != 0) {
            GLuint unit = 0;
            if (table_.FindTexture(texture, &unit)) {
                program.Set(sampler, static_cast<int>(unit));
                return unit;
            }
        }
        return Sampler(program, sampler, texture);
    }

    // Binds another texture on a unit this scope has already bound.
    void Rebind(GLuint unit, GLuint texture) {
        if (!table_.Retexture(unit, texture)) return;
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
    }

private:
    UnitTable table_;
    GLuint nextUnit_ = 0;
};

}  // namespace fx
