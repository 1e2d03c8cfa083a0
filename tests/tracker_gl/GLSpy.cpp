// GLSpy.cpp - the swapped glad entry points.
#include "GLSpy.h"

namespace spytest {
namespace {

// Set by ScopedSpy before any entry point is swapped and cleared after they are restored; the spy
// functions dereference it unchecked, so they must only run while a ScopedSpy lives.
GLSpy* g_spy = nullptr;
GLsync g_newestFence = nullptr;
GLsync g_lastSignalled = nullptr;

// Filled by each Swap with the entry point glad held before, so every spy function can forward to
// it.
struct Originals {
    PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
    PFNGLFENCESYNCPROC fenceSync = nullptr;
    PFNGLDELETESYNCPROC deleteSync = nullptr;
    PFNGLREADPIXELSPROC readPixels = nullptr;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange = nullptr;
    PFNGLFINISHPROC finish = nullptr;
    PFNGLGETBUFFERSUBDATAPROC getBufferSubData = nullptr;
} g_real;

// The time-out is recorded first, so forced polls appear in pollTimeouts too.
GLenum GLAD_API_PTR SpyClientWaitSync(GLsync fence, GLbitfield flags, GLuint64 timeout) {
    g_spy->pollTimeouts.push_back(timeout);
    GLenum result;
    // A forced result skips the driver entirely and is consumed by this one call.
    if (g_spy->forcePollResult != 0) {
        result = g_spy->forcePollResult;
        g_spy->forcePollResult = 0;
    } else {
        result = g_real.clientWaitSync(fence, flags, timeout);
    }
    // Only a real or forced success marks the fence; a forced GL_TIMEOUT_EXPIRED leaves it
    // unsignalled, so the next map counts as early.
    if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) g_lastSignalled = fence;
    g_spy->pollResults.push_back(result);
    return result;
}

GLsync GLAD_API_PTR SpyFenceSync(GLenum condition, GLbitfield flags) {
    GLsync fence = g_real.fenceSync(condition, flags);
    // A failed fence (null) neither counts nor replaces the newest fence.
    if (fence) {
        ++g_spy->fencesMade;
        g_newestFence = fence;
    }
    return fence;
}

void GLAD_API_PTR SpyDeleteSync(GLsync fence) {
    if (fence) ++g_spy->fencesDeleted;
    g_real.deleteSync(fence);
}

void GLAD_API_PTR SpyReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
    ++g_spy->readPixelsCalls;
    GLint packBuffer = 0;
    // glGetIntegerv is not swapped, so these queries reach the driver directly.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    if (packBuffer == 0) ++g_spy->readsIntoClientMemory;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &g_spy->lastReadFramebuffer);
    g_real.readPixels(x, y, w, h, format, type, pixels);
}

void* GLAD_API_PTR SpyMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    ++g_spy->maps;
    // Example: fence A is seen signalled, then fence B is made; g_lastSignalled is A and the
    // newest is B, so a map now counts. A map before any fence also counts.
    if (g_newestFence == nullptr || g_lastSignalled != g_newestFence) ++g_spy->mapsBeforeSignal;
    // Both counters are already updated, so a forced failure still counts as a map.
    if (g_spy->forceMapFailure) {
        g_spy->forceMapFailure = false;
        return nullptr;
    }
    return g_real.mapBufferRange(target, offset, length, access);
}

void GLAD_API_PTR SpyFinish() {
    ++g_spy->finishCalls;
    g_real.finish();
}

void GLAD_API_PTR SpyGetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
    ++g_spy->bufferSubDataReads;
    g_real.getBufferSubData(target, offset, size, data);
}

}  // namespace

std::vector<std::string> GLSpy::BlockingCalls() const {
    std::vector<std::string> lines;
    for (GLuint64 t : pollTimeouts)
        if (t != 0) lines.push_back("glClientWaitSync with time-out " + std::to_string(t) + " ns");
    if (readsIntoClientMemory) lines.push_back(std::to_string(readsIntoClientMemory) + " glReadPixels into client memory");
    if (mapsBeforeSignal) lines.push_back(std::to_string(mapsBeforeSignal) + " buffer maps before the fence signalled");
    if (finishCalls) lines.push_back(std::to_string(finishCalls) + " glFinish");
    if (bufferSubDataReads) lines.push_back(std::to_string(bufferSubDataReads) + " glGetBufferSubData");
    return lines;
}

ScopedSpy::ScopedSpy(GLSpy& spy) {
    g_spy = &spy;
    swaps_.Swap(glad_glClientWaitSync, &SpyClientWaitSync, &g_real.clientWaitSync);
    swaps_.Swap(glad_glFenceSync, &SpyFenceSync, &g_real.fenceSync);
    swaps_.Swap(glad_glDeleteSync, &SpyDeleteSync, &g_real.deleteSync);
    swaps_.Swap(glad_glReadPixels, &SpyReadPixels, &g_real.readPixels);
    swaps_.Swap(glad_glMapBufferRange, &SpyMapBufferRange, &g_real.mapBufferRange);
    swaps_.Swap(glad_glFinish, &SpyFinish, &g_real.finish);
    swaps_.Swap(glad_glGetBufferSubData, &SpyGetBufferSubData, &g_real.getBufferSubData);
}

ScopedSpy::~ScopedSpy() {
    // Restoring before clearing g_spy keeps any spy function from running with a null spy.
    swaps_.Restore();
    g_spy = nullptr;
}

}  // namespace spytest
