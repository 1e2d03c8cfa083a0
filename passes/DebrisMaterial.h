// DebrisMaterial.h - the debris material on the GPU: this frame's preset in
// one uniform buffer, read by the simulation and by every program built on
// the piece quads through the DebrisMaterial block (debris_material.glsl).
//
// DebrisPreset is the block's mirror: its members are 4-byte scalars in the
// block's order, so std140 places member i at 4 * i bytes, the offsets the
// struct has (checked below; tests/debris compares them with the driver's).
// Set uploads the preset only when it differs from the one the buffer holds
// (a change of Material, not every frame), into a buffer made once.
//
// Programs that declare the block have it pointed at kDebrisMaterialBinding
// by AttachDebrisMaterial, once per linked program (the binding is program
// state and a link resets it), before their first draw.
//
// GL state: Set binds GL_UNIFORM_BUFFER only inside its scope (reset to 0);
// a draw puts the buffer at the binding point with
// ffglex::ScopedUniformBufferBinding (reset to 0 at the end of the scope).
// No GL in the constructor; Release with the context current.
#pragma once

#include "DebrisPresets.h"
#include "FFGLGL.h"
#include "ProgramQueue.h"

#include <cstddef>
#include <type_traits>

namespace fx {

// The uniform-buffer binding point of the debris material.
constexpr GLuint kDebrisMaterialBinding = 0;

// The mirror's layout: 23 scalars of 4 bytes with nothing between them, so
// member i sits at 4 * i as std140 wants it.
constexpr size_t kDebrisMaterialMembers = 23;
static_assert(std::is_standard_layout<DebrisPreset>::value, "DebrisPreset mirrors a uniform block");
static_assert(sizeof(float) == 4 && sizeof(int) == 4, "std140 scalars are 4 bytes");
static_assert(sizeof(DebrisPreset) == 4 * kDebrisMaterialMembers, "every DebrisPreset member is a 4-byte scalar");
static_assert(offsetof(DebrisPreset, mG) == 0 && offsetof(DebrisPreset, mLife) == 4 * 11 &&
                  offsetof(DebrisPreset, mShape) == 4 * 18 && offsetof(DebrisPreset, collide) == 4 * 22,
              "DebrisPreset's members in the block's order (debris_material.glsl)");
// The buffer's size: the block rounded up to a vec4, as std140 sizes it.
constexpr GLsizeiptr kDebrisMaterialBytes = GLsizeiptr((sizeof(DebrisPreset) + 15) / 16 * 16);

class DebrisMaterial {
public:
    DebrisMaterial() = default;  // no GL here
    DebrisMaterial(const DebrisMaterial&) = delete;
    DebrisMaterial& operator=(const DebrisMaterial&) = delete;

    // Makes the buffer (first call) and uploads `preset` unless the buffer
    // holds it already. False when the buffer cannot be made.
    bool Set(const DebrisPreset& preset);
    void Release();
    // The preset the buffer holds (nullptr before Set and after Release).
    const DebrisPreset* Preset() const { return held_ ? &preset_ : nullptr; }
    GLuint Buffer() const { return buffer_.Name(); }
    // Uploads so far (for tests: a frame of the same material uploads nothing).
    int Uploads() const { return uploads_; }

private:
    ffglex::GLBuffer buffer_;
    DebrisPreset preset_{};
    bool held_ = false;
    int uploads_ = 0;
};

// Points the DebrisMaterial block of `p`'s program (if it declares one) at
// kDebrisMaterialBinding, once per linked program. The program must be ready.
void AttachDebrisMaterial(QueuedProgram& p);

}  // namespace fx
