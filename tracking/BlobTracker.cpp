// BlobTracker.cpp - grid detection, nearest-centre tracking and uniform
// packing for the blob tracker (see BlobTracker.h).
#include "BlobTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fx {

int ResolveBlobSource(float blobSource, float scope) {
    // Compare before converting: int() of a NaN or a huge float is undefined.
    const float rounded = blobSource + 0.5f;
    int source = 0;
    if (rounded >= 1.0f && rounded < 2.0f) {
        source = 1;
    } else if (rounded >= 2.0f && rounded < 3.0f) {
        source = 2;
    }
    if (source == 2 && scope < 0.5f) {
        source = 0;
    }
    return source;
}

BlobReadSource ChooseBlobReadSource(const BlobParams& params) {
    BlobReadSource read;
    switch (ResolveBlobSource(params.blobSource, params.scope)) {
    case 1:
        read.field = BlobField::Mask;
        read.channel = 3;
        break;
    case 2:
        read.field = BlobField::Mask;
        read.channel = 0;
        break;
    default:
        read.field = BlobField::Motion;
        read.channel = 0;
        break;
    }
    return read;
}

int BlobLimit(float maxBlobs) {
    if (!std::isfinite(maxBlobs)) {
        maxBlobs = BlobParams{}.maxBlobs;
    }
    const float rounded = maxBlobs + 0.5f;
    // Truncation gives M >= 16 exactly when rounded >= 16 and M < 2 exactly
    // when rounded < 2, so the clamps can be decided before converting.
    if (rounded >= 16.0f) {
        return kMaxBlobTracks;
    }
    if (rounded < 2.0f) {
        return 1;
    }
    return static_cast<int>(rounded);
}

float BlobSmoothRate(float blobSmooth) {
    if (!std::isfinite(blobSmooth)) {
        blobSmooth = BlobParams{}.blobSmooth;
    }
    return 0.7f - 0.62f * blobSmooth;
}

