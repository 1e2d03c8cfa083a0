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

}  // namespace ffglex
