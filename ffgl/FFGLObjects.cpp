// FFGLObjects.cpp - the texture, fence and query-pool owners.
#include "FFGLObjects.h"

namespace ffglex {

// The source's name goes through GLName's move, which zeroes it there, and its size is zeroed too,
// so the moved-from texture gives an empty 0x0 view.
GLTexture::GLTexture(GLTexture&& other) noexcept
    : name_(static_cast<GLName<TextureKind>&&>(other.name_)), width_(other.width_), height_(other.height_) {
    other.width_ = other.height_ = 0;
}

GLTexture& GLTexture::operator=(GLTexture&& other) noexcept {
    if (this != &other) {
        // If this texture still holds a live name, GLName's move deletes it with glDeleteTextures,
        // so a context must be current whenever a live texture is overwritten.
        name_ = static_cast<GLName<TextureKind>&&>(other.name_);  // releases ours first
        width_ = other.width_;
        height_ = other.height_;
        other.width_ = other.height_ = 0;
    }
    return *this;
}

// A live name is kept, so calling Create again only records a new size, and the size is not
// checked. A failed create leaves the old size in place.
bool GLTexture::Create(GLsizei width, GLsizei height) {
    if (!name_.Create()) return false;
    width_ = width;
    height_ = height;
    return true;
}

void GLTexture::Release() {
    name_.Release();
    width_ = height_ = 0;
}

GLFence& GLFence::operator=(GLFence&& other) noexcept {
    if (this != &other) {
        // Any fence held here is deleted before the source's sync is taken, so it is never lost.
        Release();
        sync_ = other.sync_;
        other.sync_ = nullptr;
    }
    return *this;
}

bool GLFence::Create() {
    Release();
    sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return sync_ != nullptr;
}

void GLFence::Release() {
    if (sync_) glDeleteSync(sync_);
    sync_ = nullptr;
}

GLFence::State GLFence::Poll() const {
    if (!sync_) return State::None;
    // The zero time-out makes this a single query. The flush bit is needed, because without it an
    // unflushed fence could stay Pending forever.
    const GLenum status = glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED) return State::Signalled;
    // GL_TIMEOUT_EXPIRED, the usual "not yet" answer, lands on Pending.
    return status == GL_WAIT_FAILED ? State::Failed : State::Pending;
}

// The members start from their defaults (count 0, all slots zero) before TakeFrom copies the
// source over them.
GLQueryPool::GLQueryPool(GLQueryPool&& other) noexcept { TakeFrom(other); }

GLQueryPool& GLQueryPool::operator=(GLQueryPool&& other) noexcept {
    if (this != &other) {
        Release();
        TakeFrom(other);
    }
    return *this;
}

void GLQueryPool::TakeFrom(GLQueryPool& other) {
    count_ = other.count_;
    // All kMaxQueries slots are copied, not only count_, so the source is left with every slot at
    // zero.
    for (int i = 0; i < kMaxQueries; ++i) {
        names_[i] = other.names_[i];
        other.names_[i] = 0;
    }
    other.count_ = 0;
}

bool GLQueryPool::Create(int count) {
    // A live pool answers true whatever count is asked for, even a different one.
    if (count_) return true;
    if (count < 1 || count > kMaxQueries) return false;
    glGenQueries(count, names_);
    for (int i = 0; i < count; ++i) {
        // If any generated name is 0, the whole batch is deleted (glDeleteQueries skips zeros) and
        // count_ stays 0. For example, with count 4 and names {5,6,0,8}, names 5, 6 and 8 are
        // deleted and the call returns false.
        if (names_[i] == 0) {
            glDeleteQueries(count, names_);
            for (GLuint& n : names_) n = 0;
            return false;
        }
    }
    count_ = count;
    return true;
}

void GLQueryPool::Release() {
    // Only the first count_ slots hold names, so only they are deleted; every slot is then
    // cleared.
    if (count_) glDeleteQueries(count_, names_);
    for (GLuint& n : names_) n = 0;
    count_ = 0;
}

}  // namespace ffglex