namespace {

// False when the picture's sizes or the channel do not fit the data it
// points at (negative sizes, bad channel, overflow, too few values).
bool PictureFits(const FieldPicture& picture, int channel) {
    if (picture.width < 0 || picture.height < 0 || picture.channelCount < 1) {
        return false;
    }
    if (channel < 0 || channel >= picture.channelCount) {
        return false;
    }
    const uint64_t pixels = static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(picture.height);
    const uint64_t channels = static_cast<uint64_t>(picture.channelCount);
    if (pixels != 0 && channels > std::numeric_limits<uint64_t>::max() / pixels) {
        return false;
    }
    const uint64_t needed = pixels * channels;
    if (needed > picture.valueCount) {
        return false;
    }
    return needed == 0 || picture.pixels != nullptr;
}

// Occupancy per cell: mean of the channel over the cell's 16 pixels strictly
// above the threshold, or, for a cell occupied in the last detection on a
// grid of the same size, strictly above the hold threshold. The sums are
// taken in double, where 16 float values add exactly, so a cell of pixels all
// equal to the threshold has a mean exactly equal to it and counts as empty.
void MarkOccupiedCells(const FieldPicture& picture, int channel, float threshold, int cols, int rows,
                       const uint8_t* held, std::vector<uint8_t>& occupied, std::vector<double>& columnSums) {
    const std::size_t pixelStride = static_cast<std::size_t>(picture.channelCount);
    const std::size_t rowStride = pixelStride * static_cast<std::size_t>(picture.width);
    const double limit = static_cast<double>(threshold) * (kBlobCellPixels * kBlobCellPixels);
    const double holdLimit = limit * static_cast<double>(kBlobHoldFraction);
    columnSums.assign(static_cast<std::size_t>(cols), 0.0);
    for (int r = 0; r < rows; ++r) {
        std::fill(columnSums.begin(), columnSums.end(), 0.0);
        for (int dy = 0; dy < kBlobCellPixels; ++dy) {
            const std::size_t y = static_cast<std::size_t>(r * kBlobCellPixels + dy);
            const float* rowValues = picture.pixels + y * rowStride + static_cast<std::size_t>(channel);
            for (int q = 0; q < cols; ++q) {
                const float* value = rowValues + static_cast<std::size_t>(q) * kBlobCellPixels * pixelStride;
                columnSums[static_cast<std::size_t>(q)] +=
                    (static_cast<double>(value[0]) + static_cast<double>(value[pixelStride])) +
                    (static_cast<double>(value[2 * pixelStride]) + static_cast<double>(value[3 * pixelStride]));
            }
        }
        const std::size_t rowStart = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        uint8_t* cell = occupied.data() + rowStart;
        for (int q = 0; q < cols; ++q) {
            const double sum = columnSums[static_cast<std::size_t>(q)];
            const bool wasOccupied = held && held[rowStart + static_cast<std::size_t>(q)];
            cell[q] = sum > limit || (wasOccupied && sum > holdLimit) ? 1 : 0;
        }
    }
}

// Columns c0..c1 and rows r0..r1 of a box in cells, both ends included.
int64_t Span(int a0, int a1) { return static_cast<int64_t>(a1) - a0 + 1; }
// Empty cells between two ranges along one axis (0 when they touch or overlap).
int64_t Gap(int a0, int a1, int b0, int b1) {
    return std::max<int64_t>(0, static_cast<int64_t>(std::max(a0, b0)) - std::min(a1, b1) - 1);
}
// Cells the two ranges share (0 or less when they do not).
int64_t Shared(int a0, int a1, int b0, int b1) { return static_cast<int64_t>(std::min(a1, b1)) - std::max(a0, b0) + 1; }

// Whether two components look like parts of one body: boxes that overlap
// by a good part of the smaller one (nested or overlapping parts); parts
// stacked one above the other that share most of the narrower one's columns
// and leave a gap of at most a quarter of the taller one's height (head,
// body and legs cut apart); or a fragment of at most a quarter of the other's
// cells, within a sixth of the other's height of its box (a hand, the leading
// edge of a motion). Two people side by side match none of these.
bool PartsOfOneBody(const BlobComponent& a, const BlobComponent& b) {
    const int64_t sharedX = Shared(a.c0, a.c1, b.c0, b.c1);
    const int64_t sharedY = Shared(a.r0, a.r1, b.r0, b.r1);
    const int64_t boxA = Span(a.c0, a.c1) * Span(a.r0, a.r1), boxB = Span(b.c0, b.c1) * Span(b.r0, b.r1);
    if (sharedX > 0 && sharedY > 0 && 10 * sharedX * sharedY >= 3 * std::min(boxA, boxB)) return true;
    const int64_t tallest = std::max(Span(a.r0, a.r1), Span(b.r0, b.r1));
    if (2 * sharedX >= std::min(Span(a.c0, a.c1), Span(b.c0, b.c1)) && 4 * Gap(a.r0, a.r1, b.r0, b.r1) <= tallest)
        return true;
    const BlobComponent& big = a.cells >= b.cells ? a : b;
    const BlobComponent& small = a.cells >= b.cells ? b : a;
    const int64_t reach = Span(big.r0, big.r1) / 6;
    return 4 * small.cells <= big.cells && Gap(a.c0, a.c1, b.c0, b.c1) <= reach &&
           Gap(a.r0, a.r1, b.r0, b.r1) <= reach;
}

// Joins the components that are parts of one body, until no two left are:
// the survivor takes the union of both boxes and the sum of the cells. Only
// the kBlobMergeLimit largest take part (the rest are specks on a busy field).
void MergeBodyParts(std::vector<BlobComponent>& components) {
    std::stable_sort(components.begin(), components.end(),
                     [](const BlobComponent& a, const BlobComponent& b) { return a.cells > b.cells; });
    if (components.size() > static_cast<std::size_t>(kBlobMergeLimit))
        components.resize(static_cast<std::size_t>(kBlobMergeLimit));
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < components.size(); ++i)
            for (std::size_t j = i + 1; j < components.size(); ++j) {
                BlobComponent& a = components[i];
                const BlobComponent& b = components[j];
                if (!PartsOfOneBody(a, b)) continue;
                a.c0 = std::min(a.c0, b.c0);
                a.c1 = std::max(a.c1, b.c1);
                a.r0 = std::min(a.r0, b.r0);
                a.r1 = std::max(a.r1, b.r1);
                a.cells += b.cells;
                components.erase(components.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                --j;
            }
    }
}

}  // namespace

