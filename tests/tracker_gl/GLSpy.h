// GLSpy.h - watches, and on request falsifies, the GL calls through which a
// plug-in could wait for the GPU or read a buffer back, by swapping glad's
// entry points while a spy is installed.
//
// Watched: glClientWaitSync (every time-out and result), glFenceSync and
// glDeleteSync (fences made and deleted), glReadPixels (whether a pixel-pack
// buffer is bound, i.e. whether the read is asynchronous, and which
// framebuffer is read), glMapBufferRange (whether the latest fence had
// signalled before the map), glFinish and glGetBufferSubData (both block).
// Falsified on request: the next poll's result (a failed wait, or "not yet")
// and the next mapping (answers NULL without mapping).
//
// Install only around plug-in calls: the host's own synchronous read-back
// must not be counted. One spy at a time.
#pragma once

#include <glad/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GLEntrySwap.h"

namespace spytest {

struct GLSpy {
    // ---- observations
    std::vector<GLuint64> pollTimeouts;  // glClientWaitSync time-outs, in call order
    std::vector<GLenum> pollResults;     // what the caller was told
    int fencesMade = 0;
    int fencesDeleted = 0;
    int readPixelsCalls = 0;
    int readsIntoClientMemory = 0;  // glReadPixels with no pack buffer bound: a synchronous read
    GLint lastReadFramebuffer = -1;
    int maps = 0;
    int mapsBeforeSignal = 0;  // maps while the newest fence had not been seen signalled
    int finishCalls = 0;
    int bufferSubDataReads = 0;

    // ---- falsifications, each used up by one call
    GLenum forcePollResult = 0;  // GL_WAIT_FAILED or GL_TIMEOUT_EXPIRED; 0 = the driver's answer
    bool forceMapFailure = false;

    // Blocking calls seen so far, as readable lines (empty when none).
    std::vector<std::string> BlockingCalls() const;
};

// Swaps glad's entry points for the spy's while it lives.
class ScopedSpy {
public:
    explicit ScopedSpy(GLSpy& spy);
    ~ScopedSpy();
    ScopedSpy(const ScopedSpy&) = delete;
    ScopedSpy& operator=(const ScopedSpy&) = delete;

private:
    testsupport::GLEntrySwaps swaps_;
};

}  // namespace spytest
