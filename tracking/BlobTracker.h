// BlobTracker.h - the blob tracker's CPU core: finding blobs in a read-back
// field picture and following them over time, as plain functions over plain
// data. No GL here; BlobFX does the asynchronous read-back and the uniforms
// calls and hands everything in between to these functions.
//
// What it does:
//   - chooses which field and channel the tracker reads (ChooseBlobReadSource);
//   - cuts a field picture into 4 x 4-pixel cells, finds 4-connected groups of
//     occupied cells, joins the groups that are parts of one body and turns
//     them into detections, largest first, at most Max_Blobs of them
//     (DetectBlobs);
//   - matches detections to tracks by nearest centre or overlap, gives new
//     bodies new identifiers once seen twice, smooths boxes, fades tracks in
//     and out and keeps one track per body (TrackBlobs);
//   - packs the tracks into the blobBox / blobInfo / blobCount uniform
//     arrays (FillBlobUniforms).
// What it does not do: any GL, any waiting, any parameter lookup (callers
// pass parameter values in; BlobParams carries the values used when a
// parameter cannot be found).
//
// Glossary:
//   field picture  width x height pixels of channelCount floats each, row 0
//                  at the bottom (as glReadPixels returns it). Untrusted in
//                  the sense that its size fields are checked against the
//                  data it points at before anything is read.
//   cell           4 x 4 pixels; cols = floor(width / 4), rows = floor(height
//                  / 4); pixels beyond the last full cell are ignored.
//   uv space       0..1 over the field, y up; boxes are (x0, y0, x1, y1) with
//                  x1, y1 the far cell edges.
//   track          a followed blob; list ordered by creation, oldest first,
//                  at most kMaxBlobTracks.
//
// Usage (once per frame in which the field exists, in BlobFX):
//   BlobParams params = ...read Blob_Source, Scope, Threshold, ...;
//   if (a read-back completed)  DetectAndTrackBlobs(tracker, picture, pendingChannel, params);
//   else                        TrackKeptBlobs(tracker, params);
//   BlobReadSource next = ChooseBlobReadSource(params);   // when starting a read-back
//   ...
//   BlobUniforms u; FillBlobUniforms(tracker.tracks, u);  // in SetEffectUniforms
//   glUniform4fv(blobBoxLoc, kMaxBlobTracks, u.box); ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fx {

constexpr int kMaxBlobTracks = 16;         // MAXB of the effect body's uniform arrays
constexpr int kBlobCellPixels = 4;         // a grid cell is 4 x 4 field pixels
constexpr int kBlobMinCells = 3;           // smaller groups are noise
constexpr float kBlobMatchDistance = 0.12f;  // uv; farther jumps start a new track
constexpr int kBlobMissedBeforeFade = 3;   // a lost track stays at full strength this many updates
constexpr float kBlobHoldFraction = 0.7f;  // a cell occupied last time stays so down to this share of Threshold
constexpr int kBlobMergeLimit = 64;        // components, largest first, that may merge into bodies
constexpr float kBlobSameBodyShare = 0.5f; // boxes sharing this much of the smaller one hold one body
constexpr int kBlobSeenToShow = 2;         // read-backs a new track must be found in before it shows

// Parameter values the tracker uses. The member defaults are the values used
// when a parameter cannot be found (not the registered defaults).
struct BlobParams {
    float blobSource = 0.0f;  // Blob_Source: "Motion" 0, "Bright" 1, "Person" 2
    float scope = 1.0f;       // Scope: "Full Frame" 0, "Person" 1
    float threshold = 0.5f;   // Threshold: a cell is occupied when its mean is strictly above
    float maxBlobs = 8.0f;    // Max_Blobs: detections kept per read-back
    float blobSmooth = 0.5f;  // Blob_Smooth: 0 = box follows quickly, 1 = slowly
};

struct BlobBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // uv space
};

// One blob found in one read-back.
struct BlobDetection {
    BlobBox box;
    float area = 0.0f;  // cells of the blob / cells of the grid
};

// One followed blob.
struct BlobTrack {
    BlobBox box;          // smoothed box: what the shader draws
    BlobBox target;       // box of the detection last matched
    float alpha = 0.0f;   // strength 0..1, fades in while seen, out once lost
    float area = 0.0f;    // area of the detection last matched
    float age = 0.0f;     // grows by 1/60 per tracking update, the creating one included
    int32_t id = 0;       // unique within the tracker, never reused, first is 1
    int32_t missed = 0;   // consecutive updates without a matching detection
    int32_t seen = 0;     // read-backs it was found in, counted up to kBlobSeenToShow
};

// Which field BlobFX reads back and which of its channels detection reads.
enum class BlobField { Motion, Mask };
struct BlobReadSource {
    BlobField field = BlobField::Motion;
    int channel = 0;  // index into the RGBA pixel: 0 mask coverage / motion history, 3 mask luma
};

