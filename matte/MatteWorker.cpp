// MatteWorker.cpp - the shared inference worker and its process-wide handle.
#include "MatteWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"

namespace fx {

// Only Thread mode starts a thread; Inline mode does its work in Step, called from Wake. pin_ is
// acquired before the thread exists and is released by Stop only after the join.
MatteWorker::MatteWorker(Mode mode) : mode_(mode) {
    if (mode_ != Mode::Thread) return;
    pin_.Acquire();
    thread_ = std::thread([this] { ThreadMain(); });
}

// Stop joins the thread and hands back every loan still waiting, so loans do not outlive the
// worker unreported.
MatteWorker::~MatteWorker() { Stop(); }

// Ids come from nextId_ and go up by one per client. Reserving 8 entries means the first eight
// loans pushed back under the lock do not reallocate the list.
MatteWorker::ClientId MatteWorker::Register() {
    std::lock_guard<std::mutex> lock(mutex_);
    Client c;
    c.id = nextId_++;
    c.givenBack.reserve(8);
    clients_.push_back(std::move(c));
    return clients_.back().id;
}

// Blocks until the worker is no longer reading this client's lent picture: reading_ is set in
// TakeJob and cleared in ReadPicture, which notifies readDone_. Only after that wait is the entry
// erased.
void MatteWorker::Unregister(ClientId client) {
    std::unique_lock<std::mutex> lock(mutex_);
    readDone_.wait(lock, [&] { return reading_ != client; });
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.id == client; }),
                   clients_.end());
}

// A linear search by id; it gives null once the client has unregistered. Every caller holds
// mutex_.
MatteWorker::Client* MatteWorker::Find(ClientId client) {
    for (Client& c : clients_)
        if (c.id == client) return &c;
    return nullptr;
}

void MatteWorker::PictureToInput(const std::vector<uint8_t>& rgba, int width, int height, std::vector<float>& rgb) {
    PictureToInput(rgba.data(), width, height, rgb);
}

// Flips the rows (the source's row 0 is the bottom, the output's row 0 the top), drops alpha and
// scales each byte to 0..1: 255 gives 1.0 and 128 about 0.502.
void MatteWorker::PictureToInput(const uint8_t* rgba, int width, int height, std::vector<float>& rgb) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    rgb.resize(w * h * 3);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* src = rgba + (h - 1 - y) * w * 4;
        float* dst = rgb.data() + y * w * 3;
        for (size_t x = 0; x < w; ++x)
            for (size_t c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<float>(src[x * 4 + c]) * (1.0f / 255.0f);
    }
}

namespace {
constexpr float kDefaultAspect = 16.0f / 9.0f;
// NaN, infinities and anything outside 0.05..20 fall back to 16:9, so the tile arithmetic below
// never divides by zero or produces huge counts.
float SaneAspect(float aspect) {
    return std::isfinite(aspect) && aspect > 0.05f && aspect < 20.0f ? aspect : kDefaultAspect;
}

// Squares of side `side` (picture heights) along an extent of `extent`:
// how many, and where the k-th starts (in heights).
int Count(float extent, float side, bool overlap) {
    // An extent within 5% of the side takes one square. Otherwise ceil(extent/side - 0.05)
    // squares, plus one when they overlap. At 16:9 with side 1 and overlap: ceil(1.728) = 2, plus
    // 1 gives 3.
    if (extent <= side * 1.05f) return 1;
    return static_cast<int>(std::ceil(extent / side - 0.05f)) + (overlap ? 1 : 0);
}
float Start(int k, int count, float extent, float side) {
    // Spreads the starts evenly from 0 to extent - side. For 3 squares of side 1 over 1.778 they
    // start at 0, 0.389 and 0.778, so neighbours share 0.611 of a side.
    return count <= 1 ? 0.0f : static_cast<float>(k) * (extent - side) / static_cast<float>(count - 1);
}

struct TileLevel {
    float side;
    int across, down;
};
// Level 0: squares as high as the picture (or as wide, when it is
// portrait), overlapping by at least a third; level 1: squares half that
// size, just covering the picture.
TileLevel Level(int level, float aspect) {
    // The side is min(1, aspect), so a portrait picture uses its width. At aspect 0.5, level 0 has
    // side 0.5 and is 1 across by Count(1, 0.5, true) = 3 down.
    const float side = std::min(1.0f, aspect) * (level == 0 ? 1.0f : 0.5f);
    return {side, Count(aspect, side, level == 0), Count(1.0f, side, level == 0)};
}
}  // namespace

