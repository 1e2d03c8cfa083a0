// Video.cpp - clips in and out through libavformat, libavcodec and libswscale.
#include "Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace hostkit {
namespace {

// Upper bound on picture sides in pixels. It is checked on the coded size, on the width after
// pixel-aspect correction, and on the sizes given to the writer.
constexpr int kMaxSide = 16384;

// Turns an FFmpeg error code into text. When av_strerror has no description (it returns a negative
// value), the zeroed buffer gets "error N" with the number instead.
std::string ErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (av_strerror(code, buf, sizeof buf) < 0) std::snprintf(buf, sizeof buf, "error %d", code);
    return buf;
}

// Gives the extension with its dot, lower-cased ("Clip.MOV" gives ".mov"), or an empty string when
// the name has none. This is what makes the extension checks below case-insensitive.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Converts ticks to seconds. For example, 3003 ticks in a 1/30000 time base give 0.1001 s.
double Seconds(int64_t ticks, AVRational tb) { return static_cast<double>(ticks) * av_q2d(tb); }

// Picks the swscale YUV coefficient set from the colour matrix the frame is tagged with. Untagged
// or unlisted matrices are guessed from the height: a 1280x720 clip is read as BT.709, and a
// 640x480 one as BT.601.
int SwsColorspace(AVColorSpace space, int height) {
    switch (space) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;  // what players assume
    }
}

// Full range is taken from either the frame's range tag or one of the YUVJ pixel formats, which
// imply full range even when the tag says nothing.
bool IsFullRange(const AVFrame* frame) {
    if (frame->color_range == AVCOL_RANGE_JPEG) return true;
    switch (frame->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P: return true;
        default: return false;
    }
}

}  // namespace

// Judged only by the extension, so "clip.MP4" counts and any other container does not.
bool IsVideoFileName(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == ".mov" || ext == ".mp4" || ext == ".webm" || ext == ".mkv";
}

// Turns the picture counter-clockwise by quarterTurns × 90° in y-up coordinates. The count is
// first reduced to 0..3, so -1 becomes 3 and 5 becomes 1; zero returns a copy. Odd turns swap
// width and height. For example, with w=4 and h=2 and one turn, the bottom-right pixel (3,0) lands
// at (1,3), the top-right corner of the 2x4 result.
Image RotateQuarterTurns(const Image& source, int quarterTurns) {
    const int q = ((quarterTurns % 4) + 4) % 4;
    if (q == 0) return source;
    const int w = source.width, h = source.height;
    Image out = q == 2 ? Image(w, h) : Image(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = 0, ny = 0;
            if (q == 1) {  // (x, y) -> (h-1-y, x), y counted upwards
                nx = h - 1 - y;
                ny = x;
            } else if (q == 2) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                // Three turns are one clockwise turn: (x, y) -> (y, w-1-x).
                nx = y;
                ny = w - 1 - x;
            }
            std::memcpy(out.Pixel(nx, ny), source.Pixel(x, y), 4);
        }
    return out;
}

// ---------------------------------------------------------------- reading

struct VideoReader::Impl {
    std::string path;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    AVRational frameRate{0, 1};
    AVRational pixelAspect{1, 1};
    int64_t startPts = 0;
    // Sizes after pixel-aspect correction and rotation, i.e. what Next delivers. The other fields
    // keep the coded stream's values.
    int width = 0, height = 0;  // upright, square pixels
    // Zero unless the stream carries a display matrix with a right-angle rotation.
    int quarterTurns = 0;       // counter-clockwise turns that make the picture upright
    double duration = 0;
    int64_t frames = 0;
    bool alpha = false;
    std::string codecName;
    bool sentEnd = false;
    bool finished = false;
    std::string brokenBecause;
    // Ticks relative to startPts; frames earlier than this are dropped by Next. AV_NOPTS_VALUE
    // means nothing is skipped (no SeekTo yet).
    int64_t skipBefore = AV_NOPTS_VALUE;
    // Absolute timestamp of the last delivered frame. Next uses it to invent a timestamp for
    // frames that have none, and Ended uses it to check for truncation.
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t decoded = 0;
    std::vector<uint8_t> topDown;

