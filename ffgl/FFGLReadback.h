// FFGLReadback.h - a read-back from the GPU that never waits: the pixels of a
// framebuffer copied into a pixel-pack buffer, with a fence after the copy
// that is polled with a zero time-out.
//
// Usage, once per frame on the thread that owns the GL context:
//   switch (readback.Finish(&copy)) { ... }   // polls the read started earlier
//   if (!readback.Pending()) {                 // nothing in flight: start one
//       ffglex::ScopedFBOBinding source(fbo);  // the caller picks the framebuffer
//       readback.Start(0, 0, width, height, GL_RED, GL_FLOAT, bytes);
//   }
//   readback.Release();                        // in Clean / DeInit
//
// Start only queues the copy (a pack buffer is bound, so glReadPixels returns
// at once) and puts the fence; Finish asks the fence once, with
// GL_SYNC_FLUSH_COMMANDS_BIT and time-out 0, and maps the buffer only after it
// has signalled. The buffer is kept between reads and grows or shrinks to the
// bytes asked for (or stays at a capacity given). A failed wait or a failed mapping drops that read: nothing
// is pending afterwards, so the caller may start the next one at once.
//
// GL state: the pack buffer binding and the pixel-store pack settings are
// restored (ScopedPixelStore); rows are read with alignment 4.
// Move-only; no GL in constructor or destructor (Release with the context
// current).
#pragma once

#include <glad/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FFGLObjects.h"

namespace ffglex {

class AsyncReadback {
public:
    enum class Result {
        Idle,        // nothing was pending
        NotReady,    // the fence has not signalled yet; stays pending
        WaitFailed,  // the fence reported a failed wait; dropped
        MapFailed,   // signalled, but the buffer would not map (or was lost while mapped); dropped
        Copied,      // the bytes are in the caller's vector
    };

    AsyncReadback() = default;
    ~AsyncReadback() = default;
    AsyncReadback(AsyncReadback&&) noexcept = default;
    AsyncReadback& operator=(AsyncReadback&&) noexcept = default;
    AsyncReadback(const AsyncReadback&) = delete;
    AsyncReadback& operator=(const AsyncReadback&) = delete;

    // Queues a read of the rectangle from the bound read framebuffer, `bytes`
    // long in the given format and type, and fences it. False (nothing
    // pending) when a read is pending already or the buffer or fence could not
    // be made. `capacity` (when larger than `bytes`): the buffer's store is
    // made that large and kept, for reads whose size changes from one to the
    // next.
    bool Start(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, size_t bytes,
               size_t capacity = 0);
    // Polls the pending read once; on Copied, *out holds its bytes (resized).
    Result Finish(std::vector<unsigned char>* out);
    // The same into floats (bytes / sizeof(float) of them).
    Result Finish(std::vector<float>* out);
    // The same into the caller's storage of `capacity` bytes, which is never
    // reallocated; a read longer than that is dropped (MapFailed).
    Result Finish(void* destination, size_t capacity);

    bool Pending() const { return fence_.Live(); }
    // Deletes the fence and the buffer; a pending read is forgotten.
    void Release();

    GLuint Buffer() const { return buffer_.Name(); }
    GLsync Fence() const { return fence_.Sync(); }

private:
    Result Poll();
    // Maps the read, copies it to `destination` and unmaps.
    bool CopyOut(void* destination);

    GLBuffer buffer_;
    GLFence fence_;
    size_t bufferBytes_ = 0;   // the buffer's store
    size_t pendingBytes_ = 0;  // what the pending read fills
};

// A read-back that lends its bytes instead of copying them out: a few
// pixel-pack buffers in rotation, one read in flight at a time. Once a
// read's fence has signalled (polled with a zero time-out, as above) its
// buffer is mapped and the mapping is lent to the caller, who may hand the
// pointer to another thread; the buffer stays mapped, and out of rotation,
// until the loan is given back. So a reader that is slower than the frames
// never makes this side wait: with every buffer lent, Start refuses and the
// caller skips that frame's read.
//
// Usage, once per frame on the thread that owns the GL context:
//   for (each loan the reader finished with) readback.GiveBack(id);
//   ffglex::LendingReadback::Loan loan;
//   if (readback.Poll(&loan) == Result::Lent) hand(loan.bytes, loan.size, loan.id);
//   if (readback.CanStart()) { bind the framebuffer; readback.Start(...); }
//   readback.Release();   // in Clean / DeInit, once nobody reads a loan
//
// A mapping stays valid on any thread until GiveBack or Release unmaps it;
// nothing else touches a lent buffer. Loan ids are never repeated, so a
// give-back that arrives late (after a Release) is ignored.
// GL state: as AsyncReadback (the pack buffer binding and pack settings are
// restored). Move-only; no GL in constructor or destructor.
class LendingReadback {
public:
    static constexpr int kBuffers = 3;

    enum class Result {
        Idle,        // nothing was pending
        NotReady,    // the fence has not signalled yet; stays pending
        WaitFailed,  // the fence reported a failed wait; dropped
        MapFailed,   // signalled, but the buffer would not map; dropped
        Lent,        // the bytes are mapped and lent
    };
    struct Loan {
        uint64_t id = 0;
        const unsigned char* bytes = nullptr;
        size_t size = 0;
    };

    LendingReadback() = default;
    ~LendingReadback() = default;
    LendingReadback(LendingReadback&&) noexcept = default;
    LendingReadback& operator=(LendingReadback&&) noexcept = default;
    LendingReadback(const LendingReadback&) = delete;
    LendingReadback& operator=(const LendingReadback&) = delete;

    // As AsyncReadback::Start, into a buffer that is neither lent nor being
    // read. False (nothing started) when a read is pending, every buffer is
    // lent, or the buffer or fence could not be made.
    bool Start(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, size_t bytes,
               size_t capacity = 0);
    // Polls the pending read once; on Lent, *loan holds the mapped bytes.
    Result Poll(Loan* loan);
    // Unmaps the loan's buffer and puts it back in rotation; the bytes must
    // no longer be read. An id that is not lent is ignored (false).
    bool GiveBack(uint64_t id);
    // Gives every loan back (the reader is gone).
    void GiveBackAll();
    // Unmaps every lent buffer, deletes the buffers and the fence; a pending
    // read is forgotten. Nobody may read a loan afterwards.
    void Release();

    bool Pending() const { return fence_.Live(); }
    bool CanStart() const { return !Pending() && FreeSlot() >= 0; }
    int LentCount() const;
    // Whether the loan is still out (its buffer mapped), for tests.
    bool IsLent(uint64_t id) const;

private:
    struct Slot {
        GLBuffer buffer;
        size_t bytes = 0;       // the store
        uint64_t lentAs = 0;    // the loan's id while mapped and lent, else 0
        uint64_t freedAt = 0;   // when it was last given back (in loan ids)
    };
    int FreeSlot() const;

    Slot slots_[kBuffers];
    GLFence fence_;
    int reading_ = -1;          // the slot the pending read fills
    size_t pendingBytes_ = 0;
    uint64_t nextId_ = 1;
};

}  // namespace ffglex
