// Diagnostics.cpp - performance log and pass times.
#include "Diagnostics.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "Files.h"
#include "Platform.h"
#include "UserFolders.h"

namespace fx {
namespace {

// Realtime nanoseconds are truncated to whole seconds; if conversion or formatting fails, a fixed
// placeholder of the same width is returned.
std::string LocalDateNow() {
    const std::time_t now = static_cast<std::time_t>(platform::RealtimeNanoseconds() / 1000000000LL);
    std::tm local{};
    char text[32] = {};
    if (!platform::LocalTime(now, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return "0000-00-00 00:00:00";
    return text;
}

// All process access goes through these callbacks, so ReplaceProcessDiagnosticsEnv can swap them
// for tests.
DiagnosticsEnv SystemDiagnosticsEnv() {
    DiagnosticsEnv env;
    env.monotonicSeconds = [] { return platform::MonotonicSeconds(); };
    // FX_PERF is read at each switch evaluation, whereas FX_PASS_TIMES is read once below when the
    // env is built.
    env.perfVariableSet = [] { return platform::GetEnv("FX_PERF", nullptr); };
    env.userFolders = [] { return platform::UserFolders(); };
    env.fileExists = [](const std::string& path) { return platform::FileSignature(path) != 0; };
    env.appendToFile = [](const std::string& path, const std::string& text) {
        return platform::AppendToFile(path, text);
    };
    env.localDateText = LocalDateNow;
    env.writeError = [](const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    };
    env.passTimesOn = platform::GetEnv("FX_PASS_TIMES", nullptr);
    return env;
}

DiagnosticsEnv& ProcessEnv() {
    // Function-local static, built on first use; the initializer below makes that happen at load.
    static DiagnosticsEnv env = SystemDiagnosticsEnv();
    return env;
}

// FX_PASS_TIMES is read when the library is loaded, not at the first frame.
[[maybe_unused]] const bool g_passTimesReadAtLoad = ProcessEnv().passTimesOn;

}  // namespace

const DiagnosticsEnv& ProcessDiagnosticsEnv() { return ProcessEnv(); }

DiagnosticsEnv ReplaceProcessDiagnosticsEnv(DiagnosticsEnv env) {
    // The old env is moved out before the new one goes in; the cached switch and pass totals are
    // reset so nothing from the old env carries over.
    DiagnosticsEnv previous = std::move(ProcessEnv());
    ProcessEnv() = std::move(env);
    ProcessPerfSwitch().Reset();
    ProcessPassTimeTotals().Reset();
    return previous;
}

// ---- performance log ----------------------------------------------------

PerfSwitch PerfSwitchCache::Look(double now, const DiagnosticsEnv& env) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Re-evaluates on the first call, after the interval, or when nextEvaluation_ lies more than
    // 10 s ahead, which happens when the clock goes backwards.
    if (!evaluated_ || now >= nextEvaluation_ || nextEvaluation_ - now > 10.0) {
        evaluated_ = true;
        nextEvaluation_ = now + kEvaluateEverySeconds;
        PerfSwitch s;
        s.on = env.perfVariableSet();
        const std::vector<std::string> folders = env.userFolders();
        // The first folder holding the switch file turns logging on and becomes the log folder.
        for (const std::string& folder : folders) {
            if (env.fileExists(folder + PerfLog::kSwitchName)) {
                s.on = true;
                s.folder = folder;
                break;
            }
        }
        // With only FX_PERF set, the first user folder is used; with no folders, the folder stays
        // empty and the path is kLogName alone.
        if (s.on && s.folder.empty() && !folders.empty()) s.folder = folders.front();
        state_ = s;
    }
    return state_;
}

void PerfSwitchCache::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    evaluated_ = false;
    nextEvaluation_ = 0.0;
    state_ = PerfSwitch();
}

PerfSwitchCache& ProcessPerfSwitch() {
    static PerfSwitchCache cache;
    return cache;
}

std::string FormatPerfLine(const PerfLine& l) {
    char name[17] = {};
    // Names longer than 16 characters are cut; strncpy adds no NUL then, so the zeroed 17th byte
    // ends the string.
    std::strncpy(name, l.pluginName.c_str(), 16);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
                  l.date.c_str(), name, l.viewportWidth, l.viewportHeight, l.renderScale * 100.0, l.framesPerSecond,
                  l.gpuMeanMs, l.gpuMaxMs, l.cpuMeanMs, l.cpuMaxMs);
    return text;
}

void PerfLog::StartWindow(double now) {
    nextWrite_ = now + kWriteEverySeconds;
    windowStart_ = now;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
    cpuCount_ = gpuCount_ = 0;
}

void PerfLog::FrameStart(PerfSwitchCache& cache, const DiagnosticsEnv& env) {
    const double now = env.monotonicSeconds();
    // Same throttle as PerfSwitchCache::Look, so this log takes the cache mutex about once per
    // interval.
    if (!checked_ || now >= nextSwitchCheck_ || nextSwitchCheck_ - now > 10.0) {
        checked_ = true;
        nextSwitchCheck_ = now + PerfSwitchCache::kEvaluateEverySeconds;
        const PerfSwitch s = cache.Look(now, env);
        folder_ = s.folder;
        if (!s.on) {
            on_ = false;
            return;
        }
        // Turning on, whether for the first time or after a pause, starts a fresh window.
        if (!on_) {
            StartWindow(now);
            gpu_.ForgetInFlight();  // results from before the pause are not this window's
            on_ = true;
        }
    }
    if (!on_) return;

    frameStart_ = now;
    gpu_.Collect([this](const uint64_t* stamps, const bool* marked) {
        // Frames with a missing mark or out-of-order stamps add no GPU time.
        if (!marked[0] || !marked[1] || stamps[0] >= stamps[1]) return;
        const double ms = static_cast<double>(stamps[1] - stamps[0]) / 1e6;
        gpuSum_ += ms;
        if (ms > gpuMax_) gpuMax_ = ms;
        ++gpuCount_;
    });
    if (gpu_.BeginFrame()) gpu_.Mark(0);
}