void DetectBlobs(const FieldPicture& picture, int channel, float threshold, float maxBlobs,
                 BlobScratch& scratch, std::vector<BlobDetection>& detections) {
    detections.clear();
    if (!PictureFits(picture, channel)) {
        scratch.held.clear();
        return;
    }
    const int cols = picture.width / kBlobCellPixels;
    const int rows = picture.height / kBlobCellPixels;
    if (cols < 1 || rows < 1) {
        scratch.held.clear();
        return;
    }
    const std::size_t cellCount = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);

    if (cellCount > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        scratch.held.clear();
        return;  // cell indices are 32-bit; no real field comes near this
    }

    scratch.occupied.resize(cellCount);
    scratch.visited.assign(cellCount, 0);
    const bool sameGrid = scratch.held.size() == cellCount && scratch.heldCols == cols;
    MarkOccupiedCells(picture, channel, threshold, cols, rows, sameGrid ? scratch.held.data() : nullptr,
                      scratch.occupied, scratch.columnSums);
    scratch.held = scratch.occupied;
    scratch.heldCols = cols;

    const uint8_t* occupied = scratch.occupied.data();
    uint8_t* visited = scratch.visited.data();
    std::vector<int32_t>& stack = scratch.stack;
    std::vector<BlobComponent>& components = scratch.components;
    components.clear();
    const double gridCells = static_cast<double>(cellCount);

    for (std::size_t start = 0; start < cellCount; ++start) {
        if (!occupied[start] || visited[start]) {
            continue;
        }
        int minCol = cols, maxCol = -1, minRow = rows, maxRow = -1;
        std::size_t cells = 0;
        stack.clear();
        stack.push_back(static_cast<int32_t>(start));
        visited[start] = 1;
        while (!stack.empty()) {
            const int32_t index = stack.back();
            stack.pop_back();
            const int row = index / cols;
            const int col = index % cols;
            ++cells;
            minCol = std::min(minCol, col);
            maxCol = std::max(maxCol, col);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
            const auto visit = [&](int32_t neighbour) {
                if (occupied[neighbour] && !visited[neighbour]) {
                    visited[neighbour] = 1;
                    stack.push_back(neighbour);
                }
            };
            if (col > 0) visit(index - 1);
            if (col + 1 < cols) visit(index + 1);
            if (row > 0) visit(index - cols);
            if (row + 1 < rows) visit(index + cols);
        }
        if (cells < static_cast<std::size_t>(kBlobMinCells)) {
            continue;
        }
        components.push_back({minCol, minRow, maxCol, maxRow, static_cast<int64_t>(cells)});
    }

    MergeBodyParts(components);
    for (const BlobComponent& c : components) {
        BlobDetection detection;
        detection.box.x0 = static_cast<float>(c.c0) / static_cast<float>(cols);
        detection.box.y0 = static_cast<float>(c.r0) / static_cast<float>(rows);
        detection.box.x1 = static_cast<float>(c.c1 + 1) / static_cast<float>(cols);
        detection.box.y1 = static_cast<float>(c.r1 + 1) / static_cast<float>(rows);
        detection.area = static_cast<float>(static_cast<double>(c.cells) / gridCells);
        detections.push_back(detection);
    }

    std::stable_sort(detections.begin(), detections.end(),
                     [](const BlobDetection& a, const BlobDetection& b) { return a.area > b.area; });
    const std::size_t limit = static_cast<std::size_t>(BlobLimit(maxBlobs));
    if (detections.size() > limit) {
        detections.resize(limit);
    }
}

namespace {

float CentreDistance(const BlobBox& a, const BlobBox& b) {
    const float dx = (a.x0 + a.x1) * 0.5f - (b.x0 + b.x1) * 0.5f;
    const float dy = (a.y0 + a.y1) * 0.5f - (b.y0 + b.y1) * 0.5f;
    return std::sqrt(dx * dx + dy * dy);
}

// The share of the smaller box that the two boxes have in common (0 for
// empty boxes and for any NaN).
float OverlapShare(const BlobBox& a, const BlobBox& b) {
    const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    const float areaA = (a.x1 - a.x0) * (a.y1 - a.y0), areaB = (b.x1 - b.x0) * (b.y1 - b.y0);
    const float smaller = std::min(areaA, areaB);
    return w > 0.0f && h > 0.0f && smaller > 0.0f ? w * h / smaller : 0.0f;
}

// A track shown on screen (not a new one still waiting to be seen again).
bool Confirmed(const BlobTrack& track) { return track.seen >= kBlobSeenToShow; }

}  // namespace

