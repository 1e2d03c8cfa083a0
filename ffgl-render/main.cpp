// main.cpp - ffgl-render: a command-line FFGL 2.x host.
//
// Loads one effect plug-in, feeds it pictures (an image, a folder of images
// or a synthetic scene) frame by frame on a headless OpenGL 4.1 core context
// and writes what it draws as PNG files. It calls the plug-in in the order a
// real host does and can check the GL state the plug-in leaves behind after
// every call. Run with --help for the options.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "EffectSession.h"
#include "HeadlessGL.h"
#include "Image.h"
#include "InputSource.h"
#include "Scenes.h"

namespace {

using namespace hostkit;

enum ExitCode { kOk = 0, kFailure = 1, kUsage = 2, kStateProblems = 3 };

const char* const kUsageText =
    "usage: ffgl-render PLUGIN.so [INPUT] [options]\n"
    "\n"
    "Runs an FFGL 2.x effect plug-in on a headless OpenGL 4.1 core context.\n"
    "INPUT is an image file (PNG/JPEG), a folder of images (sorted by name;\n"
    "frame i uses image i mod count) or scene:NAME (default scene:figure).\n"
    "\n"
    "options:\n"
    "  --size WxH         output size (default: the input image's size, 640x360 for scenes)\n"
    "  --frames N         number of frames (default 1)\n"
    "  --fps F            frame rate (default 30); frame i gets SET_TIME t = i / F seconds\n"
    "                     and SET_BEATINFO bpm 120, bar phase fract(t * 120 / 60 / 4)\n"
    "  --time-unit s|ms   unit of the SET_TIME value (default s); ms sends t * 1000, as\n"
    "                     some hosts do\n"
    "  --no-time          never send SET_TIME or SET_BEATINFO\n"
    "  --set Name=Value   set a parameter (by name or display name) after instantiation;\n"
    "                     numbers for numeric parameters, an element label or index for\n"
    "                     options, the text for text and file parameters; repeatable\n"
    "  --hw WxH           allocate the input texture at this larger hardware size, the\n"
    "                     picture in its bottom-left corner (exercises maxUV)\n"
    "  --out DIR          write DIR/frame_0001.png, DIR/frame_0002.png, ...\n"
    "  --out FILE.png     write the last frame\n"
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
    "parameter values, 3 GL state problems found by --check-state.\n";

struct Options {
    std::string plugin;
    std::string input = "scene:figure";
    int width = 0, height = 0;
    int frames = 1;
    double fps = 30;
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

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "ffgl-render: %s\n", message.c_str());
    return code;
}

bool ParseSize(const std::string& text, int* w, int* h) {
    int a = 0, b = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
    if (a <= 0 || b <= 0 || a > 16384 || b > 16384) return false;
    *w = a;
    *h = b;
    return true;
}

bool ParseInt(const std::string& text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > 10000000) return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParsePositive(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool EndsWithPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png";
}

