// RenderCliTest.cpp - build/ffgl-render run as a child process: pictures go
// through a plug-in unchanged, parameters and time arrive, and every failure
// is one "ffgl-render: " line with the documented exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Image.h"
#include "Scenes.h"
#include "TestSupport.h"

namespace {

using hostkit::Image;
using hostkit::RenderScene;
using hostkit::Scene;
using testsupport::RunProcess;
using testsupport::RunResult;

// The executable and both plug-in paths come from preprocessor macros, so the tests run whichever
// binaries the build names; each test starts them as child processes through RunProcess.
const std::string kExe = FFGL_RENDER_EXE;
const std::string kCopy = COPY_EFFECT_SO;
const std::string kParams = PARAM_EFFECT_SO;

// Puts the exit status and both captured streams into a failed assertion's message; stdout is
// printed as captured, so the stderr marker follows it directly when stdout lacks a final newline.
std::string Describe(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Uses EXPECT rather than ASSERT because it returns a value; on a failed load the default Image
// comes back, and the comparison that uses it fails as well.
Image Load(const std::string& path) {
    Image img;
    std::string error;
    EXPECT_TRUE(hostkit::LoadImageFile(path, &img, &error)) << error;
    return img;
}

// A picture with every kind of pixel: opaque, half and fully transparent.
Image TestPicture(int w, int h) {
    // Columns fall into thirds by alpha: for a 40-pixel width, x 0..12 is opaque, 13..25 is 128,
    // and 26..39 alternates 64 on even rows with 0 on odd rows.
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.Pixel(x, y);
            const int a = x < w / 3 ? 255 : (x < 2 * w / 3 ? 128 : (y % 2 ? 0 : 64));
            p[3] = static_cast<uint8_t>(a);
            // Taking each channel modulo a + 1 keeps it at or below alpha, so the picture is valid
            // premultiplied data and fully transparent pixels are all zero.
            p[0] = static_cast<uint8_t>((x * 37 + y * 11) % (a + 1));
            p[1] = static_cast<uint8_t>((x * 5 + y * 53) % (a + 1));
            p[2] = static_cast<uint8_t>((x * 91 + y * 7) % (a + 1));
        }
    return img;
}

TEST(RenderCli, CopyEffectCopiesScenesAndFilesExactlyWithCleanState) {
    testsupport::ScratchDir dir;
    std::string error;
    // The expected picture is the written file read back, so any rounding the PNG round trip adds
    // to half-transparent pixels is not charged to the plug-in.
    ASSERT_TRUE(hostkit::WritePng(dir.File("picture.png"), TestPicture(40, 24), &error)) << error;
    const Image picture = Load(dir.File("picture.png"));
    // Rendered in-process at t = 0 and at the same 64x36 the cases pass with --size, so it is the
    // exact input the tool builds.
    const Image gradient = RenderScene(Scene::Gradient, 64, 36, 0);
    struct Case {
        std::string input;
        std::vector<std::string> extra;
        const Image* expected;
    };
    // The --hw cases use a host texture larger than the picture (128x64 for 64x36, 41x64 for
    // 40x24), so the copy must read only the picture's region.
    const Case cases[] = {
        {"scene:gradient", {"--size", "64x36"}, &gradient},
        {"scene:gradient", {"--size", "64x36", "--hw", "128x64"}, &gradient},
        {dir.File("picture.png"), {}, &picture},
        {dir.File("picture.png"), {"--hw", "41x64"}, &picture},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kCopy, c.input, "--check-state", "--out", dir.File("out.png")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Only extras longer than two entries add their last value to the trace, which tells the
        // two gradient cases apart by their --hw size.
        SCOPED_TRACE(c.input + (c.extra.size() > 2 ? " " + c.extra.back() : ""));
        // Removes the previous case's output so a stale file cannot pass the comparison when a run
        // writes nothing.
        std::filesystem::remove(dir.File("out.png"));
        const RunResult r = RunProcess(kExe, args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "") << "--check-state found nothing to report";
        // A tolerance of 1 allows one level of rounding per channel.
        EXPECT_LE(testsupport::MaxDifference(Load(dir.File("out.png")), *c.expected), 1);
    }
}

TEST(RenderCli, FolderFramesCycleInNameOrderAndSheetCollectsThem) {
    testsupport::ScratchDir dir;
    const std::string frames = dir.File("frames");
    std::filesystem::create_directories(frames);
    std::string error;
    // Written in reverse order so the listing order cannot pass for name order.
    ASSERT_TRUE(hostkit::WritePng(frames + "/b.png", RenderScene(Scene::Grey, 32, 16, 0), &error)) << error;
    ASSERT_TRUE(hostkit::WritePng(frames + "/a.png", RenderScene(Scene::Gradient, 32, 16, 0), &error)) << error;
    // A file that is not a picture sits in the folder; the run must still succeed, so only
    // pictures are taken as frames.
    std::ofstream(frames + "/notes.txt") << "not a picture";
    // Three frames from two pictures: the sequence cycles a, b, a, written as frame_0001 to
    // frame_0003.
    const RunResult r = RunProcess(kExe, {kCopy, frames, "--frames", "3", "--out", dir.File("out"), "--sheet",
                                   dir.File("sheet.png")});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_LE(testsupport::MaxDifference(Load(dir.File("out/frame_0001.png")), Load(frames + "/a.png")), 1);
    EXPECT_LE(testsupport::MaxDifference(Load(dir.File("out/frame_0002.png")), Load(frames + "/b.png")), 1);
    EXPECT_LE(testsupport::MaxDifference(Load(dir.File("out/frame_0003.png")), Load(frames + "/a.png")), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/frame_0004.png")));
    const Image sheet = Load(dir.File("sheet.png"));
    // Three tiles with a 2-pixel gutter before, between and after them: 3 * 8 + 4 * 2 = 32 wide,
    // and 4 + 2 * 2 = 8 tall.
    EXPECT_EQ(sheet.width, 3 * 8 + 4 * 2) << "three 8x4 tiles in one row";
    EXPECT_EQ(sheet.height, 4 + 2 * 2);
}

TEST(RenderCli, ParametersAndTimeReachThePlugin) {
    testsupport::ScratchDir dir;
    const std::string out = dir.File("out.png");
    // The fixture paints (Level/10, Channel/2, len(Caption)/10) on the left
    // and (time, bar phase, time received) on the right.
    struct Case {
        std::string what;
        std::vector<std::string> extra;
        std::vector<int> left, right;
    };
    // Defaults give Level 5 -> 0.5, Channel 1 -> 0.5 and five-letter "hello" -> 0.5, each about
    // 128. The second case sets 8 -> 204, Blue (index 2) -> 255 and six letters -> 153, using a
    // display name, a lower-case option label and the --set=... form. Channel=0 with Level=2.5
    // gives 0 and 0.25 -> 64.
    const Case cases[] = {
        {"defaults", {}, {128, 128, 128}, {0, 0, 255}},
        {"set by name, label and display name",
         {"--set", "Light Level=8", "--set", "Channel=blue", "--set=Caption=abcdef", "--frames", "3", "--fps", "4"},
         {204, 255, 153},
         {128, 64, 255}},  // last frame: t = 2/4 s, bar phase fract(0.5 * 120 / 240) = 0.25
        {"option by index", {"--set", "Channel=0", "--set", "Level=2.5"}, {64, 0, 128}, {0, 0, 255}},
        {"no time", {"--no-time", "--frames", "2"}, {128, 128, 128}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With --check-state on, stderr must hold only the plug-in's own log line, so the
        // parameter settings provoke no GL-state reports.
        std::vector<std::string> args = {kParams, "scene:grey", "--size", "16x8", "--out", out, "--check-state"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunProcess(kExe, args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "[plugin log] param fixture initialised\n");
        const Image img = Load(out);
        for (size_t ch = 0; ch < 3; ++ch) {
            // Pixels (3, 4) and (12, 4) lie in the left and right halves of the 16x8 output.
            EXPECT_NEAR(img.Pixel(3, 4)[ch], c.left[ch], 1) << "left, channel " << ch;
            EXPECT_NEAR(img.Pixel(12, 4)[ch], c.right[ch], 1) << "right, channel " << ch;
        }
    }
}

TEST(RenderCli, ListParamsNeedsNoGL) {
    // Pointing glvnd at no EGL vendor takes GL away; listing must still work.
    const std::vector<std::pair<std::string, std::string>> noGL = {
        {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json"}};
    // The listing comes from the plug-in's parameter table without a GL context.
    const RunResult list = RunProcess(kExe, {kParams, "--list-params"}, noGL);
    ASSERT_EQ(list.exitCode, 0) << Describe(list);
    const std::string& o = list.out;
    EXPECT_NE(o.find("Param Fixture (PRM1), FFGL 2.1 effect, 4 parameters"), std::string::npos) << o;
    // Each row is matched as an exact substring, column spacing included.
    for (const char* row : {"index  name     display name  type    default    range / options  group  extensions\n",
                            "0      Level    Light Level   range   5          0 .. 10          Look   -\n",
                            "1      Channel  -             option  1 (Green)  Red|Green|Blue   Look   -\n",
                            "2      Caption  -             text    \"hello\"    -                Text   -\n",
                            "3      Picture  -             file    \"\"         -                Text   png,jpg\n"})
        EXPECT_NE(o.find(row), std::string::npos) << "missing row: " << row << "\n" << o;

    // The same environment makes rendering fail with exit 1, showing the variable truly removed GL
    // and the listing's success proves something.
    const RunResult render = RunProcess(kExe, {kParams, "scene:grey", "--size", "8x8"}, noGL);
    EXPECT_EQ(render.exitCode, 1) << "the switch really removes GL";
    EXPECT_NE(render.err.find("ffgl-render: no OpenGL 4.1 core context"), std::string::npos) << Describe(render);
}

TEST(RenderCli, CheckStateReportsEveryOffendingCallAndExits3) {
    testsupport::ScratchDir dir;
    const RunResult r = RunProcess(kExe, {kParams, "scene:grey", "--size", "8x8", "--frames", "2", "--check-state", "--out",
                                   dir.File("out.png")},
                            {{"FIXTURE_LEAK", "blend"}});
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    // Exit status 3 and one report per frame, frames numbered from 1.
    EXPECT_EQ(r.HostLines(), (std::vector<std::string>{
                                 "ffgl-render: GL state after PROCESS_OPENGL (frame 1): blending is enabled",
                                 "ffgl-render: GL state after PROCESS_OPENGL (frame 2): blending is enabled"}));
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.png"))) << "the output is still written";
    // The same leak goes unreported and exits 0 when the check is off.
    const RunResult unchecked = RunProcess(kExe, {kParams, "scene:grey", "--size", "8x8"}, {{"FIXTURE_LEAK", "blend"}});
    EXPECT_EQ(unchecked.exitCode, 0) << "without --check-state nobody looks";
}

TEST(RenderCli, FailuresAreOneLineWithTheirExitStatus) {
    testsupport::ScratchDir dir;
    std::ofstream(dir.File("text.png")) << "not a picture";
    std::string error;
    ASSERT_TRUE(hostkit::WritePng(dir.File("small.png"), RenderScene(Scene::Grey, 20, 10, 0), &error)) << error;
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int exitCode;
        std::string line;  // the start of the one "ffgl-render: " line
    };
    // Shared scene arguments so the parameter cases reach parameter checking.
    const std::string grey[] = {"scene:grey", "--size", "8x8"};
    // Exit 1 marks load and runtime failures, exit 2 usage and value errors; the dlerror text
    // after "cannot load ...: " is not compared.
    const Case cases[] = {
        {{"/nonexistent/Effect.so"}, {}, 1, "ffgl-render: cannot load '/nonexistent/Effect.so': "},
        {{NO_PLUGMAIN_SO}, {}, 1, std::string("ffgl-render: '") + NO_PLUGMAIN_SO + "' does not export plugMain"},
        {{kCopy, dir.File("missing.png")}, {}, 1, "ffgl-render: cannot read image '" + dir.File("missing.png") + "'"},
        {{kCopy, dir.File("text.png")}, {}, 1, "ffgl-render: cannot read image '" + dir.File("text.png") + "'"},
        {{kCopy, dir.File("empty_folder_does_not_exist/")}, {}, 1, "ffgl-render: cannot read image"},
        {{kCopy, "scene:fire"}, {}, 1, "ffgl-render: unknown scene 'fire' (scenes: figure, grey, square, gradient)"},
        {{kParams, grey[0], grey[1], grey[2], "--set", "Levl=3"}, {}, 2,
         "ffgl-render: no parameter named 'Levl' (did you mean 'Level', 'Channel', 'Caption'?)"},
        {{kParams, grey[0], grey[1], grey[2], "--set", "Level=abc"}, {}, 2,
         "ffgl-render: bad value 'abc' for parameter 'Level' (a number from 0 to 10)"},
        {{kParams, grey[0], grey[1], grey[2], "--set", "Level=11"}, {}, 2,
         "ffgl-render: bad value '11' for parameter 'Level' (a number from 0 to 10)"},
        {{kParams, grey[0], grey[1], grey[2], "--set", "Channel=Purple"}, {}, 2,
         "ffgl-render: bad value 'Purple' for parameter 'Channel' (one of 'Red', 'Green', 'Blue' or an element index)"},
        {{kParams, grey[0], "--set", "Level"}, {}, 2, "ffgl-render: --set expects Name=Value, got 'Level'"},
        {{kCopy, "--size", "0x5"}, {}, 2, "ffgl-render: --size expects WxH"},
        {{kCopy, "--size", "64"}, {}, 2, "ffgl-render: --size expects WxH"},
        {{kCopy, "--frames", "0"}, {}, 2, "ffgl-render: --frames expects a number >= 1"},
        {{kCopy, "--fps", "-3"}, {}, 2, "ffgl-render: --fps expects a number > 0"},
        {{kCopy, "--frames"}, {}, 2, "ffgl-render: --frames expects a number >= 1"},
        {{kCopy, "--sheet", "sheet.jpg"}, {}, 2, "ffgl-render: --sheet expects a .png file"},
        {{kCopy, "--fast"}, {}, 2, "ffgl-render: unknown option '--fast' (see --help)"},
        {{}, {}, 2, "ffgl-render: no plug-in given"},
        {{kCopy, "a", "b"}, {}, 2, "ffgl-render: unexpected argument 'b'"},
        {{kCopy, dir.File("small.png"), "--hw", "20x9"}, {}, 2,
         "ffgl-render: --hw 20x9 is smaller than the input 20x10"},
        {{kParams, grey[0], grey[1], grey[2]}, {{"FIXTURE_TYPE", "1"}}, 1,
         "ffgl-render: '" + kParams + "' is not an FFGL 2 effect (type 1 = source, API 2.1)"},
        {{kParams, grey[0], grey[1], grey[2]}, {{"FIXTURE_FAIL", "init"}}, 1,
         "ffgl-render: '" + kParams + "': INITIALISE_V2 failed"},
        {{kParams, grey[0], grey[1], grey[2]}, {{"FIXTURE_FAIL", "instantiate"}}, 1,
         "ffgl-render: the plug-in refused to instantiate (INSTANTIATE_GL failed)"},
        {{kParams, grey[0], grey[1], grey[2], "--frames", "3"}, {{"FIXTURE_FAIL", "process"}}, 1,
         "ffgl-render: PROCESS_OPENGL failed at frame 2"},
    };
    for (const Case& c : cases) {
        std::string joined;
        // The joined arguments label the trace; an empty argument list gives an empty label.
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult r = RunProcess(kExe, c.args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        const std::vector<std::string> lines = r.HostLines();
        // Every failure must produce exactly one host line, whatever else the child prints.
        ASSERT_EQ(lines.size(), 1u) << Describe(r);
        // rfind with start position 0 can only match at index 0, so this is a starts-with test and
        // the line may continue past the expected text.
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << "got: " << lines[0] << "\nwant: " << c.line;
    }
}

TEST(RenderCli, HelpAndProgress) {
    const RunResult help = RunProcess(kExe, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ffgl-render PLUGIN.so [INPUT] [options]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("scene:square"), std::string::npos);
    // The same motion the Square scene test checks: left edge at 0.1 * width + 0.2 * width per
    // second.
    EXPECT_NE(help.out.find("0.1*width + 0.2*width/s * t"), std::string::npos) << "the square's motion is documented";

    const RunResult quiet = RunProcess(kExe, {kCopy, "scene:square", "--size", "16x8", "--frames", "3"});
    EXPECT_EQ(quiet.exitCode, 0);
    // The child's stderr is captured rather than a terminal, so no bar is drawn by default.
    EXPECT_EQ(quiet.err, "") << "no progress bar when stderr is not a terminal";
    // --progress forces the bar even though stderr is captured.
    const RunResult bar = RunProcess(kExe, {kCopy, "scene:square", "--size", "16x8", "--frames", "3", "--progress"});
    EXPECT_EQ(bar.exitCode, 0);
    EXPECT_NE(bar.err.find("] 3/3 frames"), std::string::npos) << bar.err;
    EXPECT_EQ(bar.err.back(), '\n') << "the bar's line is ended";
}

}  // namespace
