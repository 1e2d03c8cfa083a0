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
// above the threshold. The sums are taken in double, where 16 float values add
// exactly, so a cell of pixels all equal to the threshold has a mean exactly
// equal to it and counts as empty.
void MarkOccupiedCells(const FieldPicture& picture, int channel, float threshold, int cols, int rows,
                       std::vector<uint8_t>& occupied, std::vector<double>& columnSums) {
    const std::size_t pixelStride = static_cast<std::size_t>(picture.channelCount);
    const std::size_t rowStride = pixelStride * static_cast<std::size_t>(picture.width);
    const double limit = static_cast<double>(threshold) * (kBlobCellPixels * kBlobCellPixels);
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
        uint8_t* cell = occupied.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        for (int q = 0; q < cols; ++q) {
            cell[q] = columnSums[static_cast<std::size_t>(q)] > limit ? 1 : 0;
        }
    }
}

}  // namespace

void DetectBlobs(const FieldPicture& picture, int channel, float threshold, float maxBlobs,
                 BlobScratch& scratch, std::vector<BlobDetection>& detections) {
    detections.clear();
    if (!PictureFits(picture, channel)) {
        return;
    }
    const int cols = picture.width / kBlobCellPixels;
    const int rows = picture.height / kBlobCellPixels;
    if (cols < 1 || rows < 1) {
        return;
    }
    const std::size_t cellCount = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);

    if (cellCount > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return;  // cell indices are 32-bit; no real field comes near this
    }

    scratch.occupied.resize(cellCount);
    scratch.visited.assign(cellCount, 0);
    MarkOccupiedCells(picture, channel, threshold, cols, rows, scratch.occupied, scratch.columnSums);

    const uint8_t* occupied = scratch.occupied.data();
    uint8_t* visited = scratch.visited.data();
    std::vector<int32_t>& stack = scratch.stack;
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
        BlobDetection detection;
        detection.box.x0 = static_cast<float>(minCol) / static_cast<float>(cols);
        detection.box.y0 = static_cast<float>(minRow) / static_cast<float>(rows);
        detection.box.x1 = static_cast<float>(maxCol + 1) / static_cast<float>(cols);
        detection.box.y1 = static_cast<float>(maxRow + 1) / static_cast<float>(rows);
        detection.area = static_cast<float>(static_cast<double>(cells) / gridCells);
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

}  // namespace

void TrackBlobs(const std::vector<BlobDetection>& detections, float blobSmooth,
                std::vector<BlobTrack>& tracks, int32_t& nextId, BlobScratch& scratch) {
    const float rate = BlobSmoothRate(blobSmooth);
    std::vector<uint8_t>& claimed = scratch.claimed;
    claimed.assign(detections.size(), 0);

    for (BlobTrack& track : tracks) {
        std::size_t best = detections.size();
        float bestDistance = kBlobMatchDistance;
        for (std::size_t i = 0; i < detections.size(); ++i) {
            if (claimed[i]) {
                continue;
            }
            const float distance = CentreDistance(detections[i].box, track.target);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        if (best < detections.size()) {
            track.target = detections[best].box;
            track.area = detections[best].area;
            track.missed = 0;
            claimed[best] = 1;
        } else {
            ++track.missed;
        }
    }

    for (std::size_t i = 0; i < detections.size(); ++i) {
        if (claimed[i]) {
            continue;
        }
        if (tracks.size() >= static_cast<std::size_t>(kMaxBlobTracks)) {
            break;
        }
        BlobTrack track;
        track.box = detections[i].box;
        track.target = detections[i].box;
        track.area = detections[i].area;
        track.id = nextId++;
        tracks.push_back(track);
    }

    for (BlobTrack& track : tracks) {
        track.box.x0 += (track.target.x0 - track.box.x0) * rate;
        track.box.y0 += (track.target.y0 - track.box.y0) * rate;
        track.box.x1 += (track.target.x1 - track.box.x1) * rate;
        track.box.y1 += (track.target.y1 - track.box.y1) * rate;
        const float goal = track.missed > kBlobMissedBeforeFade ? 0.0f : 1.0f;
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
    TrackBlobs(tracker.detections, params.blobSmooth, tracker.tracks, tracker.nextId, tracker.scratch);
}

void TrackKeptBlobs(BlobTracker& tracker, const BlobParams& params) {
    TrackBlobs(tracker.detections, params.blobSmooth, tracker.tracks, tracker.nextId, tracker.scratch);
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
