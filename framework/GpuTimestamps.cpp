// GpuTimestamps.cpp - the ring of GPU timestamp queries.
#include "GpuTimestamps.h"

namespace fx {

TimestampRing::TimestampRing(int marksPerFrame)
    : marks_(marksPerFrame < 1 ? 1 : (marksPerFrame > kMaxMarks ? kMaxMarks : marksPerFrame)) {}

bool TimestampRing::BeginFrame() {
    if (timing_) {  // begun and never ended: that frame is dropped
        for (bool& m : marked_[position_]) m = false;
        timing_ = false;
    }
    if (!queries_.Live()) {
        if (!queries_.Create(kFrames * marks_)) return false;
        for (bool& p : pending_) p = false;
        position_ = 0;
    }
    if (pending_[position_]) return false;
    for (bool& m : marked_[position_]) m = false;
    timing_ = true;
    return true;
}

void TimestampRing::Mark(int mark) {
    if (!timing_ || mark < 0 || mark >= marks_) return;
    glQueryCounter(Name(position_, mark), GL_TIMESTAMP);
    marked_[position_][mark] = true;
}

void TimestampRing::EndFrame() {
    if (!timing_) return;
    timing_ = false;
    bool any = false;
    for (int i = 0; i < marks_; ++i) any = any || marked_[position_][i];
    if (!any) return;  // nothing recorded: the position stays free
    pending_[position_] = true;
    position_ = (position_ + 1) % kFrames;
}

bool TimestampRing::ReadIfAvailable(int slot, uint64_t* stamps) {
    // Every mark must be available before any is read: a read of a result
    // that is not there would wait for the GPU.
    for (int i = 0; i < marks_; ++i) {
        if (!marked_[slot][i]) continue;
        GLint available = 0;
        glGetQueryObjectiv(Name(slot, i), GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) return false;
    }
    for (int i = 0; i < marks_; ++i) {
        if (!marked_[slot][i]) continue;
        GLuint64 value = 0;
        glGetQueryObjectui64v(Name(slot, i), GL_QUERY_RESULT, &value);
        stamps[i] = static_cast<uint64_t>(value);
    }
    return true;
}

void TimestampRing::ForgetInFlight() {
    for (bool& p : pending_) p = false;
    timing_ = false;
}

void TimestampRing::Release() {
    queries_.Release();
    ForgetInFlight();
    position_ = 0;
}

}  // namespace fx
