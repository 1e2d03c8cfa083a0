// LogoLoader.h - reads, decodes, reduces and premultiplies logo files off the
// host's render thread.
//
// A logo record that needs a picture hands the loader a job (path and
// signature) and polls it once per frame; the render thread never waits for
// it. The loader reads the file, decodes it (LogoDecode.h: at most 2048 x
// 2048 texels come out, whatever the picture's size) and sets the job's done
// flag; the record then uploads the picture in bounded steps (Logo.cpp).
//
// Three ways to run, as the person matte's worker: its own thread (the
// plug-in), inline (the job runs inside Load: the demo clock's offline
// rendering, where runs must repeat exactly) and manual (tests call Step).
//
// Life cycle: the process-wide loader (AcquireLogoLoader) is made on first
// need and stopped by the library's de-initialise (ShutdownLogoLoader, a
// de-initialise hook, on the host's thread); jobs still waiting then come
// back done with `dropped` set, and their records ask the next loader again.
// While its thread runs the loader holds a reference to the library
// (platform::ModulePin). No join ever runs from library unload.
#pragma once

#include "LogoDecode.h"
#include "ModulePin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brand {

// One load. The loader writes decoded and picture before it sets done; the
// render thread reads them only after it saw done.
struct LogoJob {
    std::string path;
    int64_t signature = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};  // nobody wants it any more: skipped
    bool dropped = false;                // the loader stopped first: ask again
    bool decoded = false;                // false: the placeholder
    LogoPicture picture;
};

struct LogoChoice {
    std::string path;       // empty when nothing was found
    int64_t signature = 0;  // platform::FileSignature of path
};

// The parameter path when it is not empty (signature 0 when the file does
// not exist); else the first user folder + file name that exists.
LogoChoice ChooseLogoFile(const std::string& paramPath, const std::vector<std::string>& userFolders);

// One check of which file the logo comes from (Logo.h: ChooseLogoFile), with
// the stat calls it makes. The loader writes choice before it sets done.
struct LogoCheck {
    std::string paramPath;
    std::atomic<bool> done{false};
    bool dropped = false;  // the loader stopped first: ask again
    LogoChoice choice;
};

class LogoLoader {
public:
    enum class Mode { Thread, Inline, Manual };

    explicit LogoLoader(Mode mode);
    ~LogoLoader();  // Stop()
    LogoLoader(const LogoLoader&) = delete;
    LogoLoader& operator=(const LogoLoader&) = delete;

    // Queues a load (inline: runs it now). nullptr once stopped.
    std::shared_ptr<LogoJob> Load(const std::string& path, int64_t signature);
    // Which file the logo comes from: the parameter's path, else the first
    // logo file in the user folders (`userFolders` is called where the check
    // runs). On the loader's thread, before waiting loads; inline and manual
    // loaders answer at once. nullptr once stopped.
    std::shared_ptr<LogoCheck> Check(const std::string& paramPath,
                                     std::function<std::vector<std::string>()> userFolders);
    // Manual mode: runs the oldest waiting job here; false when none waits.
    bool Step();
    // Ends the thread (a job under way finishes first); waiting jobs come
    // back dropped. Idempotent.
    void Stop();
    bool Stopped() const;
    Mode mode() const { return mode_; }
    // Jobs loaded so far (cancelled ones not counted).
    uint64_t Loaded() const;

    // Reads and decodes one job's file. Any thread.
    static void Run(LogoJob* job);

private:
    bool RunOldest(std::unique_lock<std::mutex>& lock);
    void ThreadMain();

    const Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<LogoJob>> waiting_;
    struct CheckJob {
        std::shared_ptr<LogoCheck> check;
        std::function<std::vector<std::string>()> userFolders;
    };
    std::deque<CheckJob> checks_;
    bool stopping_ = false;
    uint64_t loaded_ = 0;
    std::mutex runMutex_;  // one job at a time, whoever runs it
    platform::ModulePin pin_;
    std::thread thread_;
};

// The process-wide loader: its own thread, or inline when the demo clock is
// on. nullptr between the library's de-initialise and its next initialise.
std::shared_ptr<LogoLoader> AcquireLogoLoader();
// Stops and forgets the process-wide loader; for the library's
// de-initialise, on the host's thread.
void ShutdownLogoLoader();

}  // namespace brand
