// MatteWorker.h - runs the person-segmentation network for every effect
// instance of the process, off the render thread.
//
// What it does:
//   - clients (effect instances) hand in pictures with Submit and pick the
//     newest matte up with TakeResult; neither ever waits for an inference:
//     they only swap buffers under a mutex that the worker also holds just
//     long enough to swap. Everything per pixel (turning the read-back into
//     the network's input, smoothing the result over time, turning it into
//     texture bytes) runs on the worker too;
//   - a client has at most one picture waiting: a newer one replaces it, so a
//     slow machine drops frames instead of falling behind;
//   - a picture may be lent instead of handed over (Lend: the effect lends
//     its mapped read-back): the worker unpacks it when it takes it up and
//     gives it back at once, so the render thread copies nothing;
//   - the worker takes the waiting picture that was handed in first, whoever
//     it belongs to, so instances take turns;
//   - three ways to run: its own thread (the plug-in), inline (inference runs
//     inside Submit: the demo clock's offline rendering, where runs must
//     repeat exactly) and manual (tests call Step).
// What it does not do: GL (the effect side reads the picture back and
// uploads the result, PersonMatte.h), or keep a thread past Stop.
//
// Life cycle: instances share the process-wide worker through the pointers
// AcquireMatteService hands out; the last one dropped (instance clean-up on
// the host's thread) stops and joins its thread. The library's de-initialise
// runs ShutdownMatteService, also on the host's thread: the thread stops
// there even while instances still hold the worker (they keep a stopped
// worker that ignores their pictures until they acquire again). No join ever
// runs from library unload, where Windows holds its loader lock, and the
// process-wide handle has no static destructor that could join. While the
// thread runs it holds a reference to the plug-in library (ModulePin), so a
// host that unloads the library without de-initialising leaves the thread
// idle in mapped code instead of running in unmapped memory.
//
// Where the network looks (MatteRequest, MatteSearch.h): a person an eighth
// of the picture high is some 18 rows of the landscape network's 144, far too
// few for it to find, and the general network finds people better in a
// square around them. So each client's pictures are planned one at a time
// from what was found so far: each read-back holds a small copy of the whole
// picture (for the motion field) and up to kMatteMaxLooks squares for the
// general network (256 x 256): around the people found, around moving
// regions nobody was found in, and a search tile. Each square's result
// replaces its part of the client's full-picture probability (a search tile
// leaves the people found alone); the search then keeps what belongs to a
// person and drops the rest, and leads each walker's matte by their pace.
// A request without the small copy (one view, MatteRequest::One) is simply
// pasted, with no search: the whole picture through the landscape network
// (MatteView's default) is still taken so.
//
// Pictures: request.pixels() RGBA8 pixels (RGB8 when request.packed: the
// worker unpacks them first), the parts one above the other
// (MatteRequest::Row), each as glReadPixels gives it (row 0 at the bottom;
// alpha ignored). The network sees RGB 0..1, row 0 at the top.
// Results: kMattePixels bytes for the whole picture, row 0 at the bottom,
// ready for an R8 texture:
// the person probability smoothed over the client's results, each pixel
// moving towards the new probability p by
// clamp(0.5 + smoothstep(0.1, 0.5, |p - m|), 0, 1) (a flickering edge is
// halved, a person who moves is followed at once); the first result of a
// client is taken as it is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MatteNet.h"
#include "MatteSearch.h"
#include "MatteView.h"
#include "ModulePin.h"

namespace fx {


class MatteWorker {
public:
    enum class Mode { Thread, Inline, Manual };
    using ClientId = int;

    explicit MatteWorker(Mode mode);
    ~MatteWorker();  // Stop()
    MatteWorker(const MatteWorker&) = delete;
    MatteWorker& operator=(const MatteWorker&) = delete;

    ClientId Register();
    // Forgets the client and any picture or result it has waiting. When the
    // worker is reading a picture the client lent, this waits for that read
    // (the unpacking, never an inference) to end: afterwards nothing of the
    // client's is read, so the caller may free what it lent.
    void Unregister(ClientId client);

