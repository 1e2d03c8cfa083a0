// fuzz_tracker.cpp - libFuzzer target for the blob tracker core.
//
// The input is untrusted bytes read as a picture description, parameter
// values and a float picture, handed to detection and a few tracking updates
// the way BlobFX hands over a read-back. It must never read out of bounds or
// hit undefined behaviour, and the tracker's invariants must hold afterwards.
//
// Layout (little-endian):
//   u8 flags    bit 0: height follows from the data size
//               bit 1: picture values are bytes / 255 instead of raw floats
//               bit 2: channel comes from the source rule, not the next byte
//   u16 width, u16 height, u8 channelCount (% 6), i8 channel
//   f32 threshold, maxBlobs, blobSmooth, blobSource, scope
//   u8 extra tracking updates (% 8)
//   rest: the picture
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BlobTracker.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T>
    T Take() {
        T value{};
        if (size >= sizeof(T)) {
            std::memcpy(&value, data, sizeof(T));
            data += sizeof(T);
            size -= sizeof(T);
        }
        return value;
    }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckTracker(const fx::BlobTracker& tracker, const fx::BlobParams& params) {
    Check(tracker.tracks.size() <= size_t(fx::kMaxBlobTracks));
    Check(tracker.tracks.size() <= size_t(fx::BlobLimit(params.maxBlobs)));  // fading ones included
    Check(tracker.detections.size() <= size_t(fx::BlobLimit(params.maxBlobs)));
    for (size_t i = 0; i < tracker.tracks.size(); ++i) {
        Check(tracker.tracks[i].id >= 1 && tracker.tracks[i].id < tracker.nextId);
        if (i > 0) Check(tracker.tracks[i - 1].id < tracker.tracks[i].id);  // creation order
    }
    for (size_t i = 1; i < tracker.detections.size(); ++i)
        Check(!(tracker.detections[i - 1].area < tracker.detections[i].area));  // largest first
    for (const auto& d : tracker.detections) {
        Check(d.box.x0 >= 0.0f && d.box.x0 < d.box.x1 && d.box.x1 <= 1.0f);
        Check(d.box.y0 >= 0.0f && d.box.y0 < d.box.y1 && d.box.y1 <= 1.0f);
        Check(d.area > 0.0f && d.area <= 1.0f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t flags = in.Take<uint8_t>();
    const int width = in.Take<uint16_t>();
    int height = in.Take<uint16_t>();
    const int channelCount = in.Take<uint8_t>() % 6;
    int channel = in.Take<int8_t>();
    fx::BlobParams params;
    params.threshold = in.Take<float>();
    params.maxBlobs = in.Take<float>();
    params.blobSmooth = in.Take<float>();
    params.blobSource = in.Take<float>();
    params.scope = in.Take<float>();
    const int extraUpdates = in.Take<uint8_t>() % 8;

    std::vector<float> values;
    if (flags & 2) {
        values.resize(in.size);
        for (size_t i = 0; i < in.size; ++i) values[i] = in.data[i] / 255.0f;
    } else {
        values.resize(in.size / sizeof(float));
        if (!values.empty()) std::memcpy(values.data(), in.data, values.size() * sizeof(float));
    }
    if ((flags & 1) && width > 0 && channelCount > 0) height = int(values.size() / (size_t(width) * size_t(channelCount)));
    if (flags & 4) channel = fx::ChooseBlobReadSource(params).channel;

    fx::FieldPicture picture;
    picture.pixels = values.data();
    picture.width = width;
    picture.height = height;
    picture.channelCount = channelCount;
    picture.valueCount = values.size();

    fx::BlobTracker tracker;
    DetectAndTrackBlobs(tracker, picture, channel, params);
    CheckTracker(tracker, params);
    for (int i = 0; i < extraUpdates; ++i) {
        TrackKeptBlobs(tracker, params);
        CheckTracker(tracker, params);
    }
    // A second read-back of the same field one pixel row lower: boxes move,
    // some tracks match, others are born or miss.
    const size_t rowValues = size_t(width) * size_t(channelCount);
    if (height > 1 && rowValues > 0 && values.size() >= rowValues) {
        picture.pixels = values.data() + rowValues;
        picture.valueCount = values.size() - rowValues;
        picture.height = height - 1;
        DetectAndTrackBlobs(tracker, picture, channel, params);
        CheckTracker(tracker, params);
    }
    TrackBlobs({}, params.blobSmooth, tracker.tracks, tracker.nextId, tracker.scratch);
    CheckTracker(tracker, params);

    fx::BlobUniforms uniforms;
    FillBlobUniforms(tracker.tracks, uniforms);
    Check(uniforms.count == int(tracker.tracks.size()));
    for (int k = uniforms.count * 4; k < fx::kMaxBlobTracks * 4; ++k) Check(uniforms.box[k] == 0.0f && uniforms.info[k] == 0.0f);
    return 0;
}
