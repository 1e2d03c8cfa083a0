// VideoTest.cpp - clips through build/ffgl-render: small clips made here
// with the FFmpeg libraries go through the copy effect into every output
// codec and come back equal (lossless exactly, lossy within a tolerance),
// timestamps and host time follow the clip, --start/--duration pick a part,
// bad clips and outputs fail with one line and leave nothing behind, and
// Ctrl-C leaves a playable clip.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Image.h"
#include "TestSupport.h"
#include "Video.h"

namespace {

using hostkit::Image;
using hostkit::VideoReader;
using hostkit::VideoWriter;
using testsupport::RunProcess;
using testsupport::RunResult;
namespace fs = std::filesystem;

// The render tool and the two fixture effects the tests run. kCopy passes frames through
// unchanged; kParams is the effect whose painted host time the timestamp test reads back.
const std::string kExe = FFGL_RENDER_EXE;
const std::string kCopy = COPY_EFFECT_SO;
const std::string kParams = PARAM_EFFECT_SO;

// Failure text for a RunProcess result: the exit code, then both streams. Callers attach it to
// ASSERTs so a failing run shows why the tool stopped.
std::string Describe(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Frame i of the test clips: flat 8x8 blocks (so block codecs and 4:2:0
// chroma meet flat areas) whose colours change with i, in block columns that
// are opaque, half transparent and fully transparent. Premultiplied.
Image Pattern(int w, int h, int i) {
    // Worked pixel: x=10, y=3, i=1 gives bx=1 and by=0. That makes a=128, straight colour {100,
    // 25, 173} and stored bytes {50, 13, 87, 128}. Colour is premultiplied, so a fully transparent
    // column stores all zeros.
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = x / 8, by = y / 8;
            // Alpha cycles by block column: columns 0, 3, 6… are opaque, 1, 4, 7… half
            // transparent, and 2, 5, 8… fully transparent. Every codec therefore meets all three
            // kinds within the first 24 pixels.
            const int a = bx % 3 == 0 ? 255 : (bx % 3 == 1 ? 128 : 0);
            const int straight[3] = {(bx * 60 + i * 40) % 256, (by * 80 + i * 25) % 256, ((bx + by) * 45 + 128) % 256};
            uint8_t* p = img.Pixel(x, y);
            // Adding 127 before dividing by 255 rounds to nearest rather than truncating. For
            // example 173*128 = 22144, and (22144+127)/255 = 87.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((straight[c] * a + 127) / 255);
            p[3] = static_cast<uint8_t>(a);
        }
    return img;
}

// The picture as a codec without alpha shows it: over black.
Image OverBlack(Image img) {
    // Colours are already premultiplied, so compositing over black only needs alpha forced to 255.
    // The colour bytes already equal colour times alpha.
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

// Writes frames Pattern(w, h, 0..) at the given timestamps.
void WriteClip(const std::string& path, const std::string& codec, int w, int h, const std::vector<int64_t>& pts,
               int fps, int tbDen) {
    // A failed ASSERT returns from this helper only, after marking the test failed. The caller
    // goes on and its own checks then fail on the missing or short clip.
    VideoWriter writer;
    std::string note, error;
    // Timestamps count in units of 1/tbDen seconds. With tbDen 600, pts 25 is 25/600 s, which is
    // one frame at 24 fps.
    ASSERT_TRUE(writer.Open(path, codec, w, h, fps, 1, 1, tbDen, &note, &error)) << error;
    for (size_t i = 0; i < pts.size(); ++i)
        ASSERT_TRUE(writer.Write(Pattern(w, h, static_cast<int>(i)), pts[i], &error)) << error;
    ASSERT_TRUE(writer.Finish(&error)) << error;
}

// Timestamps 0..count-1, one tick per frame. When callers pass tbDen equal to fps, each tick is
// exactly one frame period.
std::vector<int64_t> Steps(int count) {
    std::vector<int64_t> pts;
    for (int i = 0; i < count; ++i) pts.push_back(i);
    return pts;
}

// Decoded frames and their times in seconds, index for index. `end` keeps the result that stopped
// reading: End for a clean finish, or Error with `error` set. The cut-clip case needs that
// distinction.
struct Clip {
    std::vector<Image> frames;
    std::vector<double> seconds;
    // Error by default, so a clip whose Open failed reads as an error with no frames.
    VideoReader::Result end = VideoReader::Result::Error;
    std::string error;
};

Clip ReadClip(const std::string& path) {
    Clip clip;
    VideoReader reader;
    // On a failed Open the Clip goes back with no frames, end still Error, and Open's message in
    // error.
    if (!reader.Open(path, &clip.error)) return clip;
    for (;;) {
        Image img;
        int64_t pts = 0;
        double seconds = 0;
        clip.end = reader.Next(&img, &pts, &seconds, &clip.error);
        // Anything but Frame (End or Error) stops the loop and stays in clip.end.
        if (clip.end != VideoReader::Result::Frame) break;
        clip.frames.push_back(std::move(img));
        clip.seconds.push_back(seconds);
    }
    return clip;
}

// Mean absolute difference of the colour channels and largest alpha difference.
void Compare(const Image& got, const Image& want, double* meanRgb, int* maxAlpha) {
    // A size mismatch returns from Compare before the outputs are written. Callers start them at
    // 0, and the failed ASSERT has already failed the test.
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    double sum = 0;
    *maxAlpha = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) sum += std::abs(got.rgba[i + c] - want.rgba[i + c]);
        *maxAlpha = std::max(*maxAlpha, std::abs(got.rgba[i + 3] - want.rgba[i + 3]));
    }
    *meanRgb = sum / (static_cast<double>(got.rgba.size()) / 4 * 3);
}

// Top-left pixel of the first frame of a PNG-coded clip, decoded with
// libavcodec alone: files on disk are top-down whatever our reader does.
std::vector<int> RawTopLeftPixel(const std::string& path) {
    // Decodes the first packet of stream 0 with libavcodec directly, bypassing VideoReader and any
    // flipping it does. Returns an empty vector if any step fails or the frame is not RGBA, so the
    // caller's comparison fails instead of reading garbage.
    AVFormatContext* fmt = nullptr;
    std::vector<int> pixel;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return pixel;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[0]->codecpar);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The && chain stops at the first failing step. The frees below run either way, each on
    // whatever was allocated.
    if (avcodec_open2(dec, codec, nullptr) == 0 && av_read_frame(fmt, packet) == 0 &&
        avcodec_send_packet(dec, packet) == 0 && avcodec_receive_frame(dec, frame) == 0 &&
        frame->format == AV_PIX_FMT_RGBA)
        pixel.assign(frame->data[0], frame->data[0] + 4);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return pixel;
}