    // Frees in reverse order of creation. Each FFmpeg free function here accepts null pointers, so
    // an Impl whose Open stopped halfway is released the same way.
    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }

    std::string Where() const { return "'" + path + "'"; }

    // Length of one frame in time-base ticks, never below 1. For example, 30000/1001 fps in a
    // 1/30000 time base gives 1001, and 25 fps in 1/1000 gives 40. It is 1 when the frame rate is
    // unknown (0/1).
    int64_t FrameTicks() const {
        if (frameRate.num <= 0 || frameRate.den <= 0) return 1;
        return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(frameRate), timeBase));
    }

    // Display size of a decoded frame: square pixels.
    bool DisplayWidth(int codedWidth, int* out) const {
        // Only the width is stretched; the height is left as coded. For example, 720 coded pixels
        // with a 32:27 aspect give av_rescale's rounded 853. Aspects that are unset, invalid or
        // 1:1 keep the coded width.
        int64_t w = codedWidth;
        if (pixelAspect.num > 0 && pixelAspect.den > 0 && pixelAspect.num != pixelAspect.den)
            w = av_rescale(codedWidth, pixelAspect.num, pixelAspect.den);
        if (w < 1 || w > kMaxSide) return false;
        *out = static_cast<int>(w);
        return true;
    }

    // Makes one decoded frame into the Image Next hands out: scaled to the display width,
    // converted to RGBA, flipped to bottom-up rows, turned upright and premultiplied. On failure
    // *out is left as it was.
    bool Convert(Image* out, std::string* error) {
        const int fw = frame->width, fh = frame->height;
        int dw = 0;
        if (fw < 1 || fh < 1 || fh > kMaxSide || !DisplayWidth(fw, &dw)) {
            *error = Where() + " has a frame of unusable size " + std::to_string(fw) + "x" + std::to_string(fh);
            return false;
        }
        const auto format = static_cast<AVPixelFormat>(frame->format);
        // Reuses the cached scaler while the frame size and format stay the same, so only a
        // mid-clip format or size change builds a new one.
        sws = sws_getCachedContext(sws, fw, fh, format, dw, fh, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (!sws) {
            const char* name = av_get_pix_fmt_name(format);
            *error = Where() + ": cannot convert its pixel format " + (name ? name : "(unknown)") + " to RGBA";
            return false;
        }
        // Source coefficients and range come from the frame's tags. The destination is the default
        // matrix at full range, with brightness 0 and contrast and saturation 1.0 (1<<16 in 16.16
        // fixed point).
        sws_setColorspaceDetails(sws, sws_getCoefficients(SwsColorspace(frame->colorspace, fh)), IsFullRange(frame) ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        Image img(dw, fh);
        uint8_t* dst[4] = {img.rgba.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {dw * 4, 0, 0, 0};
        // sws_scale answers the number of output rows written; anything but the full height counts
        // as failure.
        if (sws_scale(sws, frame->data, frame->linesize, 0, fh, dst, dstStride) != fh) {
            *error = Where() + ": picture conversion failed";
            return false;
        }
        // Formats without alpha come out opaque.
        FlipRows(&img.rgba, dw, fh);
        if (quarterTurns) img = RotateQuarterTurns(img, quarterTurns);
        PremultiplyInPlace(&img);
        *out = std::move(img);
        return true;
    }

    // Called once the decoder has nothing more to give.
    VideoReader::Result Ended(std::string* error) {
        // Once set, every later Next answers End without touching the decoder.
        finished = true;
        if (!brokenBecause.empty()) {
            *error = Where() + " breaks off after " + std::to_string(decoded) + " frame" + (decoded == 1 ? "" : "s") +
                     " (" + brokenBecause + ")";
            return Result::Truncated;
        }
        // Checks whether the last frame's end falls short of the stated duration by more than 1.5
        // frame lengths. At 25 fps with 10 s stated, a last frame at 8.0 s ends at 8.04, and 8.04
        // + 0.06 < 10 gives Truncated. A last frame ending at 9.96 gives 10.02, so the clip counts
        // as complete. The check is skipped without a frame rate or stated duration.
        if (decoded > 0 && duration > 0 && lastPts != AV_NOPTS_VALUE && frameRate.num > 0) {
            const double lastEnd = Seconds(lastPts - startPts, timeBase) + av_q2d(av_inv_q(frameRate));
            if (lastEnd + 1.5 * av_q2d(av_inv_q(frameRate)) < duration) {
                char buf[160];
                std::snprintf(buf, sizeof buf, " ends after %lld frame%s at %.3f s of the %.3f s it states (truncated)",
                              static_cast<long long>(decoded), decoded == 1 ? "" : "s", lastEnd, duration);
                *error = Where() + buf;
                return Result::Truncated;
            }
        }
        return Result::End;
    }
};

// An empty Impl makes the accessors answer zeros before Open, and Next or SeekTo answer "no video
// open".
VideoReader::VideoReader() : impl_(std::make_unique<Impl>()) {}
VideoReader::~VideoReader() = default;

bool VideoReader::Open(const std::string& path, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    // A fresh Impl frees whatever clip was open before, so a reader can be reopened.
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.path = path;
    // The level is process-wide, so it silences FFmpeg's logging for every user of the libraries
    // in this process.
    av_log_set_level(AV_LOG_QUIET);  // our own one-line messages say what went wrong
    int r = avformat_open_input(&m.fmt, path.c_str(), nullptr, nullptr);
    // End-of-file while probing means there is nothing to read, which is reported as no frames
    // rather than as an I/O error.
    if (r == AVERROR_EOF) {
        *error = m.Where() + " has no frames";
        return false;
    }
    if (r < 0) {
        *error = "cannot read video " + m.Where() + ": " + ErrorText(r);
        return false;
    }
    r = avformat_find_stream_info(m.fmt, nullptr);
    if (r == AVERROR_EOF) {
        *error = m.Where() + " has no frames";
        return false;
    }
    if (r < 0) {
        *error = "cannot read video " + m.Where() + ": " + ErrorText(r);
        return false;
    }
    m.stream = -1;
    for (unsigned i = 0; i < m.fmt->nb_streams; ++i) {
        const AVStream* s = m.fmt->streams[i];
        // Takes the first video stream, skipping attached pictures such as cover art, which are
        // also video streams.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            m.stream = static_cast<int>(i);
            break;
        }
    }
    if (m.stream < 0) {
        *error = m.Where() + " has no video stream";
        return false;
    }
    AVStream* st = m.fmt->streams[m.stream];
    const AVCodecParameters* par = st->codecpar;
    m.codecName = avcodec_get_name(par->codec_id);
    // For codecs FFmpeg has no ID for, the container's fourcc tag is shown instead of the generic
    // name.
    if (par->codec_id == AV_CODEC_ID_NONE && par->codec_tag) {  // a codec FFmpeg does not know: its tag
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
        m.codecName = av_fourcc_make_string(tag, par->codec_tag);
    }
    const AVCodec* codec = nullptr;
    // FFmpeg's own VP8/VP9 decoders drop the alpha channel WebM stores beside
    // the picture; libvpx decodes it.
    const AVDictionaryEntry* alphaMode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    // The alpha_mode tag must be exactly "1". The libvpx decoders are tried first, and when this
    // FFmpeg lacks them the built-in decoder is used, which gives no alpha.
    const bool vpxAlpha = alphaMode && std::strcmp(alphaMode->value, "1") == 0;
    if (vpxAlpha && par->codec_id == AV_CODEC_ID_VP9) codec = avcodec_find_decoder_by_name("libvpx-vp9");
    if (vpxAlpha && par->codec_id == AV_CODEC_ID_VP8) codec = avcodec_find_decoder_by_name("libvpx");
    if (!codec) codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        *error = m.Where() + ": this FFmpeg cannot decode its codec '" + m.codecName + "'";
        return false;
    }
    if (par->width < 1 || par->height < 1 || par->width > kMaxSide || par->height > kMaxSide) {
        *error = m.Where() + " has an unusable picture size " + std::to_string(par->width) + "x" +
                 std::to_string(par->height);
        return false;
    }
    m.dec = avcodec_alloc_context3(codec);
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    if (!m.dec || !m.packet || !m.frame) {
        *error = "out of memory opening " + m.Where();
        return false;
    }
    r = avcodec_parameters_to_context(m.dec, par);
    if (r >= 0) {
        // Set before opening so the decoder reads packet timestamps in the stream's time base.
        m.dec->pkt_timebase = st->time_base;
        r = avcodec_open2(m.dec, codec, nullptr);
    }
    if (r < 0) {
        *error = "cannot decode " + m.Where() + " (" + m.codecName + "): " + ErrorText(r);
        return false;
    }

    // A missing time base falls back to 1/90000. Frame rates that are missing or above 1000 fps
    // become 0/1, meaning unknown. With an unknown rate FrameTicks is 1, Ended skips its
    // truncation check and EstimatedFrames may be 0.
    m.timeBase = st->time_base.num > 0 && st->time_base.den > 0 ? st->time_base : AVRational{1, 90000};
    m.frameRate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (m.frameRate.num <= 0 || m.frameRate.den <= 0 || av_q2d(m.frameRate) > 1000) m.frameRate = AVRational{0, 1};
    // All timestamps Next reports are relative to this start, so the first frame is usually at 0.
    m.startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // The container's duration is in AV_TIME_BASE units and covers all streams, so it is used only
    // when this is the only stream.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        m.duration = Seconds(st->duration, m.timeBase);
    else if (m.fmt->nb_streams == 1 && m.fmt->duration != AV_NOPTS_VALUE && m.fmt->duration > 0)
        m.duration = static_cast<double>(m.fmt->duration) / AV_TIME_BASE;
    if (!std::isfinite(m.duration) || m.duration < 0) m.duration = 0;
    // Without a frame count in the stream, the count is estimated from duration and rate. For
    // example, 10 s at 30000/1001 fps is 299.7, which rounds to 300.
    if (st->nb_frames > 0)
        m.frames = st->nb_frames;
    else if (m.duration > 0 && m.frameRate.num > 0)
        m.frames = std::llround(m.duration * av_q2d(m.frameRate));

    m.pixelAspect = par->sample_aspect_ratio;
    // A valid stream-level aspect overrides the codec's.
    if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0) m.pixelAspect = st->sample_aspect_ratio;
    int displayWidth = 0;
    if (!m.DisplayWidth(par->width, &displayWidth)) {
        *error = m.Where() + " has an unusable pixel aspect ratio " + std::to_string(m.pixelAspect.num) + ":" +
                 std::to_string(m.pixelAspect.den);
        return false;
    }

    size_t matrixSize = 0;
    // The display matrix is nine int32 values. The sign of the upper-left 2x2 determinant tells
    // whether the picture is mirrored.
    const uint8_t* matrixData = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrixData && matrixSize >= 9 * sizeof(int32_t)) {
        int32_t matrix[9];
        std::memcpy(matrix, matrixData, sizeof matrix);
        const double det = static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3];
        if (det < 0) {
            *error = m.Where() + " is stored mirrored (display matrix); mirrored clips are not supported";
            return false;
        }
        // av_display_rotation_get answers counter-clockwise degrees of the
        // stored picture; the display shows it turned the other way.
        const double clockwise = -av_display_rotation_get(matrix);
        if (!std::isfinite(clockwise)) {
            *error = m.Where() + " has an unusable display matrix";
            return false;
        }
        // Normalises to [0, 360) and accepts angles within 0.5° of a right angle. For example,
        // 359.8° rounds to quarter 4, which the % 4 below makes 0 turns.
        double degrees = std::fmod(clockwise, 360.0);
        if (degrees < 0) degrees += 360.0;
        const long quarter = std::lround(degrees / 90.0);
        if (std::fabs(degrees - 90.0 * static_cast<double>(quarter)) > 0.5) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.1f", degrees);
            *error = m.Where() + " is rotated by " + buf + " degrees; only right angles are supported";
            return false;
        }
        // The display turns the picture clockwise by quarter × 90°, so undoing it takes (4 −
        // quarter) counter-clockwise turns. A clip shown turned 90° clockwise gets 3 turns.
        m.quarterTurns = static_cast<int>((4 - quarter % 4) % 4);
    }
    // Odd turns swap the axes, so the aspect-corrected width becomes the upright height.
    m.width = m.quarterTurns % 2 ? par->height : displayWidth;
    m.height = m.quarterTurns % 2 ? displayWidth : par->height;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    // Alpha comes either from the WebM side channel (vpxAlpha) or from a pixel format that has an
    // alpha plane.
    m.alpha = vpxAlpha || (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA));
    return true;
}

