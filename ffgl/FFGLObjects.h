// FFGLObjects.h - one owner type per GL object kind, and the texture view.
//
// Every owner holds GL names it made and is move-only. Its verbs are the same
// for every kind: Create… makes the names (true when they exist afterwards;
// a failed create leaves nothing behind) and Release() deletes them and
// leaves the owner empty; Release on an empty owner does nothing.
// Moving hands the names over and leaves the source empty (it then releases
// nothing); a move into an owner that still holds names releases them first.
//
// No GL call in a constructor or destructor: a probe instance has no context
// and the host may destroy instances on another thread. Owners are released
// explicitly (DeInit) while their context is current; an owner destroyed
// while it still holds names leaves them to the context.
//
// Glossary:
//   name  the GLuint (or GLsync) GL hands out; 0 is "none".
//   view  a non-owning (name, width, height) for a texture someone else owns
//         (the host's input, a field target): copying or dropping a view
//         never deletes anything.
#pragma once

#include <glad/gl.h>

#include <cstdint>

namespace ffglex {

// A texture that belongs to someone else, with its size in texels.
struct TextureView {
    GLuint name = 0;
    GLsizei width = 0;
    GLsizei height = 0;

    bool Empty() const { return name == 0; }
};

// The one-name owners share their moves; Kind supplies Make(GLuint*) and
// Delete(GLuint*).
template <class Kind>
class GLName {
public:
    GLName() = default;
    ~GLName() = default;  // no GL here: Release() with the context current
    GLName(GLName&& other) noexcept : name_(other.name_) { other.name_ = 0; }
    GLName& operator=(GLName&& other) noexcept {
        if (this != &other) {
            Release();
            name_ = other.name_;
            other.name_ = 0;
        }
        return *this;
    }
    GLName(const GLName&) = delete;
    GLName& operator=(const GLName&) = delete;

    // Makes a name unless one is held already.
    bool Create() {
        if (!name_) Kind::Make(&name_);
        return name_ != 0;
    }
    void Release() {
        if (name_) Kind::Delete(&name_);
        name_ = 0;
    }
    GLuint Name() const { return name_; }
    bool Live() const { return name_ != 0; }

private:
    GLuint name_ = 0;
};

struct BufferKind {
    static void Make(GLuint* name) { glGenBuffers(1, name); }
    static void Delete(GLuint* name) { glDeleteBuffers(1, name); }
};
struct VertexArrayKind {
    static void Make(GLuint* name) { glGenVertexArrays(1, name); }
    static void Delete(GLuint* name) { glDeleteVertexArrays(1, name); }
};
struct FramebufferKind {
    static void Make(GLuint* name) { glGenFramebuffers(1, name); }
    static void Delete(GLuint* name) { glDeleteFramebuffers(1, name); }
};
struct TextureKind {
    static void Make(GLuint* name) { glGenTextures(1, name); }
    static void Delete(GLuint* name) { glDeleteTextures(1, name); }
};

using GLBuffer = GLName<BufferKind>;
using GLVertexArray = GLName<VertexArrayKind>;
using GLFramebuffer = GLName<FramebufferKind>;

// A texture name with the size its owner gave its storage (the owner binds it
// and specifies the storage after Create; SetSize records what it chose).
class GLTexture {
public:
    GLTexture() = default;
    ~GLTexture() = default;
    GLTexture(GLTexture&& other) noexcept;
    GLTexture& operator=(GLTexture&& other) noexcept;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    // Makes the name (unless held) and records the size.
    bool Create(GLsizei width, GLsizei height);
    void Release();
    GLuint Name() const { return name_.Name(); }
    bool Live() const { return name_.Live(); }
    GLsizei Width() const { return width_; }
    GLsizei Height() const { return height_; }
    TextureView View() const { return TextureView{name_.Name(), width_, height_}; }

private:
    GLName<TextureKind> name_;
    GLsizei width_ = 0;
    GLsizei height_ = 0;
};

// A fence put in the command stream; polled, never waited on.
class GLFence {
public:
    GLFence() = default;
    ~GLFence() = default;
    GLFence(GLFence&& other) noexcept : sync_(other.sync_) { other.sync_ = nullptr; }
    GLFence& operator=(GLFence&& other) noexcept;
    GLFence(const GLFence&) = delete;
    GLFence& operator=(const GLFence&) = delete;

    // Puts a new fence after the commands issued so far (a held one is
    // released first).
    bool Create();
    void Release();
    bool Live() const { return sync_ != nullptr; }
    // Asks once whether the GPU has passed the fence, with a zero time-out
    // (so it never waits) and a flush (so the fence reaches the GPU at all).
    enum class State { None, Pending, Signalled, Failed };
    State Poll() const;
    GLsync Sync() const { return sync_; }

private:
    GLsync sync_ = nullptr;
};

// A fixed number of query names made and deleted together.
class GLQueryPool {
public:
    static constexpr int kMaxQueries = 64;

    GLQueryPool() = default;
    ~GLQueryPool() = default;
    GLQueryPool(GLQueryPool&& other) noexcept;
    GLQueryPool& operator=(GLQueryPool&& other) noexcept;
    GLQueryPool(const GLQueryPool&) = delete;
    GLQueryPool& operator=(const GLQueryPool&) = delete;

    // Makes `count` (1 .. kMaxQueries) names unless some are held.
    bool Create(int count);
    void Release();
    bool Live() const { return count_ != 0; }
    int Count() const { return count_; }
    GLuint Name(int i) const { return names_[i]; }

private:
    void TakeFrom(GLQueryPool& other);

    int count_ = 0;
    GLuint names_[kMaxQueries] = {};
};

}  // namespace ffglex
