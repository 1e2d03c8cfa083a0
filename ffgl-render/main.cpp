// main.cpp - ffgl-render: a command-line FFGL 2.x host.
//
// Loads one effect plug-in, feeds it pictures (an image, a folder of images,
// a video clip or a synthetic scene) frame by frame on a headless OpenGL 4.1
// core context and writes what it draws as PNG files or a video clip. It
// calls the plug-in in the order a real host does and can check the GL state
// the plug-in leaves behind after every call. Run with --help for the options.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "EffectSession.h"
#include "HeadlessGL.h"
#include "HostOS.h"
#include "Image.h"
#include "InputSource.h"
#include "Scenes.h"
#ifdef ZUB_HAVE_VIDEO
#include "Video.h"
#endif

namespace {

using namespace hostkit;

// The codes main returns as the exit status; kInterrupted follows the shell convention of 128 plus
// the number of SIGINT, which is 2.
enum ExitCode { kOk = 0, kFailure = 1, kUsage = 2, kStateProblems = 3, kInterrupted = 130 };

#ifdef ZUB_HAVE_VIDEO
// A plain constant as well as the macro, so that ordinary code such as the check in Run and the
// note in main can branch on video support without preprocessor blocks.
constexpr bool kHaveVideo = true;
#else
constexpr bool kHaveVideo = false;
#endif

// Set by the first Ctrl-C; the render stops after the current frame and
// finishes its files. A second Ctrl-C ends the program at once.
volatile sig_atomic_t g_interrupted = 0;
// The handler only stores into a volatile sig_atomic_t, one of the few things a signal handler may
// do; the frame loop in Run reads the flag before each frame.
void OnInterrupt(int) { g_interrupted = 1; }

// Ends on the scenes heading because main prints SceneHelpText() right after it, then kExitText.
const char* const kUsageText =
    "usage: ffgl-render PLUGIN.so [INPUT] [options]\n"
    "\n"
    "Runs an FFGL 2.x effect plug-in on a headless OpenGL 4.1 core context.\n"
    "INPUT is an image file (PNG/JPEG/BMP/TGA), a folder of images (sorted by\n"
    "name; frame i uses image i mod count), scene:NAME (default scene:figure)\n"
    "or any other file: a video clip (when built with FFmpeg).\n"
    "\n"
    "options:\n"
    "  --size WxH         output size (default: the input's size, 640x360 for scenes)\n"
    "  --frames N         number of frames (default 1; a clip's frames for clips)\n"
    "  --fps F            frame rate (default 30; a clip's own timestamps for clips);\n"
    "                     frame i gets SET_TIME t = start + i / F seconds\n"
    "                     and SET_BEATINFO bpm 120, bar phase fract(t * 120 / 60 / 4)\n"
    "  --time-unit s|ms   unit of the SET_TIME value (default s); ms sends t * 1000, as\n"
    "                     some hosts do\n"
    "  --start T          begin at T seconds (a clip is sought; default 0)\n"
    "  --duration T       render T seconds (for clips: the frames before start + T)\n"
    "  --no-time          never send SET_TIME or SET_BEATINFO\n"
    "  --set Name=Value   set a parameter (by name or display name) after instantiation;\n"
    "                     numbers for numeric parameters, an element label or index for\n"
    "                     options, the text for text and file parameters; repeatable\n"
    "  --hw WxH           allocate the input texture at this larger hardware size, the\n"
    "                     picture in its bottom-left corner (exercises maxUV)\n"
    "  --out DIR          write DIR/frame_0001.png, DIR/frame_0002.png, ...\n"
    "  --out FILE.png     write the last frame\n"
    "  --out FILE.mov|.mp4|.webm|.mkv\n"
    "                     encode a clip (when built with FFmpeg) at the input clip's\n"
    "                     frame rate and timestamps (or --fps); Ctrl-C finishes it with\n"
    "                     the frames so far\n"
    "  --codec C          hap, hap_alpha, hap_q, prores4444, png (lossless), h264 or vp9;\n"
    "                     defaults: .mov hap_alpha, .mp4 h264, .webm and .mkv vp9 (alpha)\n"
    "  --sheet FILE.png   write a contact sheet of up to 12 frames spread over the run\n"
    "  --list-params      list the parameters and exit (needs no GL)\n"
    "  --check-state      check the GL state after every plug-in call; exit 3 if wrong\n"
    "  --progress         show a progress bar even when stderr is not a terminal\n"
    "  --help             this text\n"
    "\n"
    "scenes (generated at the output size, premultiplied alpha):\n";

const char* const kExitText =
    "\n"
    "exit status: 0 success, 1 failure (plug-in, GL, files), 2 bad arguments or\n"
    "parameter values, 3 GL state problems found by --check-state, 130 interrupted\n"
    "(Ctrl-C; the files hold the frames rendered so far).\n";

// Filled by ParseArgs. A width or height of 0 means the size comes from the input, and the
// framesGiven and fpsGiven flags tell a default apart from an explicit value, because clips choose
// their own frame count and timestamps when these are unset.
struct Options {
    std::string plugin;
    std::string input = "scene:figure";
    int width = 0, height = 0;
    int frames = 1;
    bool framesGiven = false;
    double fps = 30;
    bool fpsGiven = false;
    double start = 0;
    double duration = 0;  // 0: not given
    std::string codec;
    bool sendTime = true;
    bool timeInMilliseconds = false;
    std::vector<std::pair<std::string, std::string>> sets;
    int hwWidth = 0, hwHeight = 0;
    std::string out;
    std::string sheet;
    bool listParams = false;
    bool checkState = false;
    bool progress = false;
    bool help = false;
};

// Prints the message to stderr and hands the code back, so that callers can write return Fail(...)
// in a single statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "ffgl-render: %s\n", message.c_str());
    return code;
}

