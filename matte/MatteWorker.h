// MatteWorker.h - runs the person-segmentation network for every effect
// instance of the process, off the render thread.
//
// What it does:
//   - clients (effect instances) hand in pictures with Submit and pick the
//     newest matte up with TakeResult; neither ever waits for an inference:
//     they only swap buffers under a mutex that the worker also holds just
//     long enough to swap. Everything per pixel (turning the read-back into
//     the network's input, smoothing the result over time, turning it into
//     texture bytes) runs on the worker too, so the render thread only
//     copies;
//   - a client has at most one picture waiting: a newer one replaces it, so a
//     slow machine drops frames instead of falling behind;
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
// Where the network looks (MatteView): a person a fifth of the picture high
// is some 29 rows of the landscape network's 144, too few for it to find,
// and the general network finds people better in a square around them. So
// each client's pictures are planned one at a time from what was found so
// far, and the general network (256 x 256) looks at squares of the picture:
//   - while nobody is found, tiles in turn: squares as high as the picture,
//     overlapping, left to right, then squares half as high;
//   - once people are found, a square crop around them (their bounding box
//     grown by a quarter of its size on every side, at least 0.3 of the
//     picture high), with the next tile after every 3 crops to find
//     newcomers (a tile leaves the last crop's part alone, where the crop
//     sees better);
//   - tiles also while what is found is too wide for a square.
// Each result replaces its part of the client's full-picture probability,
// which is what the client gets back (smoothed). The whole picture through
// the landscape network (MatteView's default) is still taken.
//
// Pictures: view.width() x view.height() RGBA8 pixels of the view's part of
// the picture, as glReadPixels gives them (row 0 at the bottom; alpha
// ignored). The network sees RGB 0..1, row 0 at the top.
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
#include "ModulePin.h"

namespace fx {

constexpr int kMatteWidth = 256;
constexpr int kMatteHeight = 144;
constexpr size_t kMattePixels = size_t(kMatteWidth) * kMatteHeight;
constexpr int kMatteSquare = 256;  // the general network's picture is 256 x 256
constexpr size_t kMatteMaxPixels = size_t(kMatteWidth) * kMatteSquare;

// The part of the picture one read-back shows, in the picture's texture
// coordinates (v up, 0..1 over the picture), and the network that looks at
// it: the landscape one (256 x 144) or, when `square`, the general one
// (256 x 256).
struct MatteView {
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    bool square = false;
    bool crop = false;  // a crop around people found before (square)
    int width() const { return kMatteWidth; }
    int height() const { return square ? kMatteSquare : kMatteHeight; }
    size_t pixels() const { return size_t(width()) * size_t(height()); }
    bool whole() const { return !square && u0 <= 0.0f && v0 <= 0.0f && u1 >= 1.0f && v1 >= 1.0f; }
};

// What a client's pictures show next: the planning state kept per client.
struct MattePlan {
    enum class Kind { Tile, Crop };
    Kind kind = Kind::Tile;
    int tile = 0;                      // the next tile to look at (MatteTileView)
    float box[4] = {0, 0, 1, 1};       // Crop: the people's box, u0 v0 u1 v1
    int crops = 0;                     // crops since the last tile
    bool tracking = false;             // people were found

    // The view for a picture `aspect` times as wide as high.
    MatteView View(float aspect) const;
    // The plan after a result: `probability` is the full-picture matte
    // (kMattePixels, row 0 at the top) the result went into.
    MattePlan Next(const float* probability, float aspect) const;
};
// The square tiles of a picture `aspect` times as wide as high: how many,
// and the k-th (modulo their number).
int MatteTileCount(float aspect);
MatteView MatteTileView(int tile, float aspect);
// Writes `probability` (view.width() x view.height(), row 0 at the top) into
// `layer` (kMattePixels, row 0 at the top) where the view covers it, sampled
// bilinearly, except inside `keep` when given.
void PasteMatteView(const float* probability, const MatteView& view, const MatteView* keep, std::vector<float>& layer);

class MatteWorker {
public:
    enum class Mode { Thread, Inline, Manual };
    using ClientId = int;

    explicit MatteWorker(Mode mode);
    ~MatteWorker();  // Stop()
    MatteWorker(const MatteWorker&) = delete;
    MatteWorker& operator=(const MatteWorker&) = delete;

    ClientId Register();
    // Forgets the client and any picture or result it has waiting.
    void Unregister(ClientId client);

    // What the client's next picture should show, for a picture `aspect`
    // times as wide as high (see the file comment).
    MatteView NextView(ClientId client, float aspect);
    // Takes `rgba` (view.pixels() x 4 bytes of `view`; swapped out, the
    // vector comes back holding old storage to refill). `tag` comes back with
    // the result.
    void Submit(ClientId client, std::vector<uint8_t>& rgba, uint64_t tag, const MatteView& view = MatteView{});
    // When a result newer than the last one taken is ready, swaps it into
    // `matte` and returns true with its tag.
    bool TakeResult(ClientId client, std::vector<uint8_t>& matte, uint64_t* tag);

    // The network's input for a read-back picture, and the next smoothed
    // matte from a probability (`smoothed` empty for a client's first).
    static void PictureToInput(const std::vector<uint8_t>& rgba, int width, int height, std::vector<float>& rgb);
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
        MattePlan plan;               // a copy of the client's while the worker runs
        float aspect = 16.0f / 9.0f;
        bool cropped = false;         // the last result was a crop, at `lastCrop`
        MatteView lastCrop;
    };
    struct Client {
        ClientId id = 0;
        bool waiting = false;
        uint64_t ticket = 0;  // order of hand-in, for taking turns
        uint64_t tag = 0;
        std::vector<uint8_t> picture;
        MatteView view;  // what `picture` shows
        MattePlan plan;  // what the next picture should show
        float aspect = 16.0f / 9.0f;  // of the client's pictures
        bool resultReady = false;
        uint64_t resultTag = 0;
        std::vector<uint8_t> result;
        Track track;  // the worker's state for this client
    };

    Client* Find(ClientId client);
    // With the lock held: takes the oldest waiting picture into work_ and the
    // client's state into track_.
    bool TakeJob(ClientId& client, uint64_t& tag);
    // Without the lock: runs the network on work_, updates track_, smooths
    // into out_.
    bool Infer();
    void RunOne(std::unique_lock<std::mutex>& lock);
    void ThreadMain();

    const Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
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
    MatteView workView_;
    std::vector<float> input_;
    Track track_;
    std::vector<uint8_t> out_;
};

// The process-wide worker: the first acquire makes it (inline when
// `inlineInference`, else with its thread), and so does the first after a
// shutdown; dropping the last pointer stops it.
std::shared_ptr<MatteWorker> AcquireMatteService(bool inlineInference);
// Stops and joins the current worker's thread now, whoever still holds it,
// and forgets it. For the library's de-initialise, on the host's thread.
void ShutdownMatteService();

}  // namespace fx