// The source after the full-frame rule: int(Blob_Source + 0.5), then
// "Person" (2) under Scope "Full Frame" (< 0.5) becomes "Motion" (0), since the
// mask covers everything there. Values other than 1 and 2 read as 0 ("Motion"),
// and so does a non-finite Blob_Source.
int ResolveBlobSource(float blobSource, float scope);

// Motion (history channel 0) for source 0; mask luma (channel 3) for "Bright";
// mask coverage (channel 0) for "Person".
BlobReadSource ChooseBlobReadSource(const BlobParams& params);

// M = int(Max_Blobs + 0.5); above 15 counts as 16, below 2 as 1. A non-finite
// Max_Blobs counts as the missing-parameter value 8.
int BlobLimit(float maxBlobs);

// Box smoothing rate per update: 0.7 - 0.62 * Blob_Smooth (0.7 at 0, 0.08 at
// 1). A non-finite Blob_Smooth counts as the missing-parameter value 0.5, so
// one bad value cannot leave NaN boxes behind for good.
float BlobSmoothRate(float blobSmooth);

// A borrowed view of a read-back picture. valueCount is the number of floats
// `pixels` points at; detection reads nothing unless
// width * height * channelCount <= valueCount.
struct FieldPicture {
    const float* pixels = nullptr;
    int width = 0;
    int height = 0;
    int channelCount = 4;
    std::size_t valueCount = 0;
};

// A 4-connected group of occupied cells: its box in cells (both ends
// included) and its number of cells.
struct BlobComponent {
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    int64_t cells = 0;
};

// Working memory kept between frames so a frame allocates nothing once the
// field size is steady; `held` carries the last detection's occupancy to the
// next one.
struct BlobScratch {
    std::vector<uint8_t> occupied;  // per cell
    std::vector<uint8_t> visited;   // per cell
    std::vector<uint8_t> held;      // per cell: occupied in the last detection (empty: none)
    int heldCols = 0;               // the grid width `held` was made on
    std::vector<int32_t> stack;     // flood-fill cell indices
    std::vector<double> columnSums; // per cell column, while summing one cell row
    std::vector<BlobComponent> components;  // groups of 3 cells or more, then merged bodies
    std::vector<uint8_t> claimed;   // per detection, during one tracking update
    std::vector<uint8_t> dropped;   // per track, during one tracking update
};

// Finds the blobs of `picture`'s channel `channel` and writes them to
// `detections` (replacing its contents), largest area first. A cell is
// occupied when its mean is above `threshold`, or, when it was occupied in
// the previous detection with the same scratch on the same grid, above
// kBlobHoldFraction of it (so a body near the threshold does not blink).
// Groups that look like parts of one body (nested or overlapping boxes,
// pieces cut apart one above the other, small fragments next to a body) are
// joined into one detection, its box the union, its area the sum. A picture
// whose sizes or channel do not fit its data gives no detections.
void DetectBlobs(const FieldPicture& picture, int channel, float threshold, float maxBlobs,
                 BlobScratch& scratch, std::vector<BlobDetection>& detections);

// One tracking update of `tracks` with `detections` (oldest tracks choose
// first; new tracks take identifiers from `nextId`, which then grows).
// A track takes the nearest free detection within kBlobMatchDistance of its
// target centre or sharing kBlobSameBodyShare of the smaller box with it. A
// new track shows (fades in) only once found in kBlobSeenToShow read-backs
// (`freshDetections`: these detections come from a read-back of this frame)
// and goes at once if lost before. A lost track lying on a body another
// track holds goes at once. At most BlobLimit(maxBlobs) tracks: a new body
// takes the place of the longest-lost track, or gets none.
void TrackBlobs(const std::vector<BlobDetection>& detections, float blobSmooth,
                std::vector<BlobTrack>& tracks, int32_t& nextId, BlobScratch& scratch,
                float maxBlobs = static_cast<float>(kMaxBlobTracks), bool freshDetections = true);

// The tracker's per-instance state.
struct BlobTracker {
    std::vector<BlobTrack> tracks;          // oldest first, at most kMaxBlobTracks
    std::vector<BlobDetection> detections;  // kept until the next completed read-back
    int32_t nextId = 1;
    BlobScratch scratch;
};

// A read-back completed: detection replaces the kept detections, then one
// tracking update runs on them.
void DetectAndTrackBlobs(BlobTracker& tracker, const FieldPicture& picture, int channel,
                         const BlobParams& params);

// No fresh data this frame: one tracking update on the kept detections.
void TrackKeptBlobs(BlobTracker& tracker, const BlobParams& params);

// The effect program's blob uniforms: entry i of both arrays describes track
// i; entries from `count` on are zero.
struct BlobUniforms {
    float box[kMaxBlobTracks * 4];   // blobBox: (x0, y0, x1, y1) smoothed box
    float info[kMaxBlobTracks * 4];  // blobInfo: (alpha, float(id), area, age)
    int count;                       // blobCount: min(tracks, kMaxBlobTracks)
};
void FillBlobUniforms(const std::vector<BlobTrack>& tracks, BlobUniforms& uniforms);

}  // namespace fx
