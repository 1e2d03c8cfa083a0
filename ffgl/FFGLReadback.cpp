// FFGLReadback.cpp - the asynchronous read-back.
#include "FFGLReadback.h"

#include <cstring>

#include "FFGLGL.h"

namespace ffglex {

namespace {
// Binds a buffer to the pack target for a map or an unmap, and puts the
// previous binding back (the pack settings play no part there).
class PackBufferBinding {
public:
    explicit PackBufferBinding(GLuint buffer) {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous_);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    }
    ~PackBufferBinding() { glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous_)); }
    PackBufferBinding(const PackBufferBinding&) = delete;
    PackBufferBinding& operator=(const PackBufferBinding&) = delete;

private:
    GLint previous_ = 0;
};

// Queues a read of the rectangle from the bound read framebuffer into
// `buffer` (made on first use), whose store is `bytes`, or `capacity` when
// that is larger; *storeBytes is the store it has (kept while it fits).
// With a pack buffer bound glReadPixels only queues the copy; offset 0.
bool QueueRead(GLBuffer& buffer, size_t* storeBytes, GLint x, GLint y, GLsizei width, GLsizei height,
               GLenum format, GLenum type, size_t bytes, size_t capacity) {
    if (!buffer.Create()) return false;
    ScopedPixelStore pack(PixelTransfer::Pack, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.Name());
    const size_t store = bytes > capacity ? bytes : capacity;
    if (store != *storeBytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(store), nullptr, GL_STREAM_READ);
        *storeBytes = store;
    }
    glReadPixels(x, y, width, height, format, type, nullptr);
    return true;
}

// Polls the fence of a read in flight once (zero time-out). True when it has
// signalled; else *result says why not (Idle, NotReady, or WaitFailed, which
// drops the read). A signalled or failed fence is released.
template <class Result>
bool ReadSignalled(GLFence& fence, Result* result) {
    switch (fence.Poll()) {
    case GLFence::State::None:
        *result = Result::Idle;
        return false;
    case GLFence::State::Pending:
        *result = Result::NotReady;
        return false;
    case GLFence::State::Failed:
        fence.Release();
        *result = Result::WaitFailed;
        return false;
    case GLFence::State::Signalled:
        break;
    }
    fence.Release();
    return true;
}
}  // namespace

bool AsyncReadback::Start(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                          size_t bytes, size_t capacity) {
    if (Pending() || bytes == 0) return false;
    if (!QueueRead(buffer_, &bufferBytes_, x, y, width, height, format, type, bytes, capacity)) return false;
    if (!fence_.Create()) return false;  // nothing pending: the next frame reads again
    pendingBytes_ = bytes;
    return true;
}

AsyncReadback::Result AsyncReadback::Poll() {
    Result notYet = Result::Idle;
    return ReadSignalled(fence_, &notYet) ? Result::Copied : notYet;  // Copied: the caller copies now
}

bool AsyncReadback::CopyOut(void* destination) {
    ScopedPixelStore pack(PixelTransfer::Pack, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_.Name());
    const void* mapped =
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(pendingBytes_), GL_MAP_READ_BIT);
    if (!mapped) return false;
    std::memcpy(destination, mapped, pendingBytes_);
    // GL_FALSE: the store was lost while mapped, so the copy is garbage.
    return glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
}

AsyncReadback::Result AsyncReadback::Finish(std::vector<unsigned char>* out) {
    const Result polled = Poll();
    if (polled != Result::Copied) return polled;
    out->resize(pendingBytes_);
    return CopyOut(out->data()) ? Result::Copied : Result::MapFailed;
}

AsyncReadback::Result AsyncReadback::Finish(std::vector<float>* out) {
    const Result polled = Poll();
    if (polled != Result::Copied) return polled;
    out->resize(pendingBytes_ / sizeof(float));
    return CopyOut(out->data()) ? Result::Copied : Result::MapFailed;
}

AsyncReadback::Result AsyncReadback::Finish(void* destination, size_t capacity) {
    const Result polled = Poll();
    if (polled != Result::Copied) return polled;
    if (pendingBytes_ > capacity) return Result::MapFailed;
    return CopyOut(destination) ? Result::Copied : Result::MapFailed;
}

void AsyncReadback::Release() {
    fence_.Release();
    buffer_.Release();
    bufferBytes_ = pendingBytes_ = 0;
}

int LendingReadback::FreeSlot() const {
    // The one given back last: its bytes are the likeliest still in a cache.
    int best = -1;
    for (int i = 0; i < kBuffers; ++i)
        if (slots_[i].lentAs == 0 && (best < 0 || slots_[i].freedAt > slots_[best].freedAt)) best = i;
    return best;
}

int LendingReadback::LentCount() const {
    int lent = 0;
    for (const Slot& s : slots_) lent += s.lentAs != 0 ? 1 : 0;
    return lent;
}

bool LendingReadback::IsLent(uint64_t id) const {
    if (id == 0) return false;
    for (const Slot& s : slots_)
        if (s.lentAs == id) return true;
    return false;
}

bool LendingReadback::Start(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                            size_t bytes, size_t capacity) {
    if (Pending() || bytes == 0) return false;
    const int i = FreeSlot();
    if (i < 0) return false;
    Slot& slot = slots_[i];
    if (!QueueRead(slot.buffer, &slot.bytes, x, y, width, height, format, type, bytes, capacity)) return false;
    if (!fence_.Create()) return false;
    reading_ = i;
    pendingBytes_ = bytes;
    return true;
}

LendingReadback::Result LendingReadback::Poll(Loan* loan) {
    Result notYet = Result::Idle;
    if (!ReadSignalled(fence_, &notYet)) return notYet;
    Slot& slot = slots_[reading_];
    PackBufferBinding bind(slot.buffer.Name());
    const void* mapped =
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(pendingBytes_), GL_MAP_READ_BIT);
    if (!mapped) return Result::MapFailed;
    slot.lentAs = nextId_++;
    loan->id = slot.lentAs;
    loan->bytes = static_cast<const unsigned char*>(mapped);
    loan->size = pendingBytes_;
    return Result::Lent;
}

bool LendingReadback::GiveBack(uint64_t id) {
    if (id == 0) return false;
    for (Slot& slot : slots_) {
        if (slot.lentAs != id) continue;
        slot.lentAs = 0;
        slot.freedAt = nextId_++;
        PackBufferBinding bind(slot.buffer.Name());
        // GL_FALSE would mean the store was lost while mapped; the reader
        // has already used the bytes, and the next read fills it afresh.
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        return true;
    }
    return false;
}

void LendingReadback::GiveBackAll() {
    for (Slot& slot : slots_)
        if (slot.lentAs != 0) GiveBack(slot.lentAs);
}

void LendingReadback::Release() {
    fence_.Release();
    GiveBackAll();
    for (Slot& slot : slots_) {
        slot.buffer.Release();
        slot.bytes = 0;
    }
    reading_ = -1;
    pendingBytes_ = 0;
}

}  // namespace ffglex