// Returns kOk or the exit code, with the message already printed.
int ParseArgs(int argc, char** argv, Options* o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        auto needValue = [&](std::string* into) -> bool {
            if (hasInlineValue) {
                *into = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        auto flag = [&](bool* into) -> bool {
            *into = true;
            return !hasInlineValue;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            o->help = true;
        } else if (arg == "--size") {
            if (!needValue(&v) || !ParseSize(v, &o->width, &o->height))
                return Fail(kUsage, "--size expects WxH with positive numbers, e.g. --size 640x360");
        } else if (arg == "--hw") {
            if (!needValue(&v) || !ParseSize(v, &o->hwWidth, &o->hwHeight))
                return Fail(kUsage, "--hw expects WxH with positive numbers, e.g. --hw 1024x512");
        } else if (arg == "--frames") {
            if (!needValue(&v) || !ParseInt(v, &o->frames)) return Fail(kUsage, "--frames expects a number >= 1");
        } else if (arg == "--fps") {
            if (!needValue(&v) || !ParsePositive(v, &o->fps)) return Fail(kUsage, "--fps expects a number > 0");
        } else if (arg == "--time-unit") {
            if (!needValue(&v) || (v != "s" && v != "ms")) return Fail(kUsage, "--time-unit expects s or ms");
            o->timeInMilliseconds = v == "ms";
        } else if (arg == "--set") {
            if (!needValue(&v)) return Fail(kUsage, "--set expects Name=Value");
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return Fail(kUsage, "--set expects Name=Value, got '" + v + "'");
            o->sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--out") {
            if (!needValue(&o->out) || o->out.empty()) return Fail(kUsage, "--out expects a folder or a .png file");
        } else if (arg == "--sheet") {
            if (!needValue(&o->sheet) || !EndsWithPng(o->sheet)) return Fail(kUsage, "--sheet expects a .png file");
        } else if (arg == "--no-time") {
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
    if (positional.size() > 2) return Fail(kUsage, "unexpected argument '" + positional[2] + "'");
    o->plugin = positional[0];
    if (positional.size() == 2) o->input = positional[1];
    return kOk;
}

std::string FormatFloat(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void ListParams(const PluginInfo& info, const std::vector<ParamInfo>& params) {
    std::printf("%s (%s), FFGL %u.%u effect, %zu parameter%s\n", info.name.c_str(), info.id.c_str(), info.apiMajor,
                info.apiMinor, params.size(), params.size() == 1 ? "" : "s");
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"index", "name", "display name", "type", "default", "range / options", "group", "extensions"});
    for (const ParamInfo& p : params) {
        std::string def = p.isText ? "\"" + p.defaultText + "\"" : FormatFloat(p.defaultValue);
        std::string range = "-";
        if (p.type == FF_TYPE_OPTION) {
            range.clear();
            for (size_t e = 0; e < p.elementNames.size(); ++e) {
                range += (e ? "|" : "") + p.elementNames[e];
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

void ShowProgress(int done, int total) {
    const int width = 30;
    const int filled = total > 0 ? done * width / total : width;
    std::fprintf(stderr, "\r[%s%s] %d/%d frames", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total);
    if (done == total) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

// Frames for the contact sheet: up to 12, spread evenly, first and last included.
std::set<int> SheetFrames(int frames) {
    std::set<int> picks;
    const int count = std::min(frames, 12);
    for (int j = 0; j < count; ++j)
        picks.insert(count == 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(j) * (frames - 1) / (count - 1))));
    return picks;
}

// Prints the state problems collected since the last call.
void PrintNewProblems(const EffectSession& session, size_t* printed) {
    const auto& problems = session.StateProblems();
    for (; *printed < problems.size(); ++*printed) std::fprintf(stderr, "ffgl-render: %s\n", problems[*printed].c_str());
}

int Run(const Options& o) {
    // Check the input before loading anything, so a typo costs nothing.
    InputSource input;
    std::string error;
    if (!o.listParams && !input.Open(o.input, &error)) return Fail(kFailure, error);

    HeadlessGL gl;          // declared first: the session deinstantiates with it current
    EffectSession session;
    session.SetCheckState(o.checkState);
    size_t printed = 0;
    if (!session.Open(o.plugin, &error)) return Fail(kFailure, error);
    if (o.listParams) {
        ListParams(session.Info(), session.Params());
        session.Close();
        return kOk;
    }

    int width = o.width, height = o.height;
    if (width == 0) {
        width = input.IsScene() ? 640 : input.Width();
        height = input.IsScene() ? 360 : input.Height();
    }
    const int inputW = input.IsScene() ? width : input.Width();
    const int inputH = input.IsScene() ? height : input.Height();
    auto hwTooSmall = [&](int w, int h) {
        return Fail(kUsage, "--hw " + std::to_string(o.hwWidth) + "x" + std::to_string(o.hwHeight) +
                                " is smaller than the input " + std::to_string(w) + "x" + std::to_string(h));
    };
    if (o.hwWidth > 0 && (o.hwWidth < inputW || o.hwHeight < inputH)) return hwTooSmall(inputW, inputH);

    const bool outIsFolder = !o.out.empty() && !EndsWithPng(o.out);
    if (outIsFolder) {
        std::error_code ec;
        std::filesystem::create_directories(o.out, ec);
        if (ec) return Fail(kFailure, "cannot create folder '" + o.out + "': " + ec.message());
    }

    if (!gl.Create(&error)) return Fail(kFailure, "no OpenGL 4.1 core context: " + error);
    const bool started = session.Start(width, height, &error);
    PrintNewProblems(session, &printed);
    if (!started) return Fail(kFailure, error);

    for (const auto& [name, value] : o.sets) {
        const bool ok = session.SetParam(name, value, &error);
        PrintNewProblems(session, &printed);
        if (!ok) return Fail(kUsage, error);
    }

    const std::set<int> sheetPicks = o.sheet.empty() ? std::set<int>() : SheetFrames(o.frames);
    std::vector<Image> sheetFrames;
    Image lastFrame;
    const bool progress = o.frames > 1 && (o.progress || isatty(STDERR_FILENO));
    for (int f = 0; f < o.frames; ++f) {
        const double t = f / o.fps;
        Image picture;
        if (!input.Frame(f, t, width, height, &picture, &error)) return Fail(kFailure, error);
        if (o.hwWidth > 0 && (o.hwWidth < picture.width || o.hwHeight < picture.height))
            return hwTooSmall(picture.width, picture.height);
        EffectSession::FrameOptions frame;
        frame.sendTime = o.sendTime;
        frame.timeSeconds = t;
        frame.timeInMilliseconds = o.timeInMilliseconds;
        frame.hardwareWidth = o.hwWidth;
        frame.hardwareHeight = o.hwHeight;
        const bool isLast = f + 1 == o.frames;
        frame.readBack = outIsFolder || sheetPicks.count(f) || (isLast && !o.out.empty());
        Image output;
        const bool ok = session.RenderFrame(picture, frame, &output, &error);
        PrintNewProblems(session, &printed);
        if (!ok) {
            if (progress) std::fprintf(stderr, "\n");
            return Fail(kFailure, error);
        }
        if (outIsFolder) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%04d.png", f + 1);
            if (!WritePng((std::filesystem::path(o.out) / name).string(), output, &error))
                return Fail(kFailure, error);
        }
        if (sheetPicks.count(f)) sheetFrames.push_back(output);
        if (isLast) lastFrame = std::move(output);
        if (progress) ShowProgress(f + 1, o.frames);
    }

    const bool stopped = session.Stop();
    PrintNewProblems(session, &printed);
    session.Close();
    if (!stopped) return Fail(kFailure, "DEINSTANTIATE_GL failed");

    if (!o.out.empty() && !outIsFolder && !WritePng(o.out, lastFrame, &error)) return Fail(kFailure, error);
    if (!o.sheet.empty() && !WritePng(o.sheet, ComposeContactSheet(sheetFrames, 4), &error))
        return Fail(kFailure, error);
    return session.StateProblems().empty() ? kOk : kStateProblems;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const int parsed = ParseArgs(argc, argv, &o);
    if (parsed != kOk) return parsed;
    if (o.help) {
        std::printf("%s%s%s", kUsageText, SceneHelpText().c_str(), kExitText);
        return kOk;
    }
    return Run(o);
}
