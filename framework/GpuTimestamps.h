// GpuTimestamps.h - GPU timestamps of the last few frames, read back without
// ever waiting for the GPU.
//
// A TimestampRing holds, for each of kFrames frames in flight, a fixed set of
// GL timestamp queries ("marks"). A frame records some of its marks
// (glQueryCounter), then goes in flight; Collect reads a frame in flight only
// once GL_QUERY_RESULT_AVAILABLE says every one of its marks is there, so no
// read ever blocks. When the GPU is more than kFrames frames behind, the ring
// is full and a new frame is simply not timed.
//
// Usage, once per frame on the thread that owns the GL context:
//   ring.Collect(onFrame);              // frames that finished on the GPU
//   if (ring.BeginFrame()) ...          // this frame is timed (queries made on first use)
//   ring.Mark(0); ... ring.Mark(n - 1); // at the points to time
//   ring.EndFrame();                    // in flight from now on
// Release() deletes the queries (with the context current); the ring can be
// used again afterwards. No GL call happens before the first BeginFrame.
#pragma once

#include <glad/gl.h>

#include <cstdint>

#include "FFGLObjects.h"

namespace fx {

class TimestampRing {
public:
    static constexpr int kFrames = 4;
    static constexpr int kMaxMarks = 9;

    explicit TimestampRing(int marksPerFrame);
    ~TimestampRing() = default;  // no GL here: Release() with the context current
    TimestampRing(const TimestampRing&) = delete;
    TimestampRing& operator=(const TimestampRing&) = delete;

    // Starts a frame at the current ring position. False when the frame is
    // not timed: the position is still in flight, or the queries could not
    // be made. A frame begun and never ended is dropped.
    bool BeginFrame();
    // Records mark i (0 <= i < marksPerFrame) of a timed frame; else nothing.
    void Mark(int mark);
    // Puts a timed frame in flight and moves to the next position.
    void EndFrame();

    // Calls onFrame(stamps, marked) for every frame in flight whose marks
    // are all available, oldest first: stamps[i] is mark i's GPU time in
    // nanoseconds when marked[i]. The frame's position is free afterwards.
    template <typename OnFrame>
    void Collect(OnFrame&& onFrame) {
        if (!queries_.Live()) return;
        for (int k = 0; k < kFrames; ++k) {
            const int slot = (position_ + k) % kFrames;
            uint64_t stamps[kMaxMarks] = {};
            if (pending_[slot] && ReadIfAvailable(slot, stamps)) {
                pending_[slot] = false;
                onFrame(static_cast<const uint64_t*>(stamps), static_cast<const bool*>(marked_[slot]));
            }
        }
    }

    // Frames in flight are forgotten (their results are never read).
    void ForgetInFlight();
    void Release();

    int MarksPerFrame() const { return marks_; }
    bool Made() const { return queries_.Live(); }

private:
    bool ReadIfAvailable(int slot, uint64_t* stamps);
    GLuint Name(int slot, int mark) const { return queries_.Name(slot * marks_ + mark); }

    static_assert(kFrames * kMaxMarks <= ffglex::GLQueryPool::kMaxQueries, "the ring's queries fit one pool");
    int marks_;
    bool timing_ = false;  // the frame at position_ was begun and is timed
    int position_ = 0;
    ffglex::GLQueryPool queries_;  // kFrames * marks_ names
    bool pending_[kFrames] = {};
    bool marked_[kFrames][kMaxMarks] = {};
};

}  // namespace fx
