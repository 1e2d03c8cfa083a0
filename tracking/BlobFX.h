// BlobFX.h - the blob tracker's GL side: the framework layer that reads a
// person field back from the GPU without ever waiting for it, feeds the
// CPU tracker (BlobTracker.h) and hands the tracks to the effect program.
//
// Once per frame, after the field passes (UpdateFromFields):
//   - the read-back started in an earlier frame is polled once with a zero
//     time-out; when its fence has signalled, the buffer is mapped, copied and
//     detection plus tracking run on it; otherwise tracking runs on the
//     detections kept from the last completed read-back;
//   - when nothing is in flight any more, the next read-back starts: the
//     chosen field is read into a pixel-pack buffer and a fence is inserted.
// So the frame never stalls, and the data it tracks is one or more frames
// old. A fence that reports a failed wait, or a mapping that fails, drops that
// read-back; the next one starts in the same frame.
//
// Just before the main draw (SetEffectUniforms) the tracks go to the effect
// program as blobBox / blobInfo (16 vec4 each) and blobCount.
//
// GL objects: the read-back (ffglex::AsyncReadback: its buffer and fence),
// owned here, made on demand in the frame and released only in Clean. Clean keeps the tracks, the kept
// detections and the identifier counter, so tracking goes on after a new GL
// initialisation. Constructor and destructor make no GL call.
//
// GL state: the pixel-pack buffer binding found on entry is bound again on
// exit, the pack alignment and the framebuffers are restored.
#pragma once

#include <cstdint>
#include <vector>

#include "BlobTracker.h"
#include "FFGLReadback.h"
#include "FXBase.h"

namespace fx {

// What the read-back did so far in this instance (never reset, not even by
// Clean); lets tests and diagnostics see that it never waited.
struct BlobReadbackCounters {
    uint64_t started = 0;      // reads issued into the buffer, each with a fence
    uint64_t completed = 0;    // mapped, copied and detected on
    uint64_t notReady = 0;     // polls that found the fence not yet signalled
    uint64_t waitFailed = 0;   // polls that reported a failed wait (read-back dropped)
    uint64_t mapFailed = 0;    // signalled read-backs whose buffer would not map (dropped)
    uint64_t trackingRuns = 0; // tracking updates, on fresh or kept detections
};

// The tracker's parameter table. The effect lists these with the host among
// its own parameters, where it wants them; the tracker also reads the
// framework's `Scope`. Without a registered one the tracker reads the
// fallback, BlobParams' member default: for Blob_Source ("Motion" against the
// registered "Person") and Blob_Smooth (0.5 against 0.6) not the default.
namespace tracker_params {

inline constexpr const char* kBlobSourceLabels[] = {"Motion", "Bright", "Person"};

inline constexpr ParamRow kBlobSource =
    OptionParam("Blob_Source", kBlobSourceLabels, 2).WithFallback(BlobParams{}.blobSource);
inline constexpr ParamRow kThreshold =
    RangeParam("Threshold", 0.5f, 0.02f, 0.98f).WithFallback(BlobParams{}.threshold);
inline constexpr ParamRow kMaxBlobs = RangeParam("Max_Blobs", 8.0f, 1.0f, 16.0f).WithFallback(BlobParams{}.maxBlobs);
inline constexpr ParamRow kBlobSmooth =
    RangeParam("Blob_Smooth", 0.6f, 0.0f, 1.0f).WithFallback(BlobParams{}.blobSmooth);

}  // namespace tracker_params

}  // namespace fx

class BlobFX : public FXBase {
public:
    BlobFX();
    ~BlobFX() override;

    // Finds the tracker's parameters, then initialises the framework.
    FFResult Init() override;
    void UpdateFromFields(const fx::FieldsFrame& fields) override;
    void SetEffectUniforms(fx::FrameContext& frame) override;
    // Deletes the pending fence and the read-back buffer, keeps the tracks,
    // then releases the framework's objects.
    void Clean() override;

    // ---- read-outs for tests and diagnostics
    const fx::BlobTracker& Tracker() const { return tracker_; }
    const fx::BlobReadbackCounters& ReadbackCounters() const { return counters_; }
    bool ReadbackPending() const { return readback_.Pending(); }
    int PendingChannel() const { return pendingChannel_; }
    GLuint ReadbackBuffer() const { return readback_.Buffer(); }
    GLsync PendingFence() const { return readback_.Fence(); }

protected:
    // The tracker's parameters, found by name in Init; a missing one reads
    // its row's fallback (BlobParams' member defaults).
    fx::BlobParams ReadBlobParams() const;

    struct TrackerParams {
        fx::ParamRef blobSource{fx::tracker_params::kBlobSource};
        fx::ParamRef scope{fx::framework_params::kScope};
        fx::ParamRef threshold{fx::tracker_params::kThreshold};
        fx::ParamRef maxBlobs{fx::tracker_params::kMaxBlobs};
        fx::ParamRef blobSmooth{fx::tracker_params::kBlobSmooth};
    };
    const TrackerParams& TrackerParamTable() const { return params_; }

private:
    // Polls the pending read-back once; runs exactly one tracking update.
    void FinishOrKeepReadback(const fx::BlobParams& params);
    // Issues the read of this frame's chosen field into the buffer.
    void StartReadback(const fx::BlobParams& params, const fx::FieldsFrame& fields);

    TrackerParams params_;
    fx::BlobTracker tracker_;
    std::vector<float> readCopy_;  // last completed read-back: the detected channel, or RGBA for luma
    ffglex::AsyncReadback readback_;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
    int pendingChannel_ = 0;
    fx::BlobReadbackCounters counters_;
};