// sscanf must match exactly three items: a fourth means trailing text. For example "640x360"
// matches 3, "640x360p" matches 4 and fails, and "640*360" fails the separator test. Each side
// must be 1..16384, and the outputs are left untouched on failure.
bool ParseSize(const std::string& text, int* w, int* h) {
    int a = 0, b = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
    if (a <= 0 || b <= 0 || a > 16384 || b > 16384) return false;
    *w = a;
    *h = b;
    return true;
}

// The whole text must be a base-10 number in 1..10,000,000; "12abc" stops at 'a' and fails, and
// "0" fails. The upper bound equals the frame limit Run uses for clips.
bool ParseInt(const std::string& text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > 10000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// !(v > 0) also rejects NaN, because every comparison with NaN is false; isfinite rejects "inf".
bool ParsePositive(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Like ParsePositive, but 0 is allowed and values above 1e7 seconds are refused.
bool ParseSeconds(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= 0) || !std::isfinite(v) || v > 1e7) return false;
    *out = v;
    return true;
}

// Returns the extension with its dot, lowercased: "Clip.MOV" gives ".mov" and a name without a dot
// gives "". The unsigned char cast keeps tolower defined for bytes above 127.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool EndsWithPng(const std::string& path) { return LowerExtension(path) == ".png"; }

// These extensions make Run treat INPUT as a still image rather than a clip.
bool IsImageFileName(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga";
}

// This list decides both whether --out encodes a clip and whether --codec is accepted.
bool IsClipName(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == ".mov" || ext == ".mp4" || ext == ".webm" || ext == ".mkv";
}

