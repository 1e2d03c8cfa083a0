// MatteWorker.cpp - the shared inference worker and its process-wide handle.
#include "MatteWorker.h"

#include <algorithm>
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

void MatteWorker::Submit(ClientId client, std::vector<float>& rgb, uint64_t tag) {
    if (rgb.size() != kMattePixels * 3) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Client* c = Find(client);
        if (!c || stopping_) return;
        if (c->waiting) ++counters_.replaced;
        c->picture.swap(rgb);
        c->waiting = true;
        c->ticket = nextTicket_++;
        c->tag = tag;
        ++counters_.submitted;
    }
    if (mode_ == Mode::Thread) wake_.notify_one();
    if (mode_ == Mode::Inline) Step();
}

bool MatteWorker::TakeResult(ClientId client, std::vector<float>& probability, uint64_t* tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    Client* c = Find(client);
    if (!c || !c->resultReady) return false;
    probability.swap(c->result);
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
    const float* p = net_.Run(work_.data());
    out_.assign(p, p + kMattePixels);
    return true;
}

void MatteWorker::Publish(ClientId client, uint64_t tag) {
    Client* c = Find(client);  // gone when it unregistered meanwhile
    if (!c) return;
    c->result.swap(out_);
    c->resultReady = true;
    c->resultTag = tag;
}

// Called with `lock` held; releases it around the inference.
void MatteWorker::RunOne(std::unique_lock<std::mutex>& lock) {
    ClientId client = 0;
    uint64_t tag = 0;
    if (!TakeJob(client, tag)) return;
    lock.unlock();
    const bool ok = Infer();
    lock.lock();
    if (ok) {
        ++counters_.inferred;
        Publish(client, tag);
    } else {
        ++counters_.failed;
    }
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

MatteWorker::Counters MatteWorker::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

namespace {
// Never destroyed by a static destructor: the last ReleaseMatteService ends
// the worker on the host's thread.
std::mutex g_serviceMutex;
MatteWorker* g_service = nullptr;
int g_serviceUsers = 0;
}  // namespace

MatteWorker* AcquireMatteService(bool inlineInference) {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    if (!g_service) g_service = new MatteWorker(inlineInference ? MatteWorker::Mode::Inline : MatteWorker::Mode::Thread);
    ++g_serviceUsers;
    return g_service;
}

void ReleaseMatteService() {
    MatteWorker* last = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_serviceMutex);
        if (g_serviceUsers <= 0) return;
        if (--g_serviceUsers == 0) {
            last = g_service;
            g_service = nullptr;
        }
    }
    delete last;  // joins the thread, outside the service lock
}

}  // namespace fx