void TrackBlobs(const std::vector<BlobDetection>& detections, float blobSmooth, std::vector<BlobTrack>& tracks,
                int32_t& nextId, BlobScratch& scratch, float maxBlobs, bool freshDetections) {
    const float rate = BlobSmoothRate(blobSmooth);
    std::vector<uint8_t>& claimed = scratch.claimed;
    claimed.assign(detections.size(), 0);

    // Each track, oldest first, takes the unclaimed detection nearest its
    // target among those within the match distance or mostly overlapping it
    // (a body whose box grows or shrinks by a part keeps its track).
    for (BlobTrack& track : tracks) {
        std::size_t best = detections.size();
        float bestDistance = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < detections.size(); ++i) {
            if (claimed[i]) {
                continue;
            }
            const float distance = CentreDistance(detections[i].box, track.target);
            const bool candidate =
                distance < kBlobMatchDistance || OverlapShare(detections[i].box, track.target) >= kBlobSameBodyShare;
            if (candidate && distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        if (best < detections.size()) {
            track.target = detections[best].box;
            track.area = detections[best].area;
            track.missed = 0;
            if (freshDetections && track.seen < kBlobSeenToShow) ++track.seen;
            claimed[best] = 1;
        } else {
            ++track.missed;
        }
    }

    // A lost track lying on a body another track holds is that body's old
    // box: it goes at once instead of lingering as a second box.
    // A new track that was not seen again goes too.
    std::vector<uint8_t>& dropped = scratch.dropped;
    dropped.assign(tracks.size(), 0);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].missed == 0) continue;
        bool duplicate = !Confirmed(tracks[t]);
        for (std::size_t o = 0; o < tracks.size() && !duplicate; ++o)
            duplicate = o != t && tracks[o].missed == 0 &&
                        OverlapShare(tracks[t].box, tracks[o].target) >= kBlobSameBodyShare;
        dropped[t] = duplicate ? 1 : 0;
    }
    std::size_t kept = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (!dropped[t]) tracks[kept++] = tracks[t];
    tracks.resize(kept);

    // New bodies: unclaimed detections not lying on a body already held.
    // At most Max_Blobs tracks: lost ones, weakest first, make room.
    const std::size_t limit = static_cast<std::size_t>(BlobLimit(maxBlobs));
    for (std::size_t i = 0; i < detections.size(); ++i) {
        if (claimed[i]) {
            continue;
        }
        bool held = false;
        for (const BlobTrack& track : tracks)
            held = held || (track.missed == 0 && OverlapShare(detections[i].box, track.target) >= kBlobSameBodyShare);
        if (held) {
            continue;
        }
        if (tracks.size() >= std::min(limit, static_cast<std::size_t>(kMaxBlobTracks))) {
            // The longest lost, the faintest among equals, makes room.
            auto weakest = tracks.end();
            for (auto t = tracks.begin(); t != tracks.end(); ++t)
                if (t->missed > 0 && (weakest == tracks.end() || t->missed > weakest->missed ||
                                      (t->missed == weakest->missed && t->alpha < weakest->alpha)))
                    weakest = t;
            if (weakest == tracks.end()) break;
            tracks.erase(weakest);
        }
        BlobTrack track;
        track.box = detections[i].box;
        track.target = detections[i].box;
        track.area = detections[i].area;
        track.id = nextId++;
        track.seen = freshDetections ? 1 : 0;
        tracks.push_back(track);
    }

    for (BlobTrack& track : tracks) {
        track.box.x0 += (track.target.x0 - track.box.x0) * rate;
        track.box.y0 += (track.target.y0 - track.box.y0) * rate;
        track.box.x1 += (track.target.x1 - track.box.x1) * rate;
        track.box.y1 += (track.target.y1 - track.box.y1) * rate;
        const float goal = track.missed > kBlobMissedBeforeFade || !Confirmed(track) ? 0.0f : 1.0f;
        track.alpha += (goal - track.alpha) * 0.2f;
        track.age += 1.0f / 60.0f;
    }

    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [](const BlobTrack& track) {
                                    return track.missed > kBlobMissedBeforeFade && track.alpha < 0.02f;
                                }),
                 tracks.end());
}

void DetectAndTrackBlobs(BlobTracker& tracker, const FieldPicture& picture, int channel,
                         const BlobParams& params) {
    DetectBlobs(picture, channel, params.threshold, params.maxBlobs, tracker.scratch, tracker.detections);
    TrackBlobs(tracker.detections, params.blobSmooth, tracker.tracks, tracker.nextId, tracker.scratch,
               params.maxBlobs, true);
}

void TrackKeptBlobs(BlobTracker& tracker, const BlobParams& params) {
    TrackBlobs(tracker.detections, params.blobSmooth, tracker.tracks, tracker.nextId, tracker.scratch,
               params.maxBlobs, false);
}

void FillBlobUniforms(const std::vector<BlobTrack>& tracks, BlobUniforms& uniforms) {
    std::memset(uniforms.box, 0, sizeof(uniforms.box));
    std::memset(uniforms.info, 0, sizeof(uniforms.info));
    const std::size_t count = std::min(tracks.size(), static_cast<std::size_t>(kMaxBlobTracks));
    for (std::size_t i = 0; i < count; ++i) {
        const BlobTrack& track = tracks[i];
        float* box = uniforms.box + i * 4;
        float* info = uniforms.info + i * 4;
        box[0] = track.box.x0;
        box[1] = track.box.y0;
        box[2] = track.box.x1;
        box[3] = track.box.y1;
        info[0] = track.alpha;
        info[1] = static_cast<float>(track.id);
        info[2] = track.area;
        info[3] = track.age;
    }
    uniforms.count = static_cast<int>(count);
}

}  // namespace fx
