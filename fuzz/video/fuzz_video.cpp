// fuzz_video.cpp - any bytes as a clip for VideoReader: it must answer with
// frames, an end, a break or a one-line error, never crash. The bytes go
// through a file because that is how the command-line host opens clips.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_video_" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;
    hostkit::VideoReader reader;
    std::string error;
    if (!reader.Open(path, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    if (reader.Width() < 1 || reader.Height() < 1) __builtin_trap();
    if (size > 0 && data[0] & 1) reader.SeekTo(0.05, &error);
    for (int i = 0; i < 8; ++i) {
        hostkit::Image picture;
        int64_t pts = 0;
        double seconds = 0;
        const hostkit::VideoReader::Result r = reader.Next(&picture, &pts, &seconds, &error);
        if (r != hostkit::VideoReader::Result::Frame) break;
        if (picture.Empty() || picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
            __builtin_trap();
        for (size_t p = 0; p < picture.rgba.size(); p += 4)
            for (size_t c = 0; c < 3; ++c)
                if (picture.rgba[p + c] > picture.rgba[p + 3]) __builtin_trap();  // premultiplied
    }
    return 0;
}
