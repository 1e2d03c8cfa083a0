// Video.h - video clips in and out of the command-line host, through the
// FFmpeg libraries (only the command-line host links them; the plug-ins never
// do). FFmpeg's types stay inside Video.cpp.
//
// Pictures are hostkit Images: premultiplied RGBA8, bottom row first. The
// reader premultiplies the clip's straight alpha (opaque when the codec has
// none); the writer un-premultiplies for codecs with alpha and composites
// over black for the others.
//
// Every failure is one line without a program prefix in *error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Image.h"

namespace hostkit {

// True for the file names the writer encodes: .mov .mp4 .webm .mkv (any case).
bool IsVideoFileName(const std::string& path);

// A clip opened for reading. Clips that are not video, have no video stream,
// use a codec this FFmpeg cannot decode, are larger than 16384 pixels a side,
// or carry a mirroring or non-right-angle rotation are refused by Open.
class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    bool Open(const std::string& path, std::string* error);

    // The size of the pictures Next returns: square pixels (a clip with
    // non-square pixels is stretched to its display width) and upright (a
    // rotation of 90, 180 or 270 degrees in the clip's display matrix is
    // applied).
    int Width() const;
    int Height() const;
    // Nominal frame rate (num/den; 0/1 when the clip does not say) and the
    // time base of the timestamps Next returns.
    int FrameRateNum() const;
    int FrameRateDen() const;
    int TimeBaseNum() const;
    int TimeBaseDen() const;
    // The clip's length in seconds (0 when unknown) and a frame count from
    // the container or from length x rate (0 when unknown).
    double DurationSeconds() const;
    int64_t EstimatedFrames() const;
    bool HasAlpha() const;
    // "h264", "hap", ... plus " (1920x1080, rotated 90)" style details.
    std::string Description() const;

    // Positions the clip so that the next frame is the first one whose time
    // is at or after `seconds` (relative to the clip's start).
    bool SeekTo(double seconds, std::string* error);

    enum class Result { Frame, End, Truncated, Error };
    // The next picture and its timestamp (in the time base, counted from the
    // clip's start) and time in seconds. End: no more frames. Truncated: the
    // clip breaks off (read or decode error, or it ends well before the
    // length it states); *error says where. Error: nothing was read.
    Result Next(Image* out, int64_t* pts, double* seconds, std::string* error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The codecs the writer offers, by their --codec names.
bool IsKnownVideoCodec(const std::string& name);
const char* VideoCodecList();  // "hap, hap_alpha, hap_q, prores4444, png, h264, vp9"
// The codec a file name gets without --codec: .mov HAP Alpha, .mp4 H.264,
// .webm and .mkv VP9 with alpha.
std::string DefaultVideoCodec(const std::string& path);

// Encodes pictures into a clip. The file is written under a temporary name
// next to the target and renamed by Finish, so a failed render leaves
// nothing that looks like a result; Abandon (or the destructor without
// Finish) removes it.
class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // `codec` is one of the --codec names. Frames are width x height; when
    // the codec needs other multiples (4 for HAP, 2 for H.264 and VP9) the
    // picture is padded with transparent black at the right and bottom and
    // *note says so (empty otherwise). Time stamps are in the time base
    // tbNum/tbDen; the frame rate is the stream's nominal rate.
    bool Open(const std::string& path, const std::string& codec, int width, int height, int fpsNum, int fpsDen,
              int tbNum, int tbDen, std::string* note, std::string* error);
    // Time stamps must increase; one that does not is moved one tick after
    // the previous frame.
    bool Write(const Image& picture, int64_t pts, std::string* error);
    // Drains the encoder, writes the trailer and gives the file its name.
    bool Finish(std::string* error);
    void Abandon();
    int64_t FramesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rotates a picture counter-clockwise by quarterTurns x 90 degrees.
Image RotateQuarterTurns(const Image& source, int quarterTurns);

}  // namespace hostkit
