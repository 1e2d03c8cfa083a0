// PassTimesTest.cpp - pass times and the performance log in the frame: the
// timer on its own with the GL spy, the framework's test effect in-process
// with the spy counting its draws, and ffgl-render with FX_PASS_TIMES set.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "Diagnostics.h"
#include "GLSpy.h"
#include "TestPlugin.h"
#include "TestSupport.h"

namespace {

// The eight means of a pass-time line, or an empty list when the line does
// not have the format.
std::vector<double> PassMeans(const std::string& line) {
    // Each of the eight means has exactly three decimals and may be negative (-1.000 when no
    // result came); the trailing newline is part of the format, and regex_match needs the whole
    // line to match.
    static const std::regex format(
        "passes ms: stab (-?[0-9]+\\.[0-9]{3}) fields (-?[0-9]+\\.[0-9]{3}) hist (-?[0-9]+\\.[0-9]{3}) "
        "pre (-?[0-9]+\\.[0-9]{3}) state (-?[0-9]+\\.[0-9]{3}) main (-?[0-9]+\\.[0-9]{3}) "
        "blit (-?[0-9]+\\.[0-9]{3}) debris (-?[0-9]+\\.[0-9]{3})\n");
    std::smatch m;
    if (!std::regex_match(line, m, format)) return {};
    std::vector<double> means;
    // Group 0 is the whole match, so the means are groups 1 to 8.
    for (size_t i = 1; i < m.size(); ++i) means.push_back(std::stod(m[i]));
    return means;
}

// Each piece keeps its '\n' so PassMeans can match it; a final piece without one is kept as is,
// and empty text gives no lines. Example: "a\nb" gives "a\n" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(PassTimes, LineEveryThirtyFramesWithTheGroupsInFrameOrder) {
    glspy::QuerySpy spy(1);
    std::vector<std::string> lines;
    fx::DiagnosticsEnv env;
    env.passTimesOn = true;
    env.writeError = [&lines](const std::string& text) { lines.push_back(text); };
    fx::PassTimeTotals totals;
    fx::PassTimer timer;
    // Per-group GPU milliseconds, in the same order as the eight names in the line.
    const double groupMs[fx::kPassGroups] = {1.0, 2.0, 0.0, 0.0, 0.0, 3.0, 0.5, 0.25};
    for (int frame = 1; frame <= 60; ++frame) {
        for (int g = 0; g < fx::kPassGroups; ++g) {
            timer.GroupStart(static_cast<fx::PassGroup>(g), env);
            // Advancing after each GroupStart makes the gap between one group's timestamp and the
            // next equal groupMs[g] * 1e6 ns, and the last group runs up to FrameEnd.
            spy.AdvanceGpu(static_cast<uint64_t>(groupMs[g] * 1e6));
        }
        timer.FrameEnd(totals, env);
        // Integer division: no line for frames 1 to 29, one at frame 30 and a second at frame 60.
        EXPECT_EQ(lines.size(), static_cast<size_t>(frame / 30)) << "frame " << frame;
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line,
                  "passes ms: stab 1.000 fields 2.000 hist 0.000 pre 0.000 state 0.000 main 3.000 blit 0.500 "
                  "debris 0.250\n");
    for (const std::string& v : spy.Violations()) ADD_FAILURE() << v;
    // Release must delete every generated name, so none stay live.
    timer.Release();
    EXPECT_EQ(spy.LiveNames(), 0);
}

TEST(PassTimes, NoResultsReadsMinusOneAndOffMeansNoGlWork) {
    // Latency -1 means no result ever becomes available. The first 30 frames run with pass times
    // off and must make no lines and no names; the next 30 with them on give one line of -1.000
    // means.
    glspy::QuerySpy spy(-1);
    std::vector<std::string> lines;
    fx::DiagnosticsEnv env;
    env.writeError = [&lines](const std::string& text) { lines.push_back(text); };
    fx::PassTimeTotals totals;
    fx::PassTimer timer;
    for (bool on : {false, true}) {
        env.passTimesOn = on;
        for (int frame = 0; frame < 30; ++frame) {
            for (int g = 0; g < fx::kPassGroups; ++g) timer.GroupStart(static_cast<fx::PassGroup>(g), env);
            timer.FrameEnd(totals, env);
        }
        if (!on) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(spy.LiveNames(), 0);
        }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "passes ms: stab -1.000 fields -1.000 hist -1.000 pre -1.000 state -1.000 main -1.000 blit -1.000 "
              "debris -1.000\n");
    EXPECT_EQ(spy.CountersRecorded(), 4 * (fx::kPassGroups + 1)) << "four frames in flight, the rest untimed";
    for (const std::string& v : spy.Violations()) ADD_FAILURE() << v;
    timer.Release();
}

// The framework's test effect in-process. The spy stands in for the timer
// queries and moves the GPU clock 1 ms per draw, so a group's time is the
// number of draws in it; the performance log runs on a clock of 0.2 s a frame.
class DiagnosticsInFrame : public testplug::GLHostTest {};