    // What the client's next picture should show, for a picture `aspect`
    // times as wide as high (see the file comment).
    MatteRequest NextRequest(ClientId client, float aspect);
    // Takes `rgba` (its first request.bytes() bytes; a shorter picture is
    // refused; swapped out, the vector comes back holding old storage to
    // refill, so a caller that keeps its pictures at the largest size never
    // allocates). `tag` comes back with the result.
    void Submit(ClientId client, std::vector<uint8_t>& rgba, uint64_t tag, const MatteRequest& request);
    void Submit(ClientId client, std::vector<uint8_t>& rgba, uint64_t tag, const MatteView& view = MatteView{}) {
        Submit(client, rgba, tag, MatteRequest::One(view));
    }
    // Lends the worker a picture instead of handing it over: `picture` (at
    // least request.bytes() of `size` bytes) must stay valid and unchanged
    // until the worker gives `loan` back (TakeGivenBack). The worker reads it
    // once, when it takes the picture up (unpacking it into its own
    // storage), and gives it back right after, before the inference; a
    // picture replaced by a newer one, dropped by Stop or left behind by
    // Unregister is never read. False: refused (a bad request, a short
    // picture, a stopped worker, an unknown client), the caller keeps it.
    bool Lend(ClientId client, const uint8_t* picture, size_t size, uint64_t loan, uint64_t tag,
              const MatteRequest& request);
    // How far the worker got with a client's pictures: how many it took up
    // and how many it finished (with a result or not).
    struct Progress {
        uint64_t takenUp = 0;
        uint64_t finished = 0;
    };
    // The loans the worker is done with, oldest first: up to `capacity` of
    // them into `loans`; returns how many. `progress` (when given): the
    // client's progress at the same moment.
    int TakeGivenBack(ClientId client, uint64_t* loans, int capacity, Progress* progress = nullptr);
    // The client's loans the worker still holds (waiting, or being read).
    int LoansHeld(ClientId client) const;
    // When a result newer than the last one taken is ready, swaps it into
    // `matte` and returns true with its tag.
    bool TakeResult(ClientId client, std::vector<uint8_t>& matte, uint64_t* tag);

    // The network's input for a read-back picture, and the next smoothed
    // matte from a probability (`smoothed` empty for a client's first).
    static void PictureToInput(const std::vector<uint8_t>& rgba, int width, int height, std::vector<float>& rgb);
    static void PictureToInput(const uint8_t* rgba, int width, int height, std::vector<float>& rgb);
    static void SmoothToMatte(const float* probability, std::vector<float>& smoothed, std::vector<uint8_t>& matte);

    // Manual mode: runs the oldest waiting picture here; false when none waits.
    bool Step();
    // Ends the thread (joining it; an inference under way finishes first) and
    // drops waiting pictures; later pictures are ignored. Idempotent.
    void Stop();
    bool Stopped() const;
    bool ThreadRunning() const { return thread_.joinable(); }

    struct Counters {
        uint64_t submitted = 0;
        uint64_t replaced = 0;   // pictures replaced by a newer one before inference
        uint64_t inferred = 0;
        uint64_t failed = 0;     // the network could not be built
    };
    Counters counters() const;
    Mode mode() const { return mode_; }

private:
    struct Track {
        std::vector<float> smoothed;  // smoothing state
        std::vector<float> layer;     // full-picture probability, row 0 at the top
        std::vector<float> before;    // the layer before the last picture's looks
        MatteSearch search;           // where to look, who was found
        float aspect = 16.0f / 9.0f;
    };
    struct Client {
        ClientId id = 0;
        bool waiting = false;
        uint64_t ticket = 0;  // order of hand-in, for taking turns
        Progress progress;
        uint64_t tag = 0;
        std::vector<uint8_t> picture;
        const uint8_t* lent = nullptr;  // a lent picture waiting (instead of `picture`)
        uint64_t loan = 0;
        std::vector<uint64_t> givenBack;  // loans done with, for TakeGivenBack
        MatteRequest request;  // what `picture` shows
        MatteRequest next;     // what the next picture should show
        bool planned = false;  // `next` came from a result
        float aspect = 16.0f / 9.0f;  // of the client's pictures
        bool resultReady = false;
        uint64_t resultTag = 0;
        std::vector<uint8_t> result;
        Track track;  // the worker's state for this client
    };

