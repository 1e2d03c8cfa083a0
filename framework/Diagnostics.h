// Diagnostics.h - the framework's two optional measuring tools. Both are off
// unless switched on and change nothing in the picture.
//
// Performance log (PerfLog, one per instance): CPU time per frame, GPU time
// per frame from a pair of timestamps (four frames in flight, read only when
// available, never waited for) and the frame rate, appended every 5 s as one
// line to "perf.log" in a user folder. Switched on by the environment
// variable FX_PERF (any value) or a file "perf_on" in a user folder; the
// switch is evaluated at most every 3 s for the whole process
// (PerfSwitchCache) and each instance looks at it every 3 s, so the log
// follows the switch within about 6 s. A line reads
//   2026-12-14 01:02:03  Zub Pyroglimmer   1920x1080  scale 100%   60.0 fps  gpu   2.50 ms (max   3.10)  cpu  0.41 ms (max  0.90)
// date, plug-in name, host viewport, render scale, frames per second over the
// window, mean and largest GPU time, mean and largest CPU time of a frame.
// "gpu -1.00" means no GPU result came back in the window.
//
// Pass times (PassTimer per instance, PassTimeTotals per process): GPU time
// of the eight groups of passes of the frame, in frame order, every 30 frames
// of the process one line on standard error:
//   passes ms: stab 0.120 fields 0.850 hist 0.000 pre 0.000 state 0.000 main 1.900 blit 0.000 debris 0.000
// each the mean over the frames whose results came back in those 30 frames
// (-1.000 throughout when none did). Switched on by FX_PASS_TIMES, read once
// when the library is loaded. Like the log, it never waits for the GPU.
//
// Everything the tools take from the system (clock, environment, user
// folders, files, date, standard error) comes through DiagnosticsEnv, so
// tests drive them with a clock and folders of their own.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GpuTimestamps.h"

namespace fx {

struct DiagnosticsEnv {
    std::function<double()> monotonicSeconds;
    std::function<bool()> perfVariableSet;  // FX_PERF is present
    std::function<std::vector<std::string>()> userFolders;  // each ending in a separator
    std::function<bool(const std::string& path)> fileExists;
    std::function<bool(const std::string& path, const std::string& text)> appendToFile;
    std::function<std::string()> localDateText;  // "%Y-%m-%d %H:%M:%S"
    std::function<void(const std::string& text)> writeError;  // standard error
    bool passTimesOn = false;  // FX_PASS_TIMES was present at load
};

// The process's services: the platform layer's, FX_PASS_TIMES read at load.
const DiagnosticsEnv& ProcessDiagnosticsEnv();
// Replaces the process's services (tests) and starts the process-wide switch
// cache and pass-time totals afresh. Returns the services replaced.
DiagnosticsEnv ReplaceProcessDiagnosticsEnv(DiagnosticsEnv env);

// ---- performance log ----------------------------------------------------

struct PerfSwitch {
    bool on = false;
    std::string folder;  // where "perf.log" goes ("" = the current folder)
};

// The switch as last evaluated, shared by the instances of a process.
class PerfSwitchCache {
public:
    // Evaluates the switch when 3 s have passed since the last evaluation
    // (or the clock went back by more than 10 s), then answers the cache.
    PerfSwitch Look(double now, const DiagnosticsEnv& env);
    void Reset();

    static constexpr double kEvaluateEverySeconds = 3.0;

private:
    std::mutex mutex_;
    bool evaluated_ = false;
    double nextEvaluation_ = 0.0;
    PerfSwitch state_;
};

PerfSwitchCache& ProcessPerfSwitch();

// The values of one log line.
struct PerfLine {
    std::string date;
    std::string pluginName;  // at most 16 characters are shown
    int viewportWidth = 0;
    int viewportHeight = 0;
    double renderScale = 1.0;
    double framesPerSecond = 0.0;
    double gpuMeanMs = -1.0;
    double gpuMaxMs = 0.0;
    double cpuMeanMs = 0.0;
    double cpuMaxMs = 0.0;
};
std::string FormatPerfLine(const PerfLine& line);

class PerfLog {
public:
    static constexpr double kWriteEverySeconds = 5.0;
    static constexpr const char* kLogName = "perf.log";
    static constexpr const char* kSwitchName = "perf_on";

    // After the frame has read the host viewport, before anything is drawn.
    void FrameStart(PerfSwitchCache& cache, const DiagnosticsEnv& env);
    // At the very end of the frame.
    void FrameEnd(int viewportWidth, int viewportHeight, double renderScale, const std::string& pluginName,
                  const DiagnosticsEnv& env);
    // Deletes the timestamp queries (with the context current).
    void Release() { gpu_.Release(); }

    bool On() const { return on_; }
    const std::string& Folder() const { return folder_; }

private:
    void StartWindow(double now);

    bool on_ = false;
    bool checked_ = false;
    double nextSwitchCheck_ = 0.0;
    double nextWrite_ = 0.0;
    double windowStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuSum_ = 0.0, cpuMax_ = 0.0;
    double gpuSum_ = 0.0, gpuMax_ = 0.0;
    int cpuCount_ = 0, gpuCount_ = 0;
    std::string folder_;
    TimestampRing gpu_{2};  // mark 0 frame start, mark 1 frame end
};

// ---- pass times ---------------------------------------------------------

// The groups of passes, in frame order.
enum class PassGroup : int { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };
constexpr int kPassGroups = 8;
const char* PassGroupLabel(PassGroup group);

// Sums of the process, one line every 30 frames.
class PassTimeTotals {
public:
    static constexpr int kFramesPerLine = 30;

    // One frame's GPU times per group, in milliseconds.
    void AddResults(const double ms[kPassGroups]);
    // Counts a frame of any instance; on every 30th, fills *line and starts
    // the sums afresh.
    bool CountFrame(std::string* line);
    void Reset();

private:
    std::mutex mutex_;
    double sums_[kPassGroups] = {};
    int resultFrames_ = 0;
    long frames_ = 0;
};

PassTimeTotals& ProcessPassTimeTotals();
std::string FormatPassTimesLine(const double meanMs[kPassGroups]);

class PassTimer {
public:
    // At the start of each group (nothing when the pass times are off).
    void GroupStart(PassGroup group, const DiagnosticsEnv& env);
    // At the end of the frame: closes the last group, collects what the GPU
    // has finished and writes the line when due.
    void FrameEnd(PassTimeTotals& totals, const DiagnosticsEnv& env);
    void Release() {
        ring_.Release();
        frameOpen_ = false;
    }

private:
    TimestampRing ring_{kPassGroups + 1};  // a mark per group start, and the frame end
    bool frameOpen_ = false;
};

}  // namespace fx