// Returns kOk or the exit code, with the message already printed.
int ParseArgs(int argc, char** argv, Options* o) {
    // Arguments that are not options: the first is the plug-in and the optional second is the
    // input.
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        // Only "--name=value" is split, and at the first '=', so "--set=A=B" yields the value
        // "A=B". Short options are never split.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        // Takes the inline value if there is one; otherwise it consumes the next argument and
        // advances i, so that value is not also read as a positional. It fails only when no
        // argument follows.
        auto needValue = [&](std::string* into) -> bool {
            if (hasInlineValue) {
                *into = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        // Refuses an inline value, so "--progress=1" is an error instead of being quietly ignored.
        auto flag = [&](bool* into) -> bool {
            *into = true;
            return !hasInlineValue;
        };
        std::string v;
        // Only recorded here: the remaining options are still parsed, but the positional checks
        // below are skipped, so "--help" works without a plug-in.
        if (arg == "--help" || arg == "-h") {
            o->help = true;
        } else if (arg == "--size") {
            if (!needValue(&v) || !ParseSize(v, &o->width, &o->height))
                return Fail(kUsage, "--size expects WxH with positive numbers, e.g. --size 640x360");
        } else if (arg == "--hw") {
            if (!needValue(&v) || !ParseSize(v, &o->hwWidth, &o->hwHeight))
                return Fail(kUsage, "--hw expects WxH with positive numbers, e.g. --hw 1024x512");
        } else if (arg == "--frames") {
            // ParseInt writes frames only on success, so a rejected value never replaces the
            // default.
            if (!needValue(&v) || !ParseInt(v, &o->frames)) return Fail(kUsage, "--frames expects a number >= 1");
            o->framesGiven = true;
        } else if (arg == "--fps") {
            // Besides being positive, the rate is capped at 1000 frames per second.
            if (!needValue(&v) || !ParsePositive(v, &o->fps) || o->fps > 1000)
                return Fail(kUsage, "--fps expects a number > 0 (at most 1000)");
            o->fpsGiven = true;
        } else if (arg == "--start") {
            if (!needValue(&v) || !ParseSeconds(v, &o->start)) return Fail(kUsage, "--start expects seconds >= 0");
        } else if (arg == "--duration") {
            // ParseSeconds accepts 0, but a duration of 0 already means "not given" in Options, so
            // it is refused here.
            if (!needValue(&v) || !ParseSeconds(v, &o->duration) || !(o->duration > 0))
                return Fail(kUsage, "--duration expects seconds > 0");
        } else if (arg == "--codec") {
            // Only emptiness is checked here; the codec name and its need for a clip --out are
            // checked after the loop, since --out may come later on the command line.
            if (!needValue(&o->codec) || o->codec.empty())
                return Fail(kUsage, "--codec expects hap, hap_alpha, hap_q, prores4444, png, h264 or vp9");
        } else if (arg == "--time-unit") {
            if (!needValue(&v) || (v != "s" && v != "ms")) return Fail(kUsage, "--time-unit expects s or ms");
            o->timeInMilliseconds = v == "ms";
        } else if (arg == "--set") {
            if (!needValue(&v)) return Fail(kUsage, "--set expects Name=Value");
            // eq == 0 rejects an empty name such as "=5"; an empty value, as in "Name=", is kept.
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return Fail(kUsage, "--set expects Name=Value, got '" + v + "'");
            o->sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--out") {
            if (!needValue(&o->out) || o->out.empty())
                return Fail(kUsage, "--out expects a folder, a .png file or a .mov/.mp4/.webm/.mkv clip");
        } else if (arg == "--sheet") {
            if (!needValue(&o->sheet) || !EndsWithPng(o->sheet)) return Fail(kUsage, "--sheet expects a .png file");
        } else if (arg == "--no-time") {
            // A throwaway target, because flag needs a bool to set while this option clears
            // sendTime instead.
            bool noTime = false;
            if (!flag(&noTime)) return Fail(kUsage, "--no-time takes no value");
            o->sendTime = false;
        } else if (arg == "--list-params") {
            if (!flag(&o->listParams)) return Fail(kUsage, "--list-params takes no value");
        } else if (arg == "--check-state") {
            if (!flag(&o->checkState)) return Fail(kUsage, "--check-state takes no value");
        } else if (arg == "--progress") {
            if (!flag(&o->progress)) return Fail(kUsage, "--progress takes no value");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail(kUsage, "unknown option '" + arg + "' (see --help)");
        } else {
            positional.push_back(arg);
        }
    }
    if (o->help) return kOk;
    if (positional.empty()) return Fail(kUsage, "no plug-in given (usage: ffgl-render PLUGIN.so [INPUT] [options])");
    // Any positional beyond the plug-in and the input is refused.
    if (positional.size() > 2) return Fail(kUsage, "unexpected argument '" + positional[2] + "'");
    o->plugin = positional[0];
    if (positional.size() == 2) o->input = positional[1];
    // Checked after the loop so the result does not depend on whether --codec or --out came first.
    if (!o->codec.empty()) {
        if (!IsClipName(o->out)) return Fail(kUsage, "--codec needs --out FILE.mov, .mp4, .webm or .mkv");
        static const char* const codecs[] = {"hap", "hap_alpha", "hap_q", "prores4444", "png", "h264", "vp9"};
        if (std::find(std::begin(codecs), std::end(codecs), o->codec) == std::end(codecs))
            return Fail(kUsage,
                        "unknown codec '" + o->codec + "' (codecs: hap, hap_alpha, hap_q, prores4444, png, h264, vp9)");
    }
    return kOk;
}

// %g gives a short form: 0.5 prints "0.5", 1 prints "1" and 0.00001 prints "1e-05".
std::string FormatFloat(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Prints a summary line, then a table whose first row is the header; every row is collected first
// so that each column can be padded to its widest cell.
void ListParams(const PluginInfo& info, const std::vector<ParamInfo>& params) {
    std::printf("%s (%s), FFGL %u.%u effect, %zu parameter%s\n", info.name.c_str(), info.id.c_str(), info.apiMajor,
                info.apiMinor, params.size(), params.size() == 1 ? "" : "s");
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"index", "name", "display name", "type", "default", "range / options", "group", "extensions"});
    for (const ParamInfo& p : params) {
        // Text defaults are quoted, so an empty default shows as "" instead of a blank cell.
        std::string def = p.isText ? "\"" + p.defaultText + "\"" : FormatFloat(p.defaultValue);
        std::string range = "-";
        if (p.type == FF_TYPE_OPTION) {
            range.clear();
            for (size_t e = 0; e < p.elementNames.size(); ++e) {
                range += (e ? "|" : "") + p.elementNames[e];
                // A missing element value counts as 0, and only values that differ from their
                // index are printed: elements a, b, c with values 0, 1, 5 print "a|b|c=5".
                const float value = e < p.elementValues.size() ? p.elementValues[e] : 0.0f;
                if (value != static_cast<float>(e)) range += "=" + FormatFloat(value);
            }
            // Name the default option too: its label reads better than a value.
            for (size_t e = 0; e < p.elementValues.size() && e < p.elementNames.size(); ++e)
                if (p.elementValues[e] == p.defaultValue) def += " (" + p.elementNames[e] + ")";
        } else if (p.hasRange) {
            range = FormatFloat(p.rangeMin) + " .. " + FormatFloat(p.rangeMax);
        }
        std::string extensions;
        for (size_t e = 0; e < p.fileExtensions.size(); ++e) extensions += (e ? "," : "") + p.fileExtensions[e];
        rows.push_back({std::to_string(p.index), p.name, p.displayName.empty() ? "-" : p.displayName,
                        ParamTypeName(p.type), def, range.empty() ? "-" : range, p.group.empty() ? "-" : p.group,
                        extensions.empty() ? "-" : extensions});
    }
    // The first pass measures each column, including the header; the second pads every cell except
    // the last by its column width plus two spaces, so lines carry no trailing blanks.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

// "[#####.....] 12/48 frames  23.5 fps  0:02 left"; total 0 means unknown.
// The rate and the time left are shown once a frame has taken measurable time.
class Progress {
public:
    // The clock starts at construction, so the rate counts all time from then on, including setup
    // before the first frame.
    explicit Progress(bool on) : on_(on), begin_(std::chrono::steady_clock::now()) {}
    void Show(int done, int total) {
        if (!on_) return;
        const int width = 30;
        // Integer division rounds the bar down: 12 of 48 frames gives 12 * 30 / 48 = 7 filled
        // cells.
        const int filled = total > 0 ? std::min(width, done * width / total) : 0;
        std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                           std::string(static_cast<size_t>(width - filled), '.') + "] " + std::to_string(done);
        if (total > 0) line += "/" + std::to_string(total);
        line += " frames";
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
        if (done > 0 && elapsed > 0) {
            // Frames per wall-clock second. With 36 frames left at 23.5 fps, 36 / 23.5 = 1.53
            // rounds to 2 seconds, shown as "0:02 left".
            const double rate = done / elapsed;
            char buf[64];
            std::snprintf(buf, sizeof buf, "  %.1f fps", rate);
            line += buf;
            if (total > done) {
                const long left = std::lround((total - done) / rate);
                std::snprintf(buf, sizeof buf, "  %ld:%02ld left", left / 60, left % 60);
                line += buf;
            }
        }
        // Pad over what a longer previous line left behind.
        const size_t shown = line.size();
        // The line starts with '\r' and rewrites the same terminal line in place.
        if (shown < lastLength_) line += std::string(lastLength_ - shown, ' ');
        // Stores the length before padding, which is what the next call must cover.
        lastLength_ = shown;
        std::fprintf(stderr, "%s", line.c_str());
        std::fflush(stderr);
        // Marks that the cursor sits at the end of a bar line, so End knows a newline is owed.
        pending_ = true;
    }
    // Ends the bar's line, so that messages start on a line of their own.
    void End() {
        // Ending twice, or ending a bar that never showed, prints nothing.
        if (on_ && pending_) std::fprintf(stderr, "\n");
        pending_ = false;
    }

private:
    bool on_;
    std::chrono::steady_clock::time_point begin_;
    size_t lastLength_ = 0;
    bool pending_ = false;
};

// Frames for the contact sheet: up to 12, spread evenly, first and last included.
std::set<int> SheetFrames(int frames) {
    // For 48 frames, count is 12 and pick j is round(j * 47 / 11): 0, 4, 9, ... 47. For 5 frames
    // every frame is picked, and 1 frame gives {0}. Zero frames give an empty set, which Run
    // avoids by passing at least 1.
    std::set<int> picks;
    const int count = std::min(frames, 12);
    for (int j = 0; j < count; ++j)
        picks.insert(count == 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(j) * (frames - 1) / (count - 1))));
    return picks;
}

