// PersonMatte.h - the GL side of the person matte, one per effect instance:
// the input goes to the shared worker (MatteWorker.h) and its person
// probability comes back as a texture the mask pass reads.
//
// Once per frame while the mask comes from the matte (Update, render thread,
// the instance's GL context current), without ever waiting:
//   1. the read-back started in an earlier frame is polled once with a zero
//      time-out; when its fence has signalled, its buffer is mapped and the
//      mapping itself is lent to the worker (MatteWorker::Lend), which
//      unpacks it when it takes the picture up and gives it back;
//   2. a matte the worker has finished (smoothed over time there, see
//      MatteWorker.h) is uploaded to the matte texture (R8, 256 x 144,
//      linear filtering, row 0 at the bottom like every texture here);
//   3. the buffers the worker gave back are unmapped;
//   4. when no read-back is in flight and the worker will want a picture
//      soon (MatteReadSchedule: while it is busy with this instance's last
//      one, only the read that arrives just before it is free), what it asks for
//      (MatteRequest: a 128 x 72 copy of the whole picture, then up to three
//      256 x 256 squares of it, one above the other) is scaled on the GPU (4
//      bilinear taps a pixel) in one instanced draw, packed as RGB (three
//      bytes a pixel, MatteView.h) and read into a pixel-pack buffer behind a
//      fence (at most 192 x 840 RGBA8 texels, 0.6 MB). Three buffers take
//      turns (ffglex::LendingReadback): one being read into, one lent to
//      the worker and waiting, one the worker is unpacking; a lent buffer is
//      never read into, and were all three still lent, the frame would
//      skip its read rather than wait.
// So a frame's matte comes from the picture of two frames before (one for
// the read-back, one for the worker) as long as the worker keeps up (the
// worker leads each walker's matte by their pace to make up for it); when it
// does not, older pictures are dropped, never queued.
// Per pixel the render thread copies nothing itself (the GL read-back and
// the matte's upload aside): the unpacking, the conversion to the network's
// input, the smoothing and the conversion to texture bytes run on the
// worker. Nothing is allocated per frame: the buffers keep the largest
// read-back's size.
//
// GL objects (program, 192 x 840 downscale target, read-back buffers, fence,
// matte texture) are made on demand in the frame and released by Release
// (the effect's Clean), which first leaves the worker: leaving waits at most
// for an unpacking of this instance's picture under way (a fraction of a
// millisecond, never an inference), after which nothing reads the lent
// buffers. The worker is joined when the last instance leaves it (Release or
// the destructor), or by the library's de-initialise (a hook registered with
// the first worker); the destructor makes no GL call (buffers still mapped
// then are left to the context, like every GL object). After
// a de-initialise the matte keeps its last picture until the host
// initialises or instantiates again, then follows the new worker.
//
// GL state: the pack and unpack buffer bindings and alignments are restored,
// framebuffer, viewport and program are restored by the scoped bindings, no
// texture is left bound.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FFGLGL.h"
#include "FFGLReadback.h"
#include "MatteWorker.h"

namespace fx {

struct PersonMatteCounters {
    uint64_t readsStarted = 0;
    uint64_t readsNotReady = 0;   // polls that found the fence not yet signalled
    uint64_t readsDropped = 0;    // failed waits or maps
    uint64_t readsSkipped = 0;    // frames with every read-back buffer still lent to the worker
    uint64_t readsDeferred = 0;   // frames that read nothing while the worker was busy (MatteReadSchedule)
    uint64_t submitted = 0;       // pictures handed to the worker
    uint64_t uploaded = 0;        // mattes uploaded
};

class PersonMatte {
public:
    PersonMatte() = default;
    ~PersonMatte();
    PersonMatte(const PersonMatte&) = delete;
    PersonMatte& operator=(const PersonMatte&) = delete;

    // See the file comment. Returns the matte texture, 0 until the first
    // result arrived (the mask is then empty) or when the matte cannot run.
    // `aspect`: the picture's width over its height.
    GLuint Update(const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU, float maxV,
                  float aspect = 16.0f / 9.0f);
    // Compiles the input program unless it is ready or has failed (true when
    // it is ready). The framework calls it at Init, so that the frame that
    // first chooses the matte compiles nothing; Update compiles it otherwise.
    bool CompileProgram();
    // Releases the GL objects and leaves the worker; a later Update starts
    // afresh.
    void Release();
    // Leaves the worker it had and registers with `worker` (the shared one;
    // in tests a manual one they step).
    void UseWorker(std::shared_ptr<MatteWorker> worker);

    GLuint Texture() const { return matteReady_ ? matteTexture_.GetTextureID() : 0; }
    const PersonMatteCounters& Counters() const { return counters_; }
    bool ReadPending() const { return readback_.Pending(); }
    // Read-back buffers lent to the worker (mapped), at most
    // ffglex::LendingReadback::kBuffers.
    int LoansOut() const { return readback_.LentCount(); }
    const MatteWorker* Worker() const { return worker_.get(); }
    MatteWorker::ClientId Client() const { return client_; }
    // The last read's request and the framebuffer it was drawn into (rows
    // 0..request.Rows()-1, packed), for tests.
    const MatteRequest& LastRequest() const { return readRequest_; }
    GLuint ViewFramebuffer() const { return smallTarget_.GetGLID(); }

private:
    bool EnsureResources();
    void CollectRead();
    void CollectResult();
    void TakeBackLoans();
    void StartRead(const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU, float maxV, float aspect);

    void LeaveWorker();

    std::shared_ptr<MatteWorker> worker_;
    MatteWorker::ClientId client_ = 0;
    ffglex::FFGLShader program_;
    bool programFailed_ = false;
    ffglex::FFGLFBO smallTarget_;    // the parts of the input the worker asked for, RGBA8
    ffglex::FFGLFBO matteTexture_;   // the matte, R8
    bool matteReady_ = false;
    ffglex::LendingReadback readback_;
    bool loansOut_ = false;          // left a worker: what it held may be unmapped
    MatteReadSchedule schedule_;
    uint64_t frame_ = 0;             // Updates that reached the worker
    MatteRequest readRequest_;       // what the read in flight shows
    uint64_t frameTag_ = 0;
    std::vector<uint8_t> upload_;    // the worker's latest matte
    PersonMatteCounters counters_;
};

}  // namespace fx