    Client* Find(ClientId client);
    // Submit's and Lend's shared steps (Queue and DropWaiting under the lock).
    void DropWaiting(Client* c);
    void Queue(Client* c, const MatteRequest& request, uint64_t tag);
    void Wake();
    // With the lock held: takes the oldest waiting picture into work_ and the
    // client's state into track_.
    bool TakeJob(ClientId& client, uint64_t& tag);
    // Without the lock: runs the network on work_, updates track_, smooths
    // into out_.
    bool Infer(const uint8_t* picture);
    // Without the lock: the taken picture as RGBA8 (unpacked, or copied out
    // of a loan); then, with `lock`, gives the loan back.
    const uint8_t* ReadPicture(std::unique_lock<std::mutex>& lock, ClientId client);
    void RunOne(std::unique_lock<std::mutex>& lock);
    void ThreadMain();

    const Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable readDone_;  // a loan was read and given back
    ClientId reading_ = 0;              // whose loan the worker is reading
    std::vector<Client> clients_;
    ClientId nextId_ = 1;
    uint64_t nextTicket_ = 1;
    bool stopping_ = false;
    platform::ModulePin pin_;  // held while thread_ runs: an unload cannot unmap its code
    std::thread thread_;
    Counters counters_;

    // Used only by whoever runs the inference (the thread, or the caller in
    // inline and manual mode, one at a time under inferMutex_).
    std::mutex inferMutex_;
    MatteNet wide_, square_;  // the landscape and the general network
    bool wideTried_ = false, squareTried_ = false;
    std::vector<uint8_t> work_;
    const uint8_t* workLent_ = nullptr;  // the taken picture when it was lent
    uint64_t workLoan_ = 0;
    std::vector<uint8_t> unpacked_;  // work_ as RGBA8 when it came packed
    MatteRequest workRequest_;
    std::vector<float> input_;
    std::vector<float> led_;
    Track track_;
    std::vector<uint8_t> out_;
};

// When a client reads its next picture back while the worker is busy with
// its previous one. A picture that arrives while another of the client's
// waits replaces it unused, so while the worker is busy only the read that
// will arrive just before it is free again is worth its cost on the render
// thread: judged in the client's frames by how long its last two pictures
// took (the shorter).
// Reads happen every frame while the worker is idle, before anything is
// known, and when a picture takes no more than `kLead` frames (a read is
// lent a frame after it starts, and a frame of margin); once a busy spell
// has lasted as long as the last one did, every frame reads again. Frames
// only, no clock: the same progress gives the same reads.
class MatteReadSchedule {
public:
    static constexpr uint64_t kLead = 2;

    // The frame's number (counting up) and the worker's progress with this
    // client's pictures, once a frame before ReadNow.
    void Observe(uint64_t frame, const MatteWorker::Progress& progress);
    bool ReadNow(uint64_t frame) const;
    // Frames the shorter of the last two pictures took, 0 before any.
    uint64_t LastTook() const { return took_; }

private:
    MatteWorker::Progress seen_;
    uint64_t startedAt_ = 0;  // the frame the picture under way was seen taken up
    uint64_t took_ = 0;        // the shorter of the last two pictures' frames
    uint64_t tookBefore_ = 0;  // the last picture's frames
};

// The process-wide worker: the first acquire makes it (inline when
// `inlineInference`, else with its thread), and so does the first after a
// shutdown; dropping the last pointer stops it.
std::shared_ptr<MatteWorker> AcquireMatteService(bool inlineInference);
// Stops and joins the current worker's thread now, whoever still holds it,
// and forgets it. For the library's de-initialise, on the host's thread.
void ShutdownMatteService();

}  // namespace fx
