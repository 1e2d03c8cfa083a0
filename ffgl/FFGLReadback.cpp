// FFGLReadback.cpp - the asynchronous read-back.
#include "FFGLReadback.h"

#include <cstring>

#include "FFGLGL.h"

namespace ffglex {

bool AsyncReadback::Start(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                          size_t bytes, size_t capacity) {
    if (Pending() || bytes == 0) return false;
    if (!buffer_.Create()) return false;
    ScopedPixelStore pack(PixelTransfer::Pack, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_.Name());
    const size_t store = bytes > capacity ? bytes : capacity;
    if (store != bufferBytes_) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(store), nullptr, GL_STREAM_READ);
        bufferBytes_ = store;
    }
    // With a pack buffer bound this only queues the copy; offset 0.
    glReadPixels(x, y, width, height, format, type, nullptr);
    if (!fence_.Create()) return false;  // nothing pending: the next frame reads again
    pendingBytes_ = bytes;
    return true;
}

AsyncReadback::Result AsyncReadback::Poll() {
    switch (fence_.Poll()) {
    case GLFence::State::None:
        return Result::Idle;
    case GLFence::State::Pending:
        return Result::NotReady;
    case GLFence::State::Failed:
        fence_.Release();
        return Result::WaitFailed;
    case GLFence::State::Signalled:
        break;
    }
    fence_.Release();
    return Result::Copied;  // the caller copies now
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

}  // namespace ffglex