// At 16:9, level 0 gives 3 x 1 tiles and level 1 gives 4 x 2 (side 0.5: ceil(3.506) = 4 across,
// ceil(1.95) = 2 down), so 11 tiles in all.
int MatteTileCount(float aspect) {
    aspect = SaneAspect(aspect);
    const TileLevel a = Level(0, aspect), b = Level(1, aspect);
    return a.across * a.down + b.across * b.down;
}

MatteView MatteTileView(int tile, float aspect) {
    aspect = SaneAspect(aspect);
    const TileLevel first = Level(0, aspect);
    // A negative tile is treated as 0 and larger ones wrap. Level-0 tiles come first, then level
    // 1.
    int level = 0, k = std::max(tile, 0) % MatteTileCount(aspect);
    if (k >= first.across * first.down) {
        level = 1;
        k -= first.across * first.down;
    }
    const TileLevel l = Level(level, aspect);
    // i is the column and j the row counted from the top. Positions are in picture heights, so
    // dividing by aspect turns them into u. Tile 3 at 16:9 is level 1, k = 0: u 0..0.281, v
    // 0.5..1.
    const int i = k % l.across, j = k / l.across;
    MatteView view;
    view.square = true;
    view.u0 = Start(i, l.across, aspect, l.side) / aspect;
    view.u1 = view.u0 + l.side / aspect;
    view.v1 = 1.0f - Start(j, l.down, 1.0f, l.side);  // tiles run from the top
    view.v0 = view.v1 - l.side;
    return view;
}

// Wraps the single optional keep into a list, so both forms share one body.
void PasteMatteView(const float* probability, const MatteView& view, const MatteView* keep, std::vector<float>& layer) {
    std::vector<MatteView> keeps;
    if (keep) keeps.push_back(*keep);
    PasteMatteView(probability, view, keeps, layer);
}

void PasteMatteView(const float* probability, const MatteView& view, const std::vector<MatteView>& keeps,
                    std::vector<float>& layer) {
    // The layer is always brought to kMattePixels, even when the view is empty or inverted and
    // nothing else is written.
    layer.resize(kMattePixels);
    const int w = view.width(), h = view.height();
    const float du = view.u1 - view.u0, dv = view.v1 - view.v0;
    if (!(du > 0.0f) || !(dv > 0.0f)) return;
    // A whole landscape view has exactly the layer's grid, so its pixels are copied one for one
    // without sampling.
    const bool sameGrid = !view.square && view.whole();
    for (int y = 0; y < kMatteHeight; ++y) {
        // The layer's row 0 is the top, so v falls as y rises. This is the centre of each row.
        const float v = 1.0f - (static_cast<float>(y) + 0.5f) / kMatteHeight;
        if (v < view.v0 || v > view.v1) continue;
        for (int x = 0; x < kMatteWidth; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kMatteWidth;
            if (u < view.u0 || u > view.u1) continue;
            bool kept = false;
            // Kept boxes include their borders. A layer pixel inside any of them keeps its old
            // value.
            for (const MatteView& keep : keeps) kept = kept || (u >= keep.u0 && u <= keep.u1 && v >= keep.v0 && v <= keep.v1);
            if (kept) continue;
            float& out = layer[static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x)];
            if (sameGrid) {
                out = probability[static_cast<size_t>(y) * kMatteWidth + static_cast<size_t>(x)];
                continue;
            }
            // The view's pixel centres; its row 0 is at the top.
            const float fx = std::min(std::max((u - view.u0) / du * static_cast<float>(w) - 0.5f, 0.0f), static_cast<float>(w - 1));
            // Flipped, because the view's row 0 is its top while v rises upward.
            const float fy = std::min(std::max((1.0f - (v - view.v0) / dv) * static_cast<float>(h) - 0.5f, 0.0f), static_cast<float>(h - 1));
            const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
            const int jx = std::min(ix + 1, w - 1), jy = std::min(iy + 1, h - 1);
            const float ax = fx - static_cast<float>(ix), ay = fy - static_cast<float>(iy);
            auto at = [&](int px, int py) { return probability[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)]; };
            // Bilinear blend of the four neighbours. For fx = 10.25 this gives 0.75 of column 10
            // plus 0.25 of column 11, and the same along y.
            out = (at(ix, iy) * (1.0f - ax) + at(jx, iy) * ax) * (1.0f - ay) + (at(ix, jy) * (1.0f - ax) + at(jx, jy) * ax) * ay;
        }
    }
}