void PerfLog::FrameEnd(int viewportWidth, int viewportHeight, double renderScale, const std::string& pluginName,
                       const DiagnosticsEnv& env) {
    if (!on_) return;
    const double now = env.monotonicSeconds();
    gpu_.Mark(1);
    gpu_.EndFrame();

    const double cpuMs = (now - frameStart_) * 1000.0;
    cpuSum_ += cpuMs;
    if (cpuMs > cpuMax_) cpuMax_ = cpuMs;
    ++cpuCount_;

    // Frames only accumulate until nextWrite_; then one line covers the whole window.
    if (now < nextWrite_) return;
    PerfLine line;
    line.date = env.localDateText();
    line.pluginName = pluginName;
    line.viewportWidth = viewportWidth;
    line.viewportHeight = viewportHeight;
    line.renderScale = renderScale;
    const double window = now - windowStart_;
    // Example: 300 frames over 5 s give 60 fps; the 0.001 s floor keeps the division finite.
    line.framesPerSecond = cpuCount_ / (window > 0.001 ? window : 0.001);
    // -1 means the window produced no GPU result.
    line.gpuMeanMs = gpuCount_ > 0 ? gpuSum_ / gpuCount_ : -1.0;
    line.gpuMaxMs = gpuMax_;
    line.cpuMeanMs = cpuSum_ / (cpuCount_ > 1 ? cpuCount_ : 1);
    line.cpuMaxMs = cpuMax_;
    // A log that cannot be opened loses this line; the window restarts anyway.
    env.appendToFile(folder_ + kLogName, FormatPerfLine(line));
    StartWindow(now);
}

// ---- pass times ---------------------------------------------------------

const char* PassGroupLabel(PassGroup group) {
    static const char* const kLabels[kPassGroups] = {"stab", "fields", "hist", "pre",
                                                     "state", "main", "blit", "debris"};
    const int i = static_cast<int>(group);
    // Group values outside the table give "?".
    return i >= 0 && i < kPassGroups ? kLabels[i] : "?";
}

std::string FormatPassTimesLine(const double meanMs[kPassGroups]) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                  meanMs[0], meanMs[1], meanMs[2], meanMs[3], meanMs[4], meanMs[5], meanMs[6], meanMs[7]);
    return text;
}

void PassTimeTotals::AddResults(const double ms[kPassGroups]) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int g = 0; g < kPassGroups; ++g) sums_[g] += ms[g];
    ++resultFrames_;
}

bool PassTimeTotals::CountFrame(std::string* line) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    // frames_ counts every frame, with or without results; every kFramesPerLine-th frame yields a
    // line with the mean over the frames that did have results, then the sums restart.
    if (frames_ % kFramesPerLine != 0) return false;
    double mean[kPassGroups];
    // -1 marks a window with no results.
    for (int g = 0; g < kPassGroups; ++g) mean[g] = resultFrames_ > 0 ? sums_[g] / resultFrames_ : -1.0;
    *line = FormatPassTimesLine(mean);
    for (double& s : sums_) s = 0.0;
    resultFrames_ = 0;
    return true;
}

void PassTimeTotals::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (double& s : sums_) s = 0.0;
    resultFrames_ = 0;
    frames_ = 0;
}

PassTimeTotals& ProcessPassTimeTotals() {
    static PassTimeTotals totals;
    return totals;
}

void PassTimer::GroupStart(PassGroup group, const DiagnosticsEnv& env) {
    if (!env.passTimesOn) return;
    // The first group of a frame opens the ring frame; FrameEnd closes it with the extra mark at
    // index kPassGroups.
    if (!frameOpen_) {
        ring_.BeginFrame();
        frameOpen_ = true;
    }
    ring_.Mark(static_cast<int>(group));
}

void PassTimer::FrameEnd(PassTimeTotals& totals, const DiagnosticsEnv& env) {
    if (!env.passTimesOn) return;
    if (frameOpen_) {
        ring_.Mark(kPassGroups);
        ring_.EndFrame();
        frameOpen_ = false;
    }
    ring_.Collect([&totals](const uint64_t* stamps, const bool* marked) {
        // A group lasts from its start to the next mark recorded after it.
        double ms[kPassGroups] = {};
        for (int g = 0; g < kPassGroups; ++g) {
            if (!marked[g]) continue;
            // Example: with marks at stab, main and the end, stab lasts until main and main until
            // the end; unmarked groups stay 0.
            int next = g + 1;
            while (next < kPassGroups && !marked[next]) ++next;
            if (marked[next] && stamps[next] > stamps[g]) ms[g] = static_cast<double>(stamps[next] - stamps[g]) / 1e6;
        }
        totals.AddResults(ms);
    });
    std::string line;
    // A line is written through writeError, which by default goes to stderr.
    if (totals.CountFrame(&line)) env.writeError(line);
}

}  // namespace fx
