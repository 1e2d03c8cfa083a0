// LogoLoader.cpp - the logo loader and its process-wide handle.
#include "LogoLoader.h"

#include "FFGLPluginInfo.h"
#include "FrameClock.h"
#include "UserFolders.h"

#include <vector>

namespace brand {

// Only the Thread mode takes the module pin and starts a thread. The pin is taken before the
// thread exists, and Stop releases it only after the join. Inline and Manual loaders pin nothing
// and start no thread.
LogoLoader::LogoLoader(Mode mode) : mode_(mode) {
    if (mode_ != Mode::Thread) return;
    pin_.Acquire();
    thread_ = std::thread([this] { ThreadMain(); });
}

LogoLoader::~LogoLoader() { Stop(); }

// A signature of 0 means ChooseLogoFile found no file at the path, so nothing is read. The &&
// chain stops at the first failed step: reading the file (at most kMaxLogoFileBytes) or decoding
// it.
void LogoLoader::Run(LogoJob* job) {
    std::vector<unsigned char> bytes;
    job->decoded = job->signature != 0 &&
                   platform::ReadWholeRegularFile(job->path, kMaxLogoFileBytes, &bytes) &&
                   DecodeLogo(bytes.data(), bytes.size(), &job->picture);
    // Whichever step failed, a job with decoded false carries an empty picture, so the record
    // shows the placeholder.
    if (!job->decoded) job->picture = LogoPicture();
}

// The job is built before the lock is taken and is queued only while the loader is not stopping.
// Thread mode wakes the worker. Inline mode runs one queued item through Step before returning.
// Manual mode runs nothing until a test calls Step.
std::shared_ptr<LogoJob> LogoLoader::Load(const std::string& path, int64_t signature) {
    auto job = std::make_shared<LogoJob>();
    job->path = path;
    job->signature = signature;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return nullptr;
        waiting_.push_back(job);
    }
    if (mode_ == Mode::Thread) wake_.notify_one();
    if (mode_ == Mode::Inline) Step();
    return job;
}

// Inline and manual loaders answer on the calling thread. A thread loader queues the check
// together with the function, so userFolders runs on the loader's thread.
std::shared_ptr<LogoCheck> LogoLoader::Check(const std::string& paramPath,
                                             std::function<std::vector<std::string>()> userFolders) {
    auto check = std::make_shared<LogoCheck>();
    check->paramPath = paramPath;
    if (mode_ != Mode::Thread) {
        if (Stopped()) return nullptr;
        // The folder list is fetched only when the parameter path is empty. A non-empty path is
        // checked on its own.
        check->choice = paramPath.empty() ? ChooseLogoFile(paramPath, userFolders()) : ChooseLogoFile(paramPath, {});
        check->done.store(true, std::memory_order_release);
        return check;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return nullptr;
        checks_.push_back(CheckJob{check, std::move(userFolders)});
    }
    wake_.notify_one();
    return check;
}

// Called with `lock` held; releases it around the work. Checks go first:
// they are quick and a new logo choice waits on them.
bool LogoLoader::RunOldest(std::unique_lock<std::mutex>& lock) {
    if (!checks_.empty()) {
        CheckJob job = std::move(checks_.front());
        checks_.pop_front();
        // The lock is free during the stat calls, so Load, Check and Stop on other threads do not
        // wait for them.
        lock.unlock();
        LogoCheck& check = *job.check;
        check.choice = check.paramPath.empty() ? ChooseLogoFile(check.paramPath, job.userFolders())
                                               : ChooseLogoFile(check.paramPath, {});
        check.done.store(true, std::memory_order_release);
        // Destroying the check reference and the folder function before relocking means their
        // destruction never runs under mutex_.
        job = CheckJob();
        lock.lock();
        return true;
    }
    if (waiting_.empty()) return false;
    std::shared_ptr<LogoJob> job = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    // A cancelled job is still marked done, but its file is never read and it does not count in
    // loaded_.
    const bool wanted = !job->cancelled.load();
    if (wanted) Run(job.get());
    // The release store follows Run's writes to decoded and picture. A reader that sees done with
    // an acquire load therefore sees them.
    job->done.store(true, std::memory_order_release);
    job.reset();  // a cancelled job's picture is freed here, off the render thread
    lock.lock();
    if (wanted) ++loaded_;
    return true;
}

// Both Step and ThreadMain take runMutex_ before mutex_, always in that order, so one item runs at
// a time. ThreadMain holds runMutex_ until it returns.
bool LogoLoader::Step() {
    std::lock_guard<std::mutex> run(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    return RunOldest(lock);
}

// The wait releases mutex_ while idle, and its predicate covers spurious wake-ups. Once stopping_
// is seen, the thread returns without running anything more.
void LogoLoader::ThreadMain() {
    std::lock_guard<std::mutex> run(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty() || !checks_.empty(); });
        if (stopping_) return;
        RunOldest(lock);
    }
}

void LogoLoader::Stop() {
    std::deque<std::shared_ptr<LogoJob>> dropped;
    std::deque<CheckJob> droppedChecks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Swapping the queues out under the lock means nothing queued can still be run. A Load or
        // Check that arrives later sees stopping_ and returns nullptr.
        dropped.swap(waiting_);
        droppedChecks.swap(checks_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    pin_.Release();  // only now: the thread no longer runs our code
    // dropped is written before the release store of done, so a poller that sees done also sees
    // dropped and asks again.
    for (const std::shared_ptr<LogoJob>& job : dropped) {
        job->dropped = true;
        job->done.store(true, std::memory_order_release);
    }
    for (const CheckJob& job : droppedChecks) {
        job.check->dropped = true;
        job.check->done.store(true, std::memory_order_release);
    }
}

bool LogoLoader::Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

uint64_t LogoLoader::Loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

namespace {
// No static destructor here may stop or join the loader (library unload);
// the de-initialise hook does.
std::mutex g_loaderMutex;
std::shared_ptr<LogoLoader>* g_loader = nullptr;
}  // namespace

// The loader is created under g_loaderMutex on the first call after an initialise. A hook is
// registered each time one is created, because ShutdownLogoLoader clears g_loader.
std::shared_ptr<LogoLoader> AcquireLogoLoader() {
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    if (LibraryDeinitialised()) return nullptr;
    if (!g_loader) {
        AddLibraryDeinitialiseHook(&ShutdownLogoLoader);
        // The demo clock renders offline and must repeat exactly: there a
        // logo is loaded inside the frame that asks for it.
        const LogoLoader::Mode mode =
            FrameClock::DemoClockEnabled() ? LogoLoader::Mode::Inline : LogoLoader::Mode::Thread;
        // The handle lives on the heap, so no static destructor ever releases it.
        g_loader = new std::shared_ptr<LogoLoader>(std::make_shared<LogoLoader>(mode));
    }
    return *g_loader;
}

// The handle is taken and cleared under the lock, then stopped and deleted outside it. Other
// holders of the shared_ptr keep the stopped loader alive, and their Load and Check calls return
// nullptr.
void ShutdownLogoLoader() {
    std::shared_ptr<LogoLoader>* loader = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_loaderMutex);
        loader = g_loader;
        g_loader = nullptr;
    }
    if (!loader) return;
    (*loader)->Stop();  // joins outside the handle's lock
    delete loader;
}

}  // namespace brand
