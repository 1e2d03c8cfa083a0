// GLEntrySwap.h - the scaffolding of the GL spies: glad's entry points are
// plain function pointers, so a spy puts its stand-ins in their place and
// must put every original back. GLEntrySwaps does both, once for all spies.
//
// Usage (one spy at a time; the context need not be current):
//   PFNGLFINISHPROC realFinish = nullptr;        // the stand-in calls this
//   testsupport::GLEntrySwaps swaps;
//   swaps.Swap(glad_glFinish, &SpyFinish, &realFinish);
//   ...                                           // calls go to SpyFinish
//   // destruction (or Restore) puts the originals back, last swapped first
#pragma once

#include <functional>
#include <vector>

namespace testsupport {

class GLEntrySwaps {
public:
    GLEntrySwaps() = default;
    ~GLEntrySwaps() { Restore(); }
    GLEntrySwaps(const GLEntrySwaps&) = delete;
    GLEntrySwaps& operator=(const GLEntrySwaps&) = delete;

    // Keeps the current `entry` in *original (for the stand-in to call) and
    // points `entry` at standIn until Restore.
    template <class Proc>
    void Swap(Proc& entry, Proc standIn, Proc* original) {
        *original = entry;
        Proc saved = entry;
        restores_.push_back([&entry, saved] { entry = saved; });
        entry = standIn;
    }

    void Restore() {
        for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
        restores_.clear();
    }

private:
    std::vector<std::function<void()>> restores_;
};

}  // namespace testsupport