// Copies a clip's packets into `out` with a display matrix (optionally
// mirrored) and a pixel aspect ratio. The QuickTime muxer stores the matrix so
// that FFmpeg reads back the opposite angle; RotationReadBack checks that the
// clip then says what a phone clip shown turned `clockwise` says.
bool Remux(const std::string& in, const std::string& out, double clockwise, bool mirrored, AVRational pixelAspect) {
    // Stream copy: packets move unchanged into the new container, with no re-encoding, so only the
    // container metadata differs from `in`.
    AVFormatContext* src = nullptr;
    AVFormatContext* dst = nullptr;
    bool ok = avformat_open_input(&src, in.c_str(), nullptr, nullptr) == 0 &&
              avformat_find_stream_info(src, nullptr) >= 0 &&
              avformat_alloc_output_context2(&dst, nullptr, nullptr, out.c_str()) >= 0;
    AVStream* st = ok ? avformat_new_stream(dst, nullptr) : nullptr;
    ok = st && avcodec_parameters_copy(st->codecpar, src->streams[0]->codecpar) >= 0;
    if (ok) {
        // A zero tag lets the output muxer choose its own tag for the codec, rather than keeping
        // the source container's.
        st->codecpar->codec_tag = 0;
        // Both the codec parameters and the stream carry the aspect ratio; the QuickTime muxer can
        // take either.
        st->codecpar->sample_aspect_ratio = pixelAspect;
        st->sample_aspect_ratio = pixelAspect;
        st->time_base = src->streams[0]->time_base;
        // Nine int32 values: the 3x3 display matrix as stream side data.
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        ok = matrix != nullptr;
        if (ok) {
            // The matrix is built from `clockwise` as given. The caller confirms through
            // RotationReadBack that the stored matrix reads back as the negated angle.
            av_display_rotation_set(matrix, clockwise);
            // Flips the x axis, so the clip is stored mirrored.
            if (mirrored) av_display_matrix_flip(matrix, 1, 0);
        }
    }
    // The header is written only when every earlier step succeeded. The packet loop and the
    // trailer are skipped otherwise.
    ok = ok && avio_open(&dst->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(dst, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    while (ok && av_read_frame(src, packet) == 0) {
        // avformat_write_header may change the stream's time base. Each packet is therefore
        // rescaled from the source base to whatever the output ended up with.
        av_packet_rescale_ts(packet, src->streams[0]->time_base, st->time_base);
        packet->stream_index = 0;
        ok = av_interleaved_write_frame(dst, packet) >= 0;
        av_packet_unref(packet);
    }
    ok = ok && av_write_trailer(dst) >= 0;
    av_packet_free(&packet);
    // pb is only closed when avio_open set it. avformat_free_context takes a null context.
    if (dst && dst->pb) avio_closep(&dst->pb);
    avformat_free_context(dst);
    avformat_close_input(&src);
    return ok;
}

// The rotation FFmpeg reports for a clip, counter-clockwise degrees, as
// ffprobe's "rotation of -90.00 degrees" of a portrait phone clip.
double RotationReadBack(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    double degrees = 0;  // no matrix: shown as stored
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0) {
        // Returns 0, meaning shown as stored, when the clip has no display matrix or cannot be
        // opened.
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(fmt->streams[0], AV_PKT_DATA_DISPLAYMATRIX, &size);
        int32_t matrix[9];
        // The side data is copied into a local array only when it holds all nine values.
        if (data && size >= sizeof matrix) {
            std::memcpy(matrix, data, sizeof matrix);
            degrees = av_display_rotation_get(matrix);
        }
    }
    avformat_close_input(&fmt);
    return degrees;
}

TEST(Video, EveryCodecRoundTripsThroughTheCopyEffect) {
    testsupport::ScratchDir dir;
    const int w = 64, h = 48, frames = 3;
    const std::string input = dir.File("input.mov");
    // Source clip: three PNG frames at 24 fps with time base 1/24, so frame i is at i/24 s.
    WriteClip(input, "png", w, h, Steps(frames), 24, 24);
    // The file itself is top-down with straight alpha, as every player reads it.
    const Image first = Pattern(w, h, 0);
    // Image rows count from the bottom, so row h-1 is the top row. Column 0 is opaque, so its
    // premultiplied bytes equal the straight ones and the alpha expected is 255.
    const uint8_t* topLeft = first.Pixel(0, h - 1);
    EXPECT_EQ(RawTopLeftPixel(input), (std::vector<int>{topLeft[0], topLeft[1], topLeft[2], 255}));

    struct Case {
        std::string file, codec;  // codec "" = the file name's default
        bool alpha;
        double meanRgb;  // tolerance of the mean colour difference
        int maxAlpha;
    };
    // PNG must be exact. Each lossy codec gets a mean colour tolerance and a largest alpha error
    // fitted to it. Codecs without alpha are compared against the pattern over black.
    const Case cases[] = {
        {"png.mov", "png", true, 0, 0},             // lossless: exact
        {"hap_alpha.mov", "", true, 3, 0},         // DXT5: flat blocks keep their alpha exactly
        {"hap.mov", "hap", false, 3, 0},           // DXT1, opaque
        {"hap_q.mov", "hap_q", false, 3, 0},       // YCoCg DXT5, opaque
        {"prores.mov", "prores4444", true, 5, 1},  // 10-bit 4:4:4:4, DCT
        {"h264.mp4", "", false, 6, 0},             // 4:2:0, opaque
        {"vp9.webm", "", true, 4, 4},              // 4:2:0 with an alpha plane
        {"vp9.mkv", "vp9", true, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Every run must exit 0 with an empty stderr, so a codec that warns also fails here.
        std::vector<std::string> args = {kCopy, input, "--check-state", "--out", dir.File(c.file)};
        // An empty codec leaves ffgl-render to choose from the output file's extension: .mov, .mp4
        // or .webm.
        if (!c.codec.empty()) args.insert(args.end(), {"--codec", c.codec});
        const RunResult r = RunProcess(kExe, args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "");
        // The output is read back with the same VideoReader, and it must end cleanly with exactly
        // three frames.
        const Clip out = ReadClip(dir.File(c.file));
        ASSERT_EQ(out.end, VideoReader::Result::End) << out.error;
        ASSERT_EQ(out.frames.size(), static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // WebM stores whole milliseconds. 1/24 s = 41.667 ms is stored as 42 ms, which is 0.33
            // ms off and inside the 1 ms tolerance.
            EXPECT_NEAR(out.seconds[static_cast<size_t>(i)], i / 24.0, 1e-3) << "WebM counts milliseconds";
            const Image want = c.alpha ? Pattern(w, h, i) : OverBlack(Pattern(w, h, i));
            double meanRgb = 0;
            int maxAlpha = 0;
            Compare(out.frames[static_cast<size_t>(i)], want, &meanRgb, &maxAlpha);
            EXPECT_LE(meanRgb, c.meanRgb);
            EXPECT_LE(maxAlpha, c.maxAlpha);
        }
    }
}

TEST(Video, TimestampsAndHostTimeFollowTheClipOrFps) {
    testsupport::ScratchDir dir;
    // 24 fps nominal with a dropped frame: the clip's own times count.
    const std::vector<int64_t> pts = {0, 25, 50, 100, 125};
    // Time base 1/600: 25 ticks is one 24 fps frame. pts 75 is missing, so the fourth frame sits
    // at 100/600 ≈ 0.1667 s, not 3/24 s.
    WriteClip(dir.File("input.mov"), "png", 16, 8, pts, 24, 600);
    struct Case {
        std::vector<std::string> extra;
        std::vector<double> times;  // output timestamps = host times
    };
    // Without --fps the output keeps the clip's own times, gap included. --fps 10 replaces them
    // with 0.1 s steps. The third case's host times start at --start.
    const Case cases[] = {
        {{}, {0, 25 / 600.0, 50 / 600.0, 100 / 600.0, 125 / 600.0}},
        {{"--fps", "10"}, {0, 0.1, 0.2, 0.3, 0.4}},
        {{"--fps", "10", "--start", "0.5", "--frames", "2"}, {0.5, 0.6}},  // the time starts at --start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? "clip times" : c.extra[1]);
        std::vector<std::string> args = {kParams, dir.File("input.mov"), "--out", dir.File("out.mov"), "--codec", "png"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Only the third case has more than two extra arguments. It renders the built-in grey
        // scene at 16x8 instead of the clip, because only times are checked there.
        if (c.extra.size() > 2) {  // --start on a scene: times only
            args[1] = "scene:grey";
            args.insert(args.end(), {"--size", "16x8"});
        }
        const RunResult r = RunProcess(kExe, args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const Clip out = ReadClip(dir.File("out.mov"));
        ASSERT_EQ(out.end, VideoReader::Result::End) << out.error;
        ASSERT_EQ(out.frames.size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            // Output timestamps always start at 0. The third case therefore expects 0 and 0.1,
            // while its host times are 0.5 and 0.6.
            EXPECT_NEAR(out.seconds[i], c.times[i] - c.times[0], 1e-6) << "frame " << i;
            // The fixture paints min(1, SET_TIME seconds) into the right half.
            EXPECT_NEAR(out.frames[i].Pixel(12, 4)[0], c.times[i] * 255, 1.01) << "host time of frame " << i;
        }
    }
}

TEST(Video, StartDurationAndFramesPickAPart) {
    testsupport::ScratchDir dir;
    const int w = 32, h = 16;
    // Every frame a key frame (PNG), and H.264 whose only key frame is the
    // first: seeking lands before the start and the frames up to it are skipped.
    WriteClip(dir.File("input.mov"), "png", w, h, Steps(12), 12, 12);
    WriteClip(dir.File("input.mp4"), "h264", w, h, Steps(12), 12, 12);
    struct Case {
        std::vector<std::string> extra;
        int first, count;
    };
    // Worked case: --start 0.25 first keeps frame 3 (3/12 = 0.25). --duration 0.5 keeps six
    // frames, 3 to 8. --start 0.9 first keeps frame 11 at 0.9167 s, and only that one remains.
    const Case cases[] = {
        {{"--start", "0.25", "--duration", "0.5"}, 3, 6},
        {{"--start", "0.5"}, 6, 6},
        {{"--duration", "0.25"}, 0, 3},
        {{"--start", "0.25", "--frames", "2"}, 3, 2},
        {{"--start", "0.9", "--duration", "5"}, 11, 1},  // ends with the clip
    };
    // Each case runs on both inputs. PNG must reproduce the chosen frames exactly; H.264 is lossy
    // and is only held to a mean colour tolerance.
    for (const std::string input : {"input.mov", "input.mp4"}) {
        const bool exact = input == "input.mov";
        for (const Case& c : cases) {
            std::string joined = input;
            for (const auto& a : c.extra) joined += " " + a;
            SCOPED_TRACE(joined);
            std::vector<std::string> args = {kCopy, dir.File(input), "--out", dir.File("out.mov"), "--codec", "png"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const RunResult r = RunProcess(kExe, args);
            ASSERT_EQ(r.exitCode, 0) << Describe(r);
            const Clip out = ReadClip(dir.File("out.mov"));
            ASSERT_EQ(out.frames.size(), static_cast<size_t>(c.count)) << out.error;
            for (int k = 0; k < c.count; ++k) {
                SCOPED_TRACE("output frame " + std::to_string(k) + " is input frame " + std::to_string(c.first + k));
                const Image& got = out.frames[static_cast<size_t>(k)];
                if (exact) {
                    EXPECT_EQ(testsupport::MaxDifference(got, Pattern(w, h, c.first + k)), 0);
                } else {
                    // Neighbouring frames differ by 25..40 levels in most blocks.
                    double meanRgb = 0;
                    int maxAlpha = 0;
                    Compare(got, OverBlack(Pattern(w, h, c.first + k)), &meanRgb, &maxAlpha);
                    // A tolerance of 6 sits far below the 25–40 levels separating neighbouring
                    // frames, so an off-by-one frame choice still fails.
                    EXPECT_LE(meanRgb, 6);
                }
                // Output times restart at 0 and step by 1/12 s, whichever input frame came first.
                EXPECT_NEAR(out.seconds[static_cast<size_t>(k)], k / 12.0, 1e-6);
            }
        }
    }
}

TEST(Video, BadClipsAndOutputsFailWithOneLineAndLeaveNothing) {
    testsupport::ScratchDir dir;
    WriteClip(dir.File("good.mov"), "png", 16, 8, Steps(2), 24, 24);
    // An empty timestamp list writes a valid container holding no frames.
    WriteClip(dir.File("empty.mkv"), "prores4444", 16, 8, {}, 24, 24);
    std::ofstream(dir.File("notes.mp4")) << "this is not a video\n";
    {
        // A codec no FFmpeg knows: the PNG clip's sample entry renamed.
        std::ifstream in(dir.File("good.mov"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first "png " in the file is taken as the codec tag. Replacing it with the same
        // length keeps every size and offset in the file valid.
        const size_t tag = bytes.find("png ");
        ASSERT_NE(tag, std::string::npos);
        bytes.replace(tag, 4, "zzzz");
        std::ofstream(dir.File("unknown.mov"), std::ios::binary) << bytes;
    }
    // A regular file, later used as a folder in an output path, so the write fails with "Not a
    // directory".
    std::ofstream(dir.File("file.txt")) << "a file, not a folder\n";
    // A clip cut off in the middle: the frames before the cut are kept.
    WriteClip(dir.File("whole.mkv"), "prores4444", 64, 48, Steps(12), 24, 24);
    {
        std::ifstream in(dir.File("whole.mkv"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeping the first half of the bytes cuts the clip mid-stream: frames before the cut
        // still decode.
        std::ofstream(dir.File("cut.mkv"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    struct Case {
        std::string input;
        std::vector<std::string> extra;
        int exitCode;
        // Matched as a prefix, so cases that give only the start accept any message after it.
        std::string line;  // the start of the one "ffgl-render: " line
        bool keepsOutput;
    };
    // Outputs go into out/ so that anything a failing run leaves behind can be listed.
    const std::string out = dir.File("out/result.mov");
    // Exit 1 is for clips or outputs that fail; exit 2 is for rejected options (unknown codec,
    // --codec with a .png output). Only cut.mkv keeps its output.
    const Case cases[] = {
        {dir.File("missing.mp4"), {}, 1,
         "ffgl-render: cannot read video '" + dir.File("missing.mp4") + "': No such file or directory", false},
        {dir.File("notes.mp4"), {}, 1, "ffgl-render: cannot read video '" + dir.File("notes.mp4") + "': ", false},
        {dir.File("unknown.mov"), {}, 1,
         "ffgl-render: '" + dir.File("unknown.mov") + "': this FFmpeg cannot decode its codec 'zzzz'", false},
        {dir.File("empty.mkv"), {}, 1, "ffgl-render: '" + dir.File("empty.mkv") + "' has no frames", false},
        {dir.File("good.mov"), {"--start", "5"}, 1, "ffgl-render: '" + dir.File("good.mov") + "' has no frames after --start",
         false},
        {dir.File("cut.mkv"), {}, 1, "ffgl-render: '" + dir.File("cut.mkv") + "' ", true},
        {dir.File("good.mov"), {"--codec", "hap", "--out", dir.File("out/result.webm")}, 1,
         "ffgl-render: --codec hap cannot go into a .webm file (use .mov)", false},
        {dir.File("good.mov"), {"--out", dir.File("out/missing/result.mov")}, 1,
         "ffgl-render: cannot write '" + dir.File("out/missing/result.mov") + "': No such file or directory", false},
        {dir.File("good.mov"), {"--out", dir.File("file.txt/result.mov")}, 1,
         "ffgl-render: cannot write '" + dir.File("file.txt/result.mov") + "': Not a directory", false},
        {dir.File("good.mov"), {"--codec", "mpeg2"}, 2, "ffgl-render: unknown codec 'mpeg2'", false},
        {dir.File("good.mov"), {"--codec", "h264", "--out", dir.File("out/result.png")}, 2,
         "ffgl-render: --codec needs --out FILE.mov", false},
    };
    for (const Case& c : cases) {
        std::string joined = c.input;
        for (const auto& a : c.extra) joined += " " + a;
        SCOPED_TRACE(joined);
        // out/ is rebuilt for each case, so files from one case never count against the next.
        fs::remove_all(dir.File("out"));
        fs::create_directories(dir.File("out"));
        std::vector<std::string> args = {kCopy, c.input, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunProcess(kExe, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        const std::vector<std::string> lines = r.HostLines();
        ASSERT_EQ(lines.size(), 1u) << Describe(r);
        // rfind(prefix, 0) == 0 is true only when the line starts with the expected text.
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << "got: " << lines[0] << "\nwant: " << c.line;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.File("out"))) left.push_back(entry.path().filename());
        if (!c.keepsOutput) {
            // gtest only evaluates the streamed message when the check fails, so left[0] is read
            // only when left is not empty.
            EXPECT_TRUE(left.empty()) << "left behind: " << left[0];
            continue;
        }
        // The cut clip leaves result.mov holding the frames decoded before the cut: more than none
        // and fewer than the twelve written.
        EXPECT_EQ(left, std::vector<std::string>{"result.mov"});
        EXPECT_NE(lines[0].find("truncated"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("'" + out + "' holds those frames"), std::string::npos) << lines[0];
        const Clip kept = ReadClip(out);
        EXPECT_EQ(kept.end, VideoReader::Result::End) << kept.error;
        EXPECT_GT(kept.frames.size(), 0u);
        EXPECT_LT(kept.frames.size(), 12u);
    }
}

TEST(Video, CtrlCFinishesAPlayableClip) {
    testsupport::ScratchDir dir;
    for (const std::string name : {"stopped.mov", "stopped.mp4"}) {
        SCOPED_TRACE(name);
        // With FIXTURE_INTERRUPT set to 4, the run is expected to stop after 4 of its 100 frames,
        // as if interrupted.
        const RunResult r = RunProcess(
            kExe, {kParams, "scene:grey", "--size", "32x16", "--frames", "100", "--out", dir.File(name)},
            {{"FIXTURE_INTERRUPT", "4"}});
        // 130 is 128 plus SIGINT's number 2, the usual exit status of a process stopped by Ctrl-C.
        EXPECT_EQ(r.exitCode, 130) << Describe(r);
        EXPECT_EQ(r.HostLines(), std::vector<std::string>{"ffgl-render: interrupted after 4 frames; '" + dir.File(name) +
                                                          "' holds those frames"});
        const Clip clip = ReadClip(dir.File(name));
        EXPECT_EQ(clip.end, VideoReader::Result::End) << clip.error;
        ASSERT_EQ(clip.frames.size(), 4u);
        // The fourth frame at 3/30 s means the scene renders at 30 fps here.
        EXPECT_NEAR(clip.seconds[3], 3 / 30.0, 1e-6);
    }
    // Only the two clips may remain in the scratch folder, for both the .mov and .mp4 runs.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.Path())) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"stopped.mov", "stopped.mp4"})) << "no temporary files left";
}

TEST(Video, SizesACodecRefusesArePaddedAndSaidSo) {
    testsupport::ScratchDir dir;
    struct Case {
        std::string file;
        int w, h, paddedW, paddedH;
        std::string note;
        bool alpha;
    };
    // Sizes round up to the codec's multiple: 30x17 becomes 32x20 for 4, and 31x17 becomes 32x18
    // for 2. The .mov cases' default codec is the one padding to 4, so the PNG case names its
    // codec explicitly.
    const Case cases[] = {
        {"odd.mov", 30, 17, 32, 20, "HAP Alpha needs sizes in multiples of 4: 30x17 padded to 32x20", true},
        {"odd.mp4", 31, 17, 32, 18, "H.264 needs sizes in multiples of 2: 31x17 padded to 32x18", false},
        {"odd-png.mov", 31, 17, 31, 17, "", true},  // PNG takes any size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        std::vector<std::string> args = {kCopy, "scene:grey", "--size", size, "--out", dir.File(c.file)};
        if (c.note.empty()) args.insert(args.end(), {"--codec", "png"});
        const RunResult r = RunProcess(kExe, args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        if (c.note.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(r.err.rfind("ffgl-render: note: " + c.note + " with transparent black at the right and bottom\n", 0),
                      0u)
                << r.err;
        const Clip clip = ReadClip(dir.File(c.file));
        ASSERT_EQ(clip.frames.size(), 1u) << clip.error;
        const Image& img = clip.frames[0];
        ASSERT_EQ(img.width, c.paddedW);
        ASSERT_EQ(img.height, c.paddedH);
        // The picture sits top-left; the padding (right column, bottom row) is
        // black, and transparent where the codec has alpha.
        EXPECT_GT(img.Pixel(c.w / 2, c.paddedH - 1 - c.h / 2)[3], 200);
        EXPECT_GT(img.Pixel(c.w / 2, c.paddedH - 1 - c.h / 2)[0], 60);
        if (c.paddedW > c.w || c.paddedH > c.h) {
            // Right column, bottom row: padding on both axes. It must be near black, with alpha 0
            // where the codec keeps alpha and 255 for H.264.
            const uint8_t* corner = img.Pixel(c.paddedW - 1, 0);
            EXPECT_LE(corner[0], 8);
            EXPECT_EQ(corner[3], c.alpha ? 0 : 255);
        }
    }
}

}  // namespace

namespace {

TEST(Video, RotatedAndNonSquarePixelClipsComeUprightOrAreRefused) {
    testsupport::ScratchDir dir;
    const int w = 16, h = 8;
    // One 16x8 PNG frame that every case remuxes with a different matrix and pixel aspect.
    WriteClip(dir.File("plain.mov"), "png", w, h, Steps(1), 24, 24);
    const Image picture = Pattern(w, h, 0);
    struct Case {
        std::string what;
        double clockwise;
        bool mirrored;
        AVRational pixelAspect;
        // A picture turned 90° clockwise for display needs three counter-clockwise quarter turns,
        // one clockwise turn. widthScale 2 means 2:1 pixels come back twice as wide.
        int quarterTurnsCcw;  // of the stored picture, to look as shown; -1: refused
        int widthScale;
        std::string refusal;
    };
    const Case cases[] = {
        {"turned 90 clockwise", 90, false, {1, 1}, 3, 1, ""},
        {"turned 180", 180, false, {1, 1}, 2, 1, ""},
        {"turned 270 clockwise", 270, false, {1, 1}, 1, 1, ""},
        {"wide pixels", 0, false, {2, 1}, 0, 2, ""},
        {"turned 45", 45, false, {1, 1}, -1, 1, "is rotated by 45.0 degrees; only right angles are supported"},
        {"mirrored", 0, true, {1, 1}, -1, 1, "is stored mirrored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string clip = dir.File("shown.mov");
        // Each case overwrites the same shown.mov.
        ASSERT_TRUE(Remux(dir.File("plain.mov"), clip, c.clockwise, c.mirrored, c.pixelAspect));
        if (!c.mirrored) {
            // The read-back angle must be -clockwise modulo 360. For clockwise 270, a read-back of
            // 90 gives 90 + 270 = 360, which has remainder 0.
            ASSERT_NEAR(std::remainder(RotationReadBack(clip) + c.clockwise, 360.0), 0, 0.01);
        }
        const Clip got = ReadClip(clip);
        if (c.quarterTurnsCcw < 0) {
            // Refused clips give no frames and an error naming the clip.
            EXPECT_TRUE(got.frames.empty());
            EXPECT_NE(got.error.find("'" + clip + "' " + c.refusal), std::string::npos) << got.error;
            continue;
        }
        ASSERT_EQ(got.frames.size(), 1u) << got.error;
        const Image want = hostkit::RotateQuarterTurns(picture, c.quarterTurnsCcw);
        const Image& img = got.frames[0];
        // Only the width scales: 2:1 pixels stretch 16 stored columns to 32 shown ones.
        ASSERT_EQ(img.width, want.width * c.widthScale);
        ASSERT_EQ(img.height, want.height);
        // Block centres: the stretch blurs only the block edges.
        for (int y = 4; y < want.height; y += 8)
            for (int x = 4; x < want.width; x += 8)
                for (size_t ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(img.Pixel(x * c.widthScale, y)[ch], want.Pixel(x, y)[ch], 2) << x << "," << y;
    }
    // Turning counter-clockwise moves the bottom-right corner to the top right.
    const Image turned = hostkit::RotateQuarterTurns(picture, 1);
    // Rows count from the bottom, so the picture's (w-1, 0) is bottom-right. One counter-clockwise
    // turn moves it to (h-1, w-1), the top-right of the 8x16 result.
    EXPECT_EQ(std::vector<uint8_t>(turned.Pixel(h - 1, w - 1), turned.Pixel(h - 1, w - 1) + 4),
              std::vector<uint8_t>(picture.Pixel(w - 1, 0), picture.Pixel(w - 1, 0) + 4));
}

}  // namespace