int VideoReader::Width() const { return impl_->width; }
int VideoReader::Height() const { return impl_->height; }
int VideoReader::FrameRateNum() const { return impl_->frameRate.num; }
int VideoReader::FrameRateDen() const { return impl_->frameRate.den; }
int VideoReader::TimeBaseNum() const { return impl_->timeBase.num; }
int VideoReader::TimeBaseDen() const { return impl_->timeBase.den; }
double VideoReader::DurationSeconds() const { return impl_->duration; }
int64_t VideoReader::EstimatedFrames() const { return impl_->frames; }
bool VideoReader::HasAlpha() const { return impl_->alpha; }

std::string VideoReader::Description() const {
    const Impl& m = *impl_;
    std::string d = m.codecName + " " + std::to_string(m.width) + "x" + std::to_string(m.height);
    if (m.frameRate.num > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %.3g fps", av_q2d(m.frameRate));
        d += buf;
    }
    if (m.alpha) d += " with alpha";
    // Turns back into clockwise degrees: 3 counter-clockwise turns are reported as 90 degrees
    // clockwise.
    if (m.quarterTurns) d += ", turned upright by " + std::to_string(90 * (4 - m.quarterTurns)) + " degrees clockwise";
    return d;
}

bool VideoReader::SeekTo(double seconds, std::string* error) {
    Impl& m = *impl_;
    if (!m.fmt || !m.dec) {
        if (error) *error = "no video open";
        return false;
    }
    // Zero, negative, NaN and infinite times leave the position alone and still succeed.
    if (!(seconds > 0) || !std::isfinite(seconds)) return true;
    // Target in ticks from the start of the stream. For example, 2 s in a 1/90000 time base gives
    // an offset of 180000.
    const int64_t offset = std::llround(seconds / av_q2d(m.timeBase));
    // A failed seek leaves the clip at its start; frames before the start
    // time are skipped either way.
    if (av_seek_frame(m.fmt, m.stream, m.startPts + offset, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(m.dec);
    // Half a frame of slack keeps a frame whose timestamp rounds to just before the target. At 30
    // fps in 1/90000, with a 2 s target, the limit is 180000 − 1500 = 178500.
    m.skipBefore = offset - m.FrameTicks() / 2;
    return true;
}

VideoReader::Result VideoReader::Next(Image* out, int64_t* pts, double* seconds, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    Impl& m = *impl_;
    if (!m.fmt || !m.dec) {
        *error = "no video open";
        return Result::Error;
    }
    if (m.finished) return Result::End;
    // Pulls frames first and feeds packets only when the decoder asks for more (EAGAIN). After end
    // of input has been signalled, it keeps draining until EOF.
    for (;;) {
        int r = avcodec_receive_frame(m.dec, m.frame);
        if (r == 0) {
            int64_t t = m.frame->best_effort_timestamp;
            // Frames without a timestamp get one: the first at startPts, each later one a frame
            // length after the previous frame.
            if (t == AV_NOPTS_VALUE) t = m.lastPts == AV_NOPTS_VALUE ? m.startPts : m.lastPts + m.FrameTicks();
            const int64_t relative = t - m.startPts;
            if (m.skipBefore != AV_NOPTS_VALUE && relative < m.skipBefore) {
                av_frame_unref(m.frame);
                continue;
            }
            const bool ok = m.Convert(out, error);
            av_frame_unref(m.frame);
            if (!ok) {
                // A conversion failure ends the clip: this call answers Error and later calls
                // answer End.
                m.finished = true;
                return Result::Error;
            }
            m.lastPts = t;
            ++m.decoded;
            *pts = relative;
            *seconds = Seconds(relative, m.timeBase);
            return Result::Frame;
        }
        if (r == AVERROR_EOF) return m.Ended(error);
        if (r != AVERROR(EAGAIN)) {
            m.brokenBecause = "decoding failed: " + ErrorText(r);
            return m.Ended(error);
        }
        // End of input has already been sent and the decoder still wants input, so nothing more
        // can come.
        if (m.sentEnd) return m.Ended(error);  // a decoder that never says EOF
        r = av_read_frame(m.fmt, m.packet);
        if (r < 0) {
            // Plain end-of-file is a normal end. Any other read error is kept as the reason for a
            // Truncated answer once the remaining frames are drained.
            if (r != AVERROR_EOF) m.brokenBecause = "reading failed: " + ErrorText(r);
            // A null packet puts the decoder in draining mode, so frames it still buffers come out
            // before its EOF.
            avcodec_send_packet(m.dec, nullptr);
            m.sentEnd = true;
            continue;
        }
        // Packets of audio and other streams are dropped unread.
        if (m.packet->stream_index != m.stream) {
            av_packet_unref(m.packet);
            continue;
        }
        r = avcodec_send_packet(m.dec, m.packet);
        av_packet_unref(m.packet);
        // A send failure stops reading: the reason is recorded and the decoder is flushed, so
        // frames already inside still come out before Truncated.
        if (r < 0 && r != AVERROR(EAGAIN)) {
            m.brokenBecause = "decoding failed: " + ErrorText(r);
            avcodec_send_packet(m.dec, nullptr);
            m.sentEnd = true;
        }
    }
}

// ---------------------------------------------------------------- writing

namespace {

// One entry of --codec: the user-facing name, the FFmpeg encoder, the pixel format the encoder is
// fed, whether straight alpha is kept, the size multiple, the display name used in messages, and
// private encoder options passed to avcodec_open2.
struct CodecSpec {
    const char* name;
    const char* encoder;
    AVPixelFormat format;
    bool alpha;
    int align;  // width and height multiples the encoder needs
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
};

// All three HAP variants share one encoder, and the "format" option selects which one is used. The
// VP9 entry pairs crf with a zero bitrate.
const std::vector<CodecSpec>& CodecSpecs() {
    static const std::vector<CodecSpec> specs = {
        {"hap", "hap", AV_PIX_FMT_RGBA, false, 4, "HAP", {{"format", "hap"}}},
        {"hap_alpha", "hap", AV_PIX_FMT_RGBA, true, 4, "HAP Alpha", {{"format", "hap_alpha"}}},
        {"hap_q", "hap", AV_PIX_FMT_RGBA, false, 4, "HAP Q", {{"format", "hap_q"}}},
        {"prores4444", "prores_ks", AV_PIX_FMT_YUVA444P10LE, true, 2, "ProRes 4444", {{"profile", "4444"}}},
        {"png", "png", AV_PIX_FMT_RGBA, true, 1, "PNG", {}},
        {"h264", "libx264", AV_PIX_FMT_YUV420P, false, 2, "H.264", {{"crf", "18"}}},
        {"vp9", "libvpx-vp9", AV_PIX_FMT_YUVA420P, true, 2, "VP9",
         {{"crf", "30"}, {"b", "0"}, {"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}}},
    };
    return specs;
}

const CodecSpec* FindSpec(const std::string& name) {
    for (const CodecSpec& s : CodecSpecs())
        if (name == s.name) return &s;
    return nullptr;
}

}  // namespace

bool IsKnownVideoCodec(const std::string& name) { return FindSpec(name) != nullptr; }
// Written by hand and has to list the same names as CodecSpecs.
const char* VideoCodecList() { return "hap, hap_alpha, hap_q, prores4444, png, h264, vp9"; }

// .webm, .mkv and every other extension default to vp9.
std::string DefaultVideoCodec(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".mov") return "hap_alpha";
    if (ext == ".mp4") return "h264";
    return "vp9";
}

struct VideoWriter::Impl {
    // path is the final name, and tempPath the hidden ".name.part" file written until Finish
    // renames it.
    std::string path, tempPath;
    const CodecSpec* spec = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The pad sizes are the picture sizes rounded up to the codec's multiple. The encoder and the
    // frames work at the pad sizes.
    int width = 0, height = 0, padWidth = 0, padHeight = 0;
    int64_t lastPts = 0;
    int64_t written = 0;
    bool fileOpen = false;
    bool finished = false;
    // Top-down RGBA at the padded size. Write fills only the picture area, so the padding stays at
    // its zero fill (transparent black).
    std::vector<uint8_t> staging;

    // Destroying a writer that was never finished deletes its temporary file. After a successful
    // Finish, tempPath is empty and nothing is removed.
    ~Impl() { Close(true); }

    // Can be called repeatedly. The output file must be closed through avio_closep before
    // avformat_free_context, which does not close it. Removal errors are ignored, and clearing
    // tempPath keeps a later call from deleting anything.
    void Close(bool removeFile) {
        if (fmt && fileOpen) avio_closep(&fmt->pb);
        fileOpen = false;
        sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&enc);
        avformat_free_context(fmt);
        fmt = nullptr;
        if (removeFile && !tempPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(tempPath, ec);
        }
        tempPath.clear();
    }

    // Moves every packet the encoder has ready into the file. EAGAIN (it needs more frames) and
    // EOF (fully flushed) both count as success.
    bool Drain(std::string* error) {
        for (;;) {
            const int r = avcodec_receive_packet(enc, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                *error = std::string(spec->what) + " encoding failed: " + ErrorText(r);
                return false;
            }
            // The muxer may change the stream's time base while writing the header, so timestamps
            // are converted from the encoder's base each time.
            av_packet_rescale_ts(packet, enc->time_base, st->time_base);
            packet->stream_index = st->index;
            const int w = av_interleaved_write_frame(fmt, packet);
            av_packet_unref(packet);
            if (w < 0) {
                *error = "cannot write '" + path + "': " + ErrorText(w);
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() : impl_(std::make_unique<Impl>()) {}
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(const std::string& path, const std::string& codec, int width, int height, int fpsNum,
                       int fpsDen, int tbNum, int tbDen, std::string* note, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    if (note) note->clear();
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.path = path;
    av_log_set_level(AV_LOG_QUIET);
    m.spec = FindSpec(codec);
    if (!m.spec) {
        *error = "unknown codec '" + codec + "' (codecs: " + VideoCodecList() + ")";
        return false;
    }
    // The frame rate may be left at zero (then no rate is set), but the time base must be valid.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || tbNum < 1 || tbDen < 1) {
        *error = "cannot write '" + path + "': bad picture size or time base";
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(m.spec->encoder);
    if (!encoder) {
        *error = std::string("this FFmpeg has no ") + m.spec->encoder + " encoder, needed for --codec " + codec;
        return false;
    }
    // The container is chosen from the file name only; the .part temp name is never used to guess
    // it.
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container) {
        *error = "cannot tell the container of '" + path + "' from its name (use .mov, .mp4, .webm or .mkv)";
        return false;
    }
    // avformat_query_codec answers 1 only for a supported pairing. On a mismatch the message lists
    // which of the four extensions would accept the codec, probing each with a dummy name such as
    // "x.mov".
    if (avformat_query_codec(container, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
        std::string fits;
        for (const char* ext : {".mov", ".mp4", ".webm", ".mkv"}) {
            const AVOutputFormat* other = av_guess_format(nullptr, (std::string("x") + ext).c_str(), nullptr);
            if (other && avformat_query_codec(other, encoder->id, FF_COMPLIANCE_NORMAL) == 1)
                fits += (fits.empty() ? "" : " or ") + std::string(ext);
        }
        *error = "--codec " + codec + " cannot go into a " + LowerExtension(path) + " file" +
                 (fits.empty() ? std::string() : " (use " + fits + ")");
        return false;
    }
    const int align = m.spec->align;
    m.width = width;
    m.height = height;
    // Rounds up to the codec's multiple. For example, 1001 with HAP's 4 gives 1004, and 1080 stays
    // 1080.
    m.padWidth = (width + align - 1) / align * align;
    m.padHeight = (height + align - 1) / align * align;
    if (note && (m.padWidth != width || m.padHeight != height))
        *note = std::string(m.spec->what) + " needs sizes in multiples of " + std::to_string(align) + ": " +
                std::to_string(width) + "x" + std::to_string(height) + " padded to " + std::to_string(m.padWidth) +
                "x" + std::to_string(m.padHeight) + " with transparent black at the right and bottom";

    const std::filesystem::path target(path);
    // "/out/clip.mov" is written as "/out/.clip.mov.part", so the final name appears only when
    // Finish succeeds.
    m.tempPath = (target.parent_path() / ("." + target.filename().string() + ".part")).string();
    int r = avformat_alloc_output_context2(&m.fmt, container, nullptr, m.tempPath.c_str());
    m.enc = avcodec_alloc_context3(encoder);
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    if (r < 0 || !m.fmt || !m.enc || !m.packet || !m.frame) {
        *error = "out of memory starting '" + path + "'";
        // Nothing has been created on disk yet, so clearing tempPath keeps Close from deleting
        // anything at that path.
        m.tempPath.clear();
        return false;
    }
    m.enc->width = m.padWidth;
    m.enc->height = m.padHeight;
    m.enc->pix_fmt = m.spec->format;
    m.enc->time_base = AVRational{tbNum, tbDen};
    if (fpsNum > 0 && fpsDen > 0) m.enc->framerate = AVRational{fpsNum, fpsDen};
    m.enc->sample_aspect_ratio = AVRational{1, 1};
    // YUV encoders are tagged BT.709 limited range, which matches the conversion set up further
    // down. The RGBA codecs get no colour tags.
    if (m.spec->format != AV_PIX_FMT_RGBA) {
        m.enc->colorspace = AVCOL_SPC_BT709;
        m.enc->color_primaries = AVCOL_PRI_BT709;
        m.enc->color_trc = AVCOL_TRC_BT709;
        m.enc->color_range = AVCOL_RANGE_MPEG;
    }
    // Containers that keep codec setup data in their header need the encoder to produce it
    // separately instead of in the stream.
    if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) m.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : m.spec->options) av_dict_set(&options, key, value, 0);
    r = avcodec_open2(m.enc, encoder, &options);
    // avcodec_open2 removes the options it used; whatever is left over is simply freed.
    av_dict_free(&options);
    if (r < 0) {
        *error = std::string("cannot start the ") + m.spec->what + " encoder at " + std::to_string(m.padWidth) + "x" +
                 std::to_string(m.padHeight) + ": " + ErrorText(r);
        m.tempPath.clear();
        return false;
    }
    m.st = avformat_new_stream(m.fmt, nullptr);
    if (!m.st || avcodec_parameters_from_context(m.st->codecpar, m.enc) < 0) {
        *error = "out of memory starting '" + path + "'";
        m.tempPath.clear();
        return false;
    }
    m.st->time_base = m.enc->time_base;
    // The average rate is recorded only when a frame rate was given.
    if (fpsNum > 0 && fpsDen > 0) m.st->avg_frame_rate = m.enc->framerate;

    r = avio_open(&m.fmt->pb, m.tempPath.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        *error = "cannot write '" + path + "': " + ErrorText(r);
        m.tempPath.clear();  // nothing was created
        return false;
    }
    // From here on the temp file exists, so failures below go through Close(true), which closes
    // and deletes it.
    m.fileOpen = true;
    r = avformat_write_header(m.fmt, nullptr);
    if (r < 0) {
        *error = "cannot write " + std::string(m.spec->what) + " into '" + path + "': " + ErrorText(r);
        m.Close(true);
        return false;
    }
    m.frame->format = m.spec->format;
    m.frame->width = m.padWidth;
    m.frame->height = m.padHeight;
    // The frame buffer is allocated once and reused by every Write.
    r = av_frame_get_buffer(m.frame, 0);
    if (r < 0) {
        *error = "out of memory starting '" + path + "'";
        m.Close(true);
        return false;
    }
    if (m.spec->format != AV_PIX_FMT_RGBA) {
        // The scaler only changes the pixel format; input and output sizes are the same padded
        // size.
        m.sws = sws_getContext(m.padWidth, m.padHeight, AV_PIX_FMT_RGBA, m.padWidth, m.padHeight, m.spec->format,
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!m.sws) {
            *error = std::string("cannot convert pictures for ") + m.spec->what;
            m.Close(true);
            return false;
        }
        // Input is read as full-range RGB and written as BT.709 limited-range YUV, with brightness
        // 0 and contrast and saturation 1.0.
        sws_setColorspaceDetails(m.sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                                 1 << 16, 1 << 16);
    }
    m.staging.assign(static_cast<size_t>(m.padWidth) * static_cast<size_t>(m.padHeight) * 4, 0);
    // No frame yet, so the first Write keeps its timestamp as given.
    m.lastPts = AV_NOPTS_VALUE;
    return true;
}

bool VideoWriter::Write(const Image& picture, int64_t pts, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    Impl& m = *impl_;
    if (!m.enc || m.finished) {
        *error = "no video being written";
        return false;
    }
    if (picture.width != m.width || picture.height != m.height) {
        *error = "cannot write '" + m.path + "': a frame of another size";
        return false;
    }
    // Top-down straight alpha for codecs with alpha; premultiplied colour is
    // the picture over black for the others.
    const size_t rowBytes = static_cast<size_t>(m.padWidth) * 4;
    for (int row = 0; row < m.height; ++row) {
        // Staging row 0 is the top of the picture, which is the last row of the bottom-up Image.
        const uint8_t* src = picture.Pixel(0, m.height - 1 - row);
        uint8_t* dst = m.staging.data() + rowBytes * static_cast<size_t>(row);
        for (int x = 0; x < m.width; ++x, src += 4, dst += 4) {
            const unsigned a = src[3];
            if (m.spec->alpha) {
                for (int c = 0; c < 3; ++c)
                    dst[c] = static_cast<uint8_t>(a == 0 ? 0u : std::min(255u, (src[c] * 255u + a / 2) / a));
                dst[3] = src[3];
            } else {
                std::memcpy(dst, src, 3);
                dst[3] = 255;
            }
        }
    }
    // The encoder may still hold a reference to the previous buffer. This gives the frame a buffer
    // of its own before it is overwritten.
    int r = av_frame_make_writable(m.frame);
    if (r < 0) {
        *error = "out of memory writing '" + m.path + "'";
        return false;
    }
    if (m.sws) {
        const uint8_t* src[4] = {m.staging.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(rowBytes), 0, 0, 0};
        sws_scale(m.sws, src, srcStride, 0, m.padHeight, m.frame->data, m.frame->linesize);
    } else {
        // Copied row by row because the frame's linesize can be wider than a staging row.
        for (int row = 0; row < m.padHeight; ++row)
            std::memcpy(m.frame->data[0] + static_cast<ptrdiff_t>(row) * m.frame->linesize[0],
                        m.staging.data() + rowBytes * static_cast<size_t>(row), rowBytes);
    }
    // Timestamps must rise. A repeated or backward pts is moved to one past the last: 100, 100,
    // 100 are sent as 100, 101, 102.
    if (m.lastPts != AV_NOPTS_VALUE && pts <= m.lastPts) pts = m.lastPts + 1;
    m.lastPts = pts;
    m.frame->pts = pts;
    r = avcodec_send_frame(m.enc, m.frame);
    if (r < 0) {
        *error = std::string(m.spec->what) + " encoding failed: " + ErrorText(r);
        return false;
    }
    // Draining after every frame writes packets as they appear instead of holding them in the
    // encoder. written counts only frames that got this far.
    if (!m.Drain(error)) return false;
    ++m.written;
    return true;
}

bool VideoWriter::Finish(std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    Impl& m = *impl_;
    if (!m.enc || m.finished) {
        *error = "no video being written";
        return false;
    }
    // The null frame starts the encoder's flush. EOF means it was already flushing, which is
    // accepted.
    int r = avcodec_send_frame(m.enc, nullptr);
    if (r < 0 && r != AVERROR_EOF) {
        *error = std::string(m.spec->what) + " encoding failed: " + ErrorText(r);
        m.Close(true);
        return false;
    }
    if (!m.Drain(error)) {
        m.Close(true);
        return false;
    }
    r = av_write_trailer(m.fmt);
    if (r < 0) {
        *error = "cannot finish '" + m.path + "': " + ErrorText(r);
        m.Close(true);
        return false;
    }
    avio_closep(&m.fmt->pb);
    m.fileOpen = false;
    std::error_code ec;
    // Renames the finished temp file onto the final name; std::filesystem::rename replaces an
    // existing file there. On any failure from here or above, Close(true) deletes the temp file
    // and leaves the final name untouched.
    std::filesystem::rename(m.tempPath, m.path, ec);
    if (ec) {
        *error = "cannot write '" + m.path + "': " + ec.message();
        m.Close(true);
        return false;
    }
    m.tempPath.clear();
    m.finished = true;
    // Only the FFmpeg contexts are released; the renamed file stays. Afterwards Write and Finish
    // answer "no video being written".
    m.Close(false);
    return true;
}

// Drops the encoder and deletes the temporary file, so nothing appears under the final name. Later
// Write and Finish calls fail.
void VideoWriter::Abandon() { impl_->Close(true); }

// Not reset by Finish; a new Open starts it again at zero.
int64_t VideoWriter::FramesWritten() const { return impl_->written; }

}  // namespace hostkit