// Prints the state problems collected since the last call.
void PrintNewProblems(const EffectSession& session, size_t* printed) {
    // *printed is the index of the next unprinted problem; the session keeps the whole list, so
    // the caller carries this index across calls.
    const auto& problems = session.StateProblems();
    for (; *printed < problems.size(); ++*printed) std::fprintf(stderr, "ffgl-render: %s\n", problems[*printed].c_str());
}

// A frame rate as a fraction: 30 -> 30/1, 29.97 -> 2997/100.
void RateFraction(double fps, int* num, int* den) {
    // Works in thousandths and drops common factors of ten: 30 gives 30000/1000, reduced to 30/1;
    // 23.976 stays 23976/1000. Precision beyond thousandths is lost in the rounding.
    long n = std::lround(fps * 1000), d = 1000;
    while (n % 10 == 0 && d % 10 == 0 && d > 1) {
        n /= 10;
        d /= 10;
    }
    *num = static_cast<int>(n);
    *den = static_cast<int>(d);
}

int Run(const Options& o) {
    // Check the input before loading anything, so a typo costs nothing.
    namespace fs = std::filesystem;
    std::error_code ec;
    // Anything that is not a scene, not an existing folder, not an image file name and not ending
    // in '/' counts as a clip. The trailing '/' keeps a missing folder out of the clip path so
    // InputSource can report it, and the error_code keeps is_directory from throwing.
    const bool inputIsClip = o.input.rfind("scene:", 0) != 0 && !fs::is_directory(o.input, ec) &&
                             !IsImageFileName(o.input) && o.input.back() != '/';
    const bool outIsClip = IsClipName(o.out);
    // Fails before any plug-in or GL work when the build has no video support.
    if ((inputIsClip || outIsClip) && !kHaveVideo)
        return Fail(kFailure, std::string("video ") + (inputIsClip ? "input" : "output") +
                                  " needs ffgl-render built with FFmpeg (Debian: libavformat-dev libavcodec-dev "
                                  "libswscale-dev libavutil-dev, then configure again)");
    InputSource input;
    std::string error;
#ifdef ZUB_HAVE_VIDEO
    VideoReader clip;
    // With --list-params no input is opened at all; a clip is opened and sought here, before the
    // plug-in is loaded.
    if (!o.listParams && inputIsClip) {
        if (!clip.Open(o.input, &error)) return Fail(kFailure, error);
        if (o.start > 0 && !clip.SeekTo(o.start, &error)) return Fail(kFailure, error);
    }
#endif
    if (!o.listParams && !inputIsClip && !input.Open(o.input, &error)) return Fail(kFailure, error);

    HeadlessGL gl;          // declared first: the session deinstantiates with it current
    EffectSession session;
    session.SetCheckState(o.checkState);
    size_t printed = 0;
    // The plug-in is loaded before any GL context exists, which is what lets --list-params run
    // without GL.
    if (!session.Open(o.plugin, &error)) return Fail(kFailure, error);
    // Returns before gl.Create, so listing parameters never needs a context.
    if (o.listParams) {
        ListParams(session.Info(), session.Params());
        session.Close();
        return kOk;
    }

    int inputW = 0, inputH = 0;
#ifdef ZUB_HAVE_VIDEO
    if (inputIsClip) {
        inputW = clip.Width();
        inputH = clip.Height();
    }
#endif
    if (!inputIsClip) {
        // A scene has no size of its own, so it reports 0 and is generated at the output size.
        inputW = input.IsScene() ? 0 : input.Width();
        inputH = input.IsScene() ? 0 : input.Height();
    }
    // ParseSize never yields 0, so width 0 means --size was absent: a 1920x1080 image gives
    // 1920x1080 output, and a scene gives 640x360, which then also becomes the input size below.
    int width = o.width, height = o.height;
    if (width == 0) {
        width = inputW > 0 ? inputW : 640;
        height = inputW > 0 ? inputH : 360;
    }
    if (inputW == 0) {
        inputW = width;
        inputH = height;
    }
    auto hwTooSmall = [&](int w, int h) {
        return Fail(kUsage, "--hw " + std::to_string(o.hwWidth) + "x" + std::to_string(o.hwHeight) +
                                " is smaller than the input " + std::to_string(w) + "x" + std::to_string(h));
    };
    // Checked against the first known input size here; the loop repeats the check per frame, since
    // images in a folder can differ in size.
    if (o.hwWidth > 0 && (o.hwWidth < inputW || o.hwHeight < inputH)) return hwTooSmall(inputW, inputH);

    // Frames and times. A clip runs on its own timestamps unless --fps is
    // given; everything else runs at --fps from --start.
    [[maybe_unused]] const bool clipTimes = inputIsClip && !o.fpsGiven;
    int frameLimit = o.frames;
    // Clips default to the cap, which is effectively unlimited: the loop ends when the clip runs
    // out.
    if (inputIsClip && !o.framesGiven) frameLimit = 10000000;
    if (!inputIsClip && o.duration > 0 && !o.framesGiven)
        frameLimit = std::max(1, static_cast<int>(std::lround(o.duration * o.fps)));
    int expected = inputIsClip ? 0 : frameLimit;  // for the progress bar and the sheet; 0 unknown
    [[maybe_unused]] int rateNum = 0, rateDen = 1, tbNum = 1, tbDen = 1;  // used by clips
    // For non-clip time the time base is the reciprocal of the rate, so 30 fps gives a rate of
    // 30/1 and a time base of 1/30, and the frame index serves directly as the timestamp.
    RateFraction(o.fps, &rateNum, &rateDen);
    tbNum = rateDen;
    tbDen = rateNum;
#ifdef ZUB_HAVE_VIDEO
    if (inputIsClip) {
        // With --fps given the clip is still read frame by frame, but its frames are timed at that
        // rate.
        double clipRate = o.fpsGiven ? o.fps : 0;
        if (clipTimes) {
            rateNum = clip.FrameRateNum();
            rateDen = clip.FrameRateDen();
            tbNum = clip.TimeBaseNum();
            tbDen = clip.TimeBaseDen();
            if (rateNum > 0) clipRate = static_cast<double>(rateNum) / rateDen;
        }
        int64_t estimate = clip.EstimatedFrames();
        if (clipRate > 0 && clip.DurationSeconds() > 0)
            estimate = std::llround((clip.DurationSeconds() - o.start) * clipRate);
        if (clipRate > 0 && o.duration > 0) estimate = std::min<int64_t>(estimate, std::llround(o.duration * clipRate));
        // Kept within 0..10,000,000 and never above the frame limit; it only drives the progress
        // bar and the contact sheet.
        expected = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(estimate, frameLimit), 0, 10000000));
    }