// Two cases: Render_Scale 1.0 gives full scale and no blit draw; 3.0 gives 50% and one blit draw,
// 1 ms. The process-wide environment is replaced for the frames and restored afterwards.
TEST_F(DiagnosticsInFrame, GroupsHoldTheirPassesAndTheLogAgreesWithThem) {
    testsupport::ScratchDir dir;
    const std::string folder = dir.Path() + "/";
    struct Case { const char* what; float renderScale; double blitMs; const char* scaleText; } cases[] = {
        {"Full", 1.0f, 0.0, "scale 100%"},
        {"50%", 3.0f, 1.0, "scale  50%"},
    };
    for (const Case& c : cases) {
        FFInstanceID inst = Instantiate();
        ASSERT_NE(inst, nullptr);
        SetFloat(inst, testplug::ParamIndex("Render_Scale"), c.renderScale);

        // Made after Instantiate and before the frames, so every query of the frames goes to this
        // spy; it is destroyed at the end of each case.
        glspy::QuerySpy spy(1, 1000000);
        std::vector<std::string> errorLines;
        double now = 500.0;
        fx::DiagnosticsEnv env;
        env.monotonicSeconds = [&now] { return now; };
        env.perfVariableSet = [] { return true; };
        env.userFolders = [&folder] { return std::vector<std::string>{folder}; };
        // No file is ever found, so the log is switched on through perfVariableSet.
        env.fileExists = [](const std::string&) { return false; };
        env.appendToFile = [](const std::string& path, const std::string& text) {
            std::ofstream(path, std::ios::app) << text;
            return true;
        };
        // A fixed date lets the start of the log line be compared exactly.
        env.localDateText = [] { return std::string("2026-12-14 01:02:03"); };
        env.writeError = [&errorLines](const std::string& text) { errorLines.push_back(text); };
        env.passTimesOn = true;
        const fx::DiagnosticsEnv previous = fx::ReplaceProcessDiagnosticsEnv(env);

        for (int frame = 0; frame < 30; ++frame) {
            now = 500.0 + 0.2 * frame;
            ASSERT_EQ(Process(inst), FF_SUCCESS);
        }
        // Deinstantiate runs while the spy still lives, so its deletes are counted against the
        // spy's live names.
        Deinstantiate(inst);
        EXPECT_EQ(spy.LiveNames(), 0) << c.what << ": Clean deletes every query";
        for (const std::string& v : spy.Violations()) ADD_FAILURE() << c.what << ": " << v;
        fx::ReplaceProcessDiagnosticsEnv(previous);

        // Thirty frames give exactly one pass-time line.
        ASSERT_EQ(errorLines.size(), 1u) << c.what;
        double sum = 0;
        for (const std::string& line : errorLines) {
            const std::vector<double> ms = PassMeans(line);
            ASSERT_EQ(ms.size(), 8u) << line;
            EXPECT_EQ(ms[0], 1.0) << c.what << ": the stabilization pass\n" << line;
            // At least four draws: mask, blurs, smoothing and physics.
            EXPECT_GE(ms[1], 4.0) << c.what << ": mask, blurs, smoothing, physics\n" << line;
            EXPECT_EQ(ms[2], 0.0) << line;
            EXPECT_EQ(ms[3], 0.0) << line;
            EXPECT_EQ(ms[4], 0.0) << line;
            EXPECT_EQ(ms[5], 1.0) << c.what << ": the main pass\n" << line;
            EXPECT_EQ(ms[6], c.blitMs) << c.what << ": the blit\n" << line;
            EXPECT_EQ(ms[7], 0.0) << line;
            // Reset per line; with one line, sum ends as that line's total, the GPU time expected
            // in perf.log.
            sum = 0;
            for (double v : ms) sum += v;
        }

        std::ifstream log(folder + "perf.log");
        std::string line;
        ASSERT_TRUE(std::getline(log, line)) << c.what;
        // rfind with position 0 only matches at the start, so this checks the prefix.
        EXPECT_EQ(line.rfind("2026-12-14 01:02:03  Framework Tests      64x36    ", 0), 0u) << line;
        EXPECT_NE(line.find(c.scaleText), std::string::npos) << line;
        // 26 frames from 500.0 to the one at 505.0 that wrote the line.
        EXPECT_NE(line.find("    5.2 fps"), std::string::npos) << line;
        // Frame start to frame end on the GPU is the sum of the groups.
        char gpu[32];
        // Every frame costs the same, so the maximum equals the mean.
        std::snprintf(gpu, sizeof gpu, "gpu %6.2f ms (max %6.2f)", sum, sum);
        EXPECT_NE(line.find(gpu), std::string::npos) << line << "\nexpected " << gpu;
        // Removing the log lets the next case read its own first line.
        std::filesystem::remove(folder + "perf.log");
    }
}

// Runs ffgl-render for 30 frames with FX_PASS_TIMES=1; standard error must hold exactly one
// pass-time line.
TEST(PassTimesCli, FxPassTimesPrintsALineOnTheThirtiethFrame) {
    const testsupport::RunResult r =
        testsupport::RunProcess(FFGL_RENDER_EXE, {TEST_EFFECT_SO, "scene:figure", "--size", "32x18", "--frames", "30"},
                                {{"FX_PASS_TIMES", "1"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The lines keep their newlines, which the PassMeans format needs.
    const std::vector<std::string> lines = SplitLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(PassMeans(lines[0]).size(), 8u) << lines[0];
}
