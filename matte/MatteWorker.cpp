// MatteWorker.cpp - the shared inference worker and its process-wide handle.
#include "MatteWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"

namespace fx {

MatteWorker::MatteWorker(Mode mode) : mode_(mode) {
    if (mode_ == Mode::Thread) thread_ = std::thread([this] { ThreadMain(); });
}

MatteWorker::~MatteWorker() { Stop(); }

MatteWorker::ClientId MatteWorker::Register() {
    std::lock_guard<std::mutex> lock(mutex_);
    Client c;
    c.id = nextId_++;
    clients_.push_back(std::move(c));
    return clients_.back().id;
}

void MatteWorker::Unregister(ClientId client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.id == client; }),
                   clients_.end());
}

MatteWorker::Client* MatteWorker::Find(ClientId client) {
    for (Client& c : clients_)
        if (c.id == client) return &c;
    return nullptr;
}

void MatteWorker::PictureToInput(const std::vector<uint8_t>& rgba, std::vector<float>& rgb) {
    rgb.resize(kMattePixels * 3);
    for (int y = 0; y < kMatteHeight; ++y) {
        const uint8_t* src = rgba.data() + static_cast<size_t>(kMatteHeight - 1 - y) * kMatteWidth * 4;
        float* dst = rgb.data() + static_cast<size_t>(y) * kMatteWidth * 3;
        for (int x = 0; x < kMatteWidth; ++x)
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<float>(src[x * 4 + c]) * (1.0f / 255.0f);
    }
}

void MatteWorker::SmoothToMatte(const float* probability, std::vector<float>& smoothed, std::vector<uint8_t>& matte) {
    const bool first = smoothed.size() != kMattePixels;
    smoothed.resize(kMattePixels);
    matte.resize(kMattePixels);
    for (int y = 0; y < kMatteHeight; ++y) {
        const float* p = probability + static_cast<size_t>(kMatteHeight - 1 - y) * kMatteWidth;
        float* m = smoothed.data() + static_cast<size_t>(y) * kMatteWidth;
        uint8_t* out = matte.data() + static_cast<size_t>(y) * kMatteWidth;
        for (int x = 0; x < kMatteWidth; ++x) {
            const float v = std::min(std::max(p[x], 0.0f), 1.0f);
            if (first) {
                m[x] = v;
            } else {
                const float t = std::min(std::max((std::fabs(v - m[x]) - 0.1f) / 0.4f, 0.0f), 1.0f);
                const float a = std::min(0.5f + t * t * (3.0f - 2.0f * t), 1.0f);
                m[x] += (v - m[x]) * a;
            }
            out[x] = static_cast<uint8_t>(m[x] * 255.0f + 0.5f);
        }
    }
}

void MatteWorker::Submit(ClientId client, std::vector<uint8_t>& rgba, uint64_t tag) {
    if (rgba.size() != kMattePixels * 4) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Client* c = Find(client);
        if (!c || stopping_) return;
        if (c->waiting) ++counters_.replaced;
        c->picture.swap(rgba);
        c->waiting = true;
        c->ticket = nextTicket_++;
        c->tag = tag;
        ++counters_.submitted;
    }
    if (mode_ == Mode::Thread) wake_.notify_one();
    if (mode_ == Mode::Inline) Step();
}

bool MatteWorker::TakeResult(ClientId client, std::vector<uint8_t>& matte, uint64_t* tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    Client* c = Find(client);
    if (!c || !c->resultReady) return false;
    matte.swap(c->result);
    c->resultReady = false;
    if (tag) *tag = c->resultTag;
    return true;
}

bool MatteWorker::TakeJob(ClientId& client, uint64_t& tag) {
    Client* oldest = nullptr;
    for (Client& c : clients_)
        if (c.waiting && (!oldest || c.ticket < oldest->ticket)) oldest = &c;
    if (!oldest) return false;
    work_.swap(oldest->picture);
    smoothed_.swap(oldest->smoothed);
    oldest->waiting = false;
    client = oldest->id;
    tag = oldest->tag;
    return true;
}

bool MatteWorker::Infer() {
    if (!netTried_) {
        netTried_ = true;
        const MatteModelBytes bytes = LandscapeMatteModel();
        MatteModel model;
        if (!ReadMatteModel(bytes.data, bytes.size, model, nullptr) || !net_.Build(model, nullptr)) net_ = MatteNet{};
        if (net_.ready() && (net_.input().h != kMatteHeight || net_.input().w != kMatteWidth || net_.input().c != 3 ||
                             net_.output().h != kMatteHeight || net_.output().w != kMatteWidth))
            net_ = MatteNet{};
    }
    if (!net_.ready()) return false;
    PictureToInput(work_, input_);
    SmoothToMatte(net_.Run(input_.data()), smoothed_, out_);
    return true;
}

// Called with `lock` held; releases it around the inference.
void MatteWorker::RunOne(std::unique_lock<std::mutex>& lock) {
    ClientId client = 0;
    uint64_t tag = 0;
    if (!TakeJob(client, tag)) return;
    lock.unlock();
    const bool ok = Infer();
    lock.lock();
    Client* c = Find(client);  // gone when it unregistered meanwhile
    if (c) c->smoothed.swap(smoothed_);  // the smoothing state goes back (advanced when ok)
    smoothed_.clear();
    if (!ok) {
        ++counters_.failed;
        return;
    }
    ++counters_.inferred;
    if (!c) return;
    c->result.swap(out_);
    c->resultReady = true;
    c->resultTag = tag;
}

bool MatteWorker::Step() {
    std::lock_guard<std::mutex> inferLock(inferMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t before = counters_.inferred + counters_.failed;
    RunOne(lock);
    return counters_.inferred + counters_.failed != before;
}

void MatteWorker::ThreadMain() {
    std::lock_guard<std::mutex> inferLock(inferMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] {
            return stopping_ || std::any_of(clients_.begin(), clients_.end(), [](const Client& c) { return c.waiting; });
        });
        if (stopping_) return;
        RunOne(lock);
    }
}

void MatteWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Client& c : clients_) c.waiting = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool MatteWorker::Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

MatteWorker::Counters MatteWorker::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

namespace {
// A weak handle: the instances own the worker, so no static destructor here
// ever stops or joins it.
std::mutex g_serviceMutex;
std::weak_ptr<MatteWorker> g_service;
}  // namespace

std::shared_ptr<MatteWorker> AcquireMatteService(bool inlineInference) {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    std::shared_ptr<MatteWorker> worker = g_service.lock();
    if (!worker || worker->Stopped()) {
        worker = std::make_shared<MatteWorker>(inlineInference ? MatteWorker::Mode::Inline : MatteWorker::Mode::Thread);
        g_service = worker;
    }
    return worker;
}

void ShutdownMatteService() {
    std::shared_ptr<MatteWorker> worker;
    {
        std::lock_guard<std::mutex> lock(g_serviceMutex);
        worker = g_service.lock();
        g_service.reset();
    }
    if (worker) worker->Stop();  // joins outside the service lock
}

}  // namespace fx