#endif

    // Any --out that is neither a .png file nor a clip name is treated as a folder.
    const bool outIsFolder = !o.out.empty() && !EndsWithPng(o.out) && !outIsClip;
    if (outIsFolder) {
        // create_directories succeeds when the folder already exists; it reports only real
        // failures through ec.
        fs::create_directories(o.out, ec);
        if (ec) return Fail(kFailure, "cannot create folder '" + o.out + "': " + ec.message());
    }
    // From here on a Ctrl-C lets the files be finished (or removed).
    CatchInterruptOnce(OnInterrupt);
#ifdef ZUB_HAVE_VIDEO
    VideoWriter writer;
    if (outIsClip) {
        std::string note;
        const std::string codec = o.codec.empty() ? DefaultVideoCodec(o.out) : o.codec;
        // Opened before the GL context and the plug-in start, so a codec the build cannot provide
        // fails early.
        if (!writer.Open(o.out, codec, width, height, rateNum, rateDen, tbNum, tbDen, &note, &error))
            return Fail(kFailure, error);
        if (!note.empty()) std::fprintf(stderr, "ffgl-render: note: %s\n", note.c_str());
    }
#endif

    // Created only now, after every file check; Start below instantiates the plug-in on this
    // context.
    if (!gl.Create(&error)) return Fail(kFailure, "no OpenGL 4.1 core context: " + error);
    const bool started = session.Start(width, height, &error);
    // Problems are printed before success is checked, so state problems left behind by a failed
    // instantiation are still shown.
    PrintNewProblems(session, &printed);
    if (!started) return Fail(kFailure, error);

    // Applied in command-line order after instantiation, so a later --set of the same name wins; a
    // value the session refuses ends the run with the usage code.
    for (const auto& [name, value] : o.sets) {
        const bool ok = session.SetParam(name, value, &error);
        PrintNewProblems(session, &printed);
        if (!ok) return Fail(kUsage, error);
    }

    // For a clip of unknown length expected is 0, so only frame 0 is picked.
    const std::set<int> sheetPicks = o.sheet.empty() ? std::set<int>() : SheetFrames(std::max(expected, 1));
    std::vector<Image> sheetFrames;
    Image lastFrame;
    // No bar for a single frame; otherwise shown on a terminal or when asked for.
    Progress progress(frameLimit > 1 && (o.progress || StderrIsTerminal()));

    int done = 0;
    [[maybe_unused]] int64_t firstPts = 0;
    std::string brokenInput;  // a clip that broke off: said at the end
    // The flag is read only between frames, so a Ctrl-C never cuts a frame in half.
    for (int f = 0; f < frameLimit && !g_interrupted; ++f) {
        // With --start 1 at 30 fps, frame 15 gets t = 1 + 15 / 30 = 1.5 s; the timestamp defaults
        // to the frame index.
        double t = o.start + f / o.fps;
        [[maybe_unused]] int64_t pts = f;
        Image picture;
#ifdef ZUB_HAVE_VIDEO
        if (inputIsClip) {
            double clipSeconds = 0;
            int64_t clipPts = 0;
            // An error aborts at once; a truncated clip keeps its message for the end and stops
            // like the end of the clip, keeping the frames read so far.
            const VideoReader::Result r = clip.Next(&picture, &clipPts, &clipSeconds, &error);
            if (r == VideoReader::Result::Error) {
                progress.End();
                return Fail(kFailure, error);
            }
            if (r == VideoReader::Result::Truncated) brokenInput = error;
            if (r != VideoReader::Result::Frame) break;
            // The small tolerance makes the end exclusive: start 0 and duration 2 at 25 fps keep
            // the frames at 0 .. 1.96 s, 50 in all.
            if (o.duration > 0 && clipSeconds >= o.start + o.duration - 1e-9) break;
            if (clipTimes) {
                // Timestamps are made relative to the first frame read, so after a seek the output
                // clip still starts at 0.
                if (f == 0) firstPts = clipPts;
                t = clipSeconds;
                pts = clipPts - firstPts;
            }
        }
#endif
        // Images, folders and scenes produce the picture for frame f and time t at the output
        // size.
        if (!inputIsClip && !input.Frame(f, t, width, height, &picture, &error)) {
            progress.End();
            return Fail(kFailure, error);
        }
        if (o.hwWidth > 0 && (o.hwWidth < picture.width || o.hwHeight < picture.height)) {
            progress.End();
            return hwTooSmall(picture.width, picture.height);
        }
        EffectSession::FrameOptions frame;
        frame.sendTime = o.sendTime;
        frame.timeSeconds = t;
        frame.timeInMilliseconds = o.timeInMilliseconds;
        frame.hardwareWidth = o.hwWidth;
        frame.hardwareHeight = o.hwHeight;
        // Only non-clip input knows its final frame in advance; with clip input and a .png --out
        // every frame is read back and kept, since any frame may turn out to be the last.
        const bool lastKnown = !inputIsClip && f + 1 == frameLimit;
        const bool keepLast = !o.out.empty() && EndsWithPng(o.out) && (inputIsClip || lastKnown);
        // Read back only when something uses the pixels, so plain runs skip the copy from the GPU.
        frame.readBack = outIsFolder || outIsClip || sheetPicks.count(f) || keepLast;
        Image output;
        const bool ok = session.RenderFrame(picture, frame, &output, &error);
        PrintNewProblems(session, &printed);
        if (!ok) {
            progress.End();
            return Fail(kFailure, error);
        }
        if (outIsFolder) {
            char name[32];
            // Numbered from 1 with four digits: frame 0 becomes frame_0001.png; beyond 9999 the
            // number just grows wider.
            std::snprintf(name, sizeof name, "frame_%04d.png", f + 1);
            if (!WritePng((fs::path(o.out) / name).string(), output, &error)) {
                progress.End();
                return Fail(kFailure, error);
            }
        }
#ifdef ZUB_HAVE_VIDEO
        if (outIsClip && !writer.Write(output, pts, &error)) {
            progress.End();
            return Fail(kFailure, error);
        }
#endif
        // The sheet frames stay in frame order because f only increases.
        if (sheetPicks.count(f)) sheetFrames.push_back(output);
        if (keepLast) lastFrame = std::move(output);
        ++done;
        // The total never falls below the count done, so a low clip estimate cannot push the bar
        // past full.
        progress.Show(done, std::max(expected, done));
    }
    progress.End();

    // Stop and Close run on every path that leaves the loop normally, before the frame count is
    // looked at, so the plug-in is deinstantiated even when nothing was rendered.
    const bool stopped = session.Stop();
    PrintNewProblems(session, &printed);
    session.Close();
    // A run without frames reports the cause in this order: interruption, a broken clip, then
    // empty input.
    if (done == 0) {
        if (g_interrupted) return Fail(kInterrupted, "interrupted before the first frame; nothing written");
        if (!brokenInput.empty()) return Fail(kFailure, brokenInput);
        return Fail(kFailure, "'" + o.input + "' has no frames" + (o.start > 0 ? " after --start" : ""));
    }
    // Checked only after frames exist, so an empty input gets its own message instead.
    if (!stopped) return Fail(kFailure, "DEINSTANTIATE_GL failed");

