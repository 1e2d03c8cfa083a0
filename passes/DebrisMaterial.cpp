// DebrisMaterial.cpp - the debris material's uniform buffer (see
// DebrisMaterial.h).
#include "DebrisMaterial.h"

#include <cstring>

namespace fx {

bool DebrisMaterial::Set(const DebrisPreset& preset) {
    if (held_ && std::memcmp(&preset_, &preset, sizeof(DebrisPreset)) == 0) return true;
    if (!buffer_.Create()) return false;
    unsigned char bytes[size_t(kDebrisMaterialBytes)] = {};
    std::memcpy(bytes, &preset, sizeof(DebrisPreset));
    ffglex::ScopedBufferBinding bind(GL_UNIFORM_BUFFER, buffer_.Name());
    // New storage each time: the driver never waits for draws still reading
    // the previous material.
    glBufferData(GL_UNIFORM_BUFFER, kDebrisMaterialBytes, bytes, GL_DYNAMIC_DRAW);
    preset_ = preset;
    held_ = true;
    ++uploads_;
    return true;
}

void DebrisMaterial::Release() {
    buffer_.Release();
    held_ = false;
}

void AttachDebrisMaterial(QueuedProgram& p) {
    const GLuint program = p.program.GetGLID();
    if (program == 0 || p.attachedId == p.program.Id()) return;
    const GLuint block = glGetUniformBlockIndex(program, "DebrisMaterial");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, kDebrisMaterialBinding);
    p.attachedId = p.program.Id();
}

}  // namespace fx