// The first call (smoothed not yet full size) takes the clamped values as they are. Later calls
// move toward the new value by a = 0.5 for changes up to 0.1, rising by smoothstep: a change of
// 0.2 gives about 0.66, and 0.3 or more gives 1. Small flicker is halved while large changes
// follow at once.
void MatteWorker::SmoothToMatte(const float* probability, std::vector<float>& smoothed, std::vector<uint8_t>& matte) {
    const bool first = smoothed.size() != kMattePixels;
    smoothed.resize(kMattePixels);
    matte.resize(kMattePixels);
    for (int y = 0; y < kMatteHeight; ++y) {
        // Output row y takes input row kMatteHeight - 1 - y, so the matte's row order is reversed
        // from the probability's.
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

// An unknown client gets the whole picture through the landscape network. The clamped aspect is
// stored for the worker's next job. Once a search result has planned the next request, that plan
// is returned.
MatteRequest MatteWorker::NextRequest(ClientId client, float aspect) {
    std::lock_guard<std::mutex> lock(mutex_);
    Client* c = Find(client);
    if (!c) return MatteRequest::One(MatteView{});
    c->aspect = SaneAspect(aspect);
    if (c->planned) return c->next;
    // Before the first result (or while it is under way): a search tile.
    MatteRequest first;
    first.thumbnail = true;
    first.looks = 1;
    first.view[0] = MatteTileView(0, c->aspect);
    return first;
}

namespace {

bool RequestValid(const MatteRequest& request) {
    // A request must have 0..kMatteMaxLooks looks and must not be empty; a small copy alone is
    // allowed.
    return request.looks >= 0 && request.looks <= kMatteMaxLooks && (request.looks > 0 || request.thumbnail);
}

}  // namespace

// The client's picture (or loan), in place, waits for the worker with its
// request. Under the lock.
void MatteWorker::Queue(Client* c, const MatteRequest& request, uint64_t tag) {
    // Tickets only grow, and TakeJob serves the waiting client with the lowest one, so clients are
    // served in the order they queued.
    c->request = request;
    c->waiting = true;
    c->ticket = nextTicket_++;
    c->tag = tag;
    ++counters_.submitted;
}

// A newer picture replaces one still waiting; a loan it replaces goes back
// unread. Under the lock.
void MatteWorker::DropWaiting(Client* c) {
    // replaced counts only a queued picture that was overwritten.
    if (c->waiting) ++counters_.replaced;
    if (c->lent) c->givenBack.push_back(c->loan);  // replaced unread
    c->lent = nullptr;
}

// In Inline mode the job runs here, on the caller's thread. Step takes mutex_ itself, so Wake must
// be called after the lock is released.
void MatteWorker::Wake() {
    if (mode_ == Mode::Thread) wake_.notify_one();
    if (mode_ == Mode::Inline) Step();
}

void MatteWorker::Submit(ClientId client, std::vector<uint8_t>& rgba, uint64_t tag, const MatteRequest& request) {
    // Invalid or too-short pictures are dropped silently.
    if (!RequestValid(request) || rgba.size() < request.bytes()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Client* c = Find(client);
        if (!c || stopping_) return;
        DropWaiting(c);
        // A swap: the caller gets back the client's previous buffer, which it can reuse for the
        // next picture.
        c->picture.swap(rgba);
        Queue(c, request, tag);
    }
    Wake();
}

// The worker reads the caller's memory in place, so the memory must stay valid until the loan id
// comes back through TakeGivenBack. On false nothing was borrowed.
bool MatteWorker::Lend(ClientId client, const uint8_t* picture, size_t size, uint64_t loan, uint64_t tag,
                       const MatteRequest& request) {
    if (!RequestValid(request) || !picture || size < request.bytes()) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Client* c = Find(client);
        if (!c || stopping_) return false;
        DropWaiting(c);
        c->lent = picture;
        c->loan = loan;
        Queue(c, request, tag);
    }
    Wake();
    return true;
}

int MatteWorker::TakeGivenBack(ClientId client, uint64_t* loans, int capacity, Progress* progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    Client* c = Find(client);
    if (!c) return 0;
    // Progress is reported even when no loans are asked for.
    if (progress) *progress = c->progress;
    if (capacity <= 0) return 0;
    // At most capacity loans are returned, oldest first; the rest wait for the next call.
    const int n = std::min(capacity, static_cast<int>(c->givenBack.size()));
    std::copy(c->givenBack.begin(), c->givenBack.begin() + n, loans);
    c->givenBack.erase(c->givenBack.begin(), c->givenBack.begin() + n);
    return n;
}

int MatteWorker::LoansHeld(ClientId client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the loan being read (reading_ is 0 when none is) plus one still queued.
    int held = reading_ == client && client != 0 ? 1 : 0;
    for (const Client& c : clients_)
        if (c.id == client && c.lent) ++held;
    return held;
}

bool MatteWorker::TakeResult(ClientId client, std::vector<uint8_t>& matte, uint64_t* tag) {
    std::lock_guard<std::mutex> lock(mutex_);
    Client* c = Find(client);
    if (!c || !c->resultReady) return false;
    // A swap, so the caller's old buffer goes back for the next result. Each result is taken once.
    matte.swap(c->result);
    c->resultReady = false;
    if (tag) *tag = c->resultTag;
    return true;
}

bool MatteWorker::TakeJob(ClientId& client, uint64_t& tag) {
    // Called with mutex_ held; picks the waiting client with the lowest ticket.
    Client* oldest = nullptr;
    for (Client& c : clients_)
        if (c.waiting && (!oldest || c.ticket < oldest->ticket)) oldest = &c;
    if (!oldest) return false;
    workLent_ = oldest->lent;
    workLoan_ = oldest->loan;
    if (workLent_) {
        // reading_ makes Unregister wait until ReadPicture has finished with this memory.
        reading_ = oldest->id;
        oldest->lent = nullptr;
    } else {
        work_.swap(oldest->picture);
    }
    workRequest_ = oldest->request;
    // The client's tracking state moves into track_, so Infer can use it without the lock; RunOne
    // swaps it back afterward.
    std::swap(track_, oldest->track);
    track_.aspect = oldest->aspect;
    oldest->waiting = false;
    ++oldest->progress.takenUp;
    client = oldest->id;
    tag = oldest->tag;
    return true;
}

const uint8_t* MatteWorker::ReadPicture(std::unique_lock<std::mutex>& lock, ClientId client) {
    // Runs unlocked; lock is taken only to hand the loan back.
    const MatteRequest& request = workRequest_;
    const uint8_t* source = workLent_ ? workLent_ : work_.data();
    const uint8_t* picture = source;
    // Packed RGB8 is widened to RGBA8 with alpha 255, into unpacked_.
    if (request.packed) {
        unpacked_.resize(request.pixels() * 4);
        for (size_t i = 0, n = request.pixels(); i < n; ++i) {
            for (size_t c = 0; c < 3; ++c) unpacked_[i * 4 + c] = source[i * 3 + c];
            unpacked_[i * 4 + 3] = 255;
        }
        picture = unpacked_.data();
    } else if (workLent_) {
        // An unpacked loan is copied into work_ so it can be handed back before the inference,
        // which may take long.
        work_.assign(source, source + request.bytes());
        picture = work_.data();
    }
    if (workLent_) {
        lock.lock();
        Client* c = Find(client);
        if (c) c->givenBack.push_back(workLoan_);
        reading_ = 0;
        lock.unlock();
        // Wakes any Unregister waiting for this client's loan to be read.
        readDone_.notify_all();
        workLent_ = nullptr;
        workLoan_ = 0;
    }
    return picture;
}

bool MatteWorker::Infer(const uint8_t* picture) {
    const MatteRequest& request = workRequest_;
    // The layer starts at zero the first time a client's state is used.
    if (track_.layer.size() != kMattePixels) track_.layer.assign(kMattePixels, 0.0f);
    // With a small copy of the picture the search runs: motion, people,
    // the next looks. Without, each view simply lands in its part.
    const bool search = request.thumbnail;
    if (search) {
        // before is the layer prior to this picture's looks; Finish uses it to keep the old matte
        // where a person was missed.
        track_.before = track_.layer;
        // The small copy comes first in the read-back, so See reads it from the start of the
        // picture.
        track_.search.See(picture);
    }
    const std::vector<MatteView> keeps = search ? track_.search.Kept(track_.aspect) : std::vector<MatteView>{};
    for (int k = 0; k < request.looks; ++k) {
        const MatteView& view = request.view[k];
        const bool square = view.square;
        MatteNet& net = square ? square_ : wide_;
        bool& tried = square ? squareTried_ : wideTried_;
        // Each network is built once, on the first look that needs it. A failed read or build, or
        // a shape other than 256 wide by the view's height with 3 input channels, leaves it empty.
        // tried stops retries, so every later look of that kind makes Infer fail.
        if (!tried) {
            tried = true;
            const MatteModelBytes bytes = square ? GeneralMatteModel() : LandscapeMatteModel();
            MatteModel model;
            if (!ReadMatteModel(bytes.data, bytes.size, model, nullptr) || !net.Build(model, nullptr)) net = MatteNet{};
            const int h = view.height();
            if (net.ready() && (net.input().h != h || net.input().w != kMatteWidth || net.input().c != 3 ||
                                net.output().h != h || net.output().w != kMatteWidth))
                net = MatteNet{};
        }
        if (!net.ready()) return false;
        // Look k starts Row(k) rows in, each row holding kMatteWidth RGBA pixels.
        PictureToInput(picture + static_cast<size_t>(request.Row(k)) * kMatteWidth * 4, view.width(),
                       view.height(), input_);
        const float* probability = net.Run(input_.data());
        // A search tile leaves the people found alone: the squares around
        // them see them closer (and the same way each time).
        PasteMatteView(probability, view, view.crop ? std::vector<MatteView>{} : keeps, track_.layer);
        // Only square looks feed the people search.
        if (search && square) track_.search.Found(view, probability);
    }
    if (search) {
        track_.search.Finish(request, track_.layer, track_.before, track_.aspect);
        // The matte is shown one picture after the one it came from with the
        // demo clock, two with the thread.
        track_.search.Lead(track_.layer, mode_ == Mode::Thread ? 2.0f : 1.0f, track_.aspect, led_);
        SmoothToMatte(led_.data(), track_.smoothed, out_);
    } else {
        // Without a search no one is tracked, so the layer is shown without leading.
        SmoothToMatte(track_.layer.data(), track_.smoothed, out_);
    }
    return true;
}

// Called with `lock` held; releases it around the inference.
void MatteWorker::RunOne(std::unique_lock<std::mutex>& lock) {
    // The client may unregister while the lock is released, so it is looked up again by id
    // afterward. Its state is swapped back even on failure, but a new plan is made only after a
    // successful search. track_ is then reset so no client's state stays with the worker.
    ClientId client = 0;
    uint64_t tag = 0;
    if (!TakeJob(client, tag)) return;
    lock.unlock();
    const bool ok = Infer(ReadPicture(lock, client));
    lock.lock();
    Client* c = Find(client);  // gone when it unregistered meanwhile
    if (c) {  // the state goes back (advanced when ok)
        ++c->progress.finished;
        std::swap(c->track, track_);
        if (ok && workRequest_.thumbnail) {
            c->next = c->track.search.Request(c->aspect);
            c->planned = true;
        }
    }
    track_ = Track{};
    if (!ok) {
        ++counters_.failed;
        return;
    }
    ++counters_.inferred;
    if (!c) return;
    // out_ receives the client's old result buffer to reuse.
    c->result.swap(out_);
    c->resultReady = true;
    c->resultTag = tag;
}

bool MatteWorker::Step() {
    // inferMutex_ keeps two inferences from sharing the networks and buffers. It returns true when
    // a job ran to an end, ok or not, and false when nothing was waiting.
    std::lock_guard<std::mutex> inferLock(inferMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t before = counters_.inferred + counters_.failed;
    RunOne(lock);
    return counters_.inferred + counters_.failed != before;
}

void MatteWorker::ThreadMain() {
    // This lock is held for the thread's whole life, so a Step called on a thread-mode worker
    // blocks until the thread stops. The wait releases mutex_ while sleeping.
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
        // From now on Submit and Lend refuse work; queued pictures are dropped and their loans
        // handed back.
        stopping_ = true;
        for (Client& c : clients_) {
            c.waiting = false;
            if (c.lent) c.givenBack.push_back(c.loan);  // dropped unread
            c.lent = nullptr;
        }
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    pin_.Release();  // only now: the thread no longer runs our code
}

bool MatteWorker::Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

MatteWorker::Counters MatteWorker::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

void MatteReadSchedule::Observe(uint64_t frame, const MatteWorker::Progress& progress) {
    // Takes how many frames an inference took. For example, taken up at frame 100 and seen
    // finished at 103, took is 3; if the one before took 4, took_ becomes 3.
    if (progress.finished > seen_.finished) {
        // Busy since startedAt_, or taken up and finished between frames.
        const uint64_t took = seen_.takenUp > seen_.finished ? std::max<uint64_t>(frame - startedAt_, 1) : 1;
        // The shorter of the last two, so that a picture that takes less
        // than the one before (fewer looks) rarely finds nothing waiting.
        took_ = tookBefore_ ? std::min(took, tookBefore_) : took;
        tookBefore_ = took;
        seen_.finished = progress.finished;
    }
    // Checked after finished, so when both moved between observations, the finished job is timed
    // from the old start and the new job's start becomes this frame.
    if (progress.takenUp > seen_.takenUp) {
        seen_.takenUp = progress.takenUp;
        startedAt_ = frame;
    }
}

bool MatteReadSchedule::ReadNow(uint64_t frame) const {
    // Read when the worker is idle, when inferences take no more than kLead frames, or from kLead
    // frames before the current one is due. For example, started at 100 with took_ 3, reads begin
    // at frame 103 - kLead.
    const bool busy = seen_.takenUp > seen_.finished;
    return !busy || took_ <= kLead || frame + kLead >= startedAt_ + took_;
}

namespace {
// A weak handle: the instances own the worker, so no static destructor here
// ever stops or joins it.
std::mutex g_serviceMutex;
// g_service is a weak handle: the workers belong to their holders and die with the last one.
std::weak_ptr<MatteWorker> g_service;
}  // namespace

std::shared_ptr<MatteWorker> AcquireMatteService(bool inlineInference) {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    // A live worker is reused with the mode it was made with; inlineInference matters only when a
    // new worker is made.
    std::shared_ptr<MatteWorker> worker = g_service.lock();
    if (!worker || worker->Stopped()) {
        // A stopped worker is replaced, so later callers get one that works.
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
        // Clearing the handle makes the next Acquire create a new worker.
        g_service.reset();
    }
    if (worker) worker->Stop();  // joins outside the service lock
}

}  // namespace fx