#ifdef ZUB_HAVE_VIDEO
    // Finished after the loop, also after Ctrl-C, so the clip holds every frame rendered.
    if (outIsClip && !writer.Finish(&error)) return Fail(kFailure, error);
#endif
    // The kept frame is written only once the run is over, whichever frame was last.
    if (!o.out.empty() && EndsWithPng(o.out) && !WritePng(o.out, lastFrame, &error)) return Fail(kFailure, error);
    if (!o.sheet.empty() && !WritePng(o.sheet, ComposeContactSheet(sheetFrames, 4), &error))
        return Fail(kFailure, error);
    const std::string kept = o.out.empty() ? "" : "; '" + o.out + "' holds those frames";
    // A broken clip is reported ahead of an interruption; both keep the files written.
    if (!brokenInput.empty()) return Fail(kFailure, brokenInput + kept);
    if (g_interrupted)
        return Fail(kInterrupted, "interrupted after " + std::to_string(done) + " frame" + (done == 1 ? "" : "s") + kept);
    // State problems change the status only when nothing else went wrong.
    return session.StateProblems().empty() ? kOk : kStateProblems;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments as UTF-8 everywhere: a Windows command line is read in UTF-16.
    std::vector<std::string> args = hostkit::CommandLineUtf8(argc, argv);
    // The pointers point into the strings held by args, which must outlive them; the final null
    // follows the argv convention.
    std::vector<char*> utf8Argv;
    for (std::string& arg : args) utf8Argv.push_back(&arg[0]);
    utf8Argv.push_back(nullptr);
    Options o;
    // The count comes from args, which may differ from argc once the command line has been
    // converted.
    const int parsed = ParseArgs(static_cast<int>(args.size()), utf8Argv.data(), &o);
    if (parsed != kOk) return parsed;
    if (o.help) {
        // The usage, then the scene list under its heading, then the exit statuses.
        std::printf("%s%s%s", kUsageText, SceneHelpText().c_str(), kExitText);
        if (!kHaveVideo) std::printf("\nThis build is without video: it was built without FFmpeg's libraries.\n");
        return kOk;
    }
    return Run(o);
}
