// PerfLogTest.cpp - the performance log with its own clock, user folders in
// a scratch folder, and the GL spy in place of the timer queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Diagnostics.h"
#include "Files.h"
#include "GLSpy.h"
#include "TestSupport.h"
#include "UserFolders.h"

namespace {

namespace fs = std::filesystem;

// The clock, the environment and the folders the log sees.
struct Rig {
    testsupport::ScratchDir dir;
    std::string a = dir.Path() + "/A/", b = dir.Path() + "/B/";
    double now = 100.0;
    bool perfVariable = false;
    bool dateIsClock = false;  // date text = the clock, to tell lines apart
    fx::PerfSwitchCache cache;
    fx::PerfLog log;

    fx::DiagnosticsEnv Env() {
        fx::DiagnosticsEnv env;
        env.monotonicSeconds = [this] { return now; };
        env.perfVariableSet = [this] { return perfVariable; };
        env.userFolders = [this] { return std::vector<std::string>{a, b}; };
        env.fileExists = [](const std::string& path) { return platform::FileSignature(path) != 0; };
        env.appendToFile = [](const std::string& path, const std::string& text) {
            return platform::AppendToFile(path, text);
        };
        env.localDateText = [this] {
            if (!dateIsClock) return std::string("2026-12-14 01:02:03");
            char text[32];
            std::snprintf(text, sizeof text, "t=%.3f", now);
            return std::string(text);
        };
        env.writeError = [](const std::string&) { ADD_FAILURE() << "the log writes nothing to standard error"; };
        return env;
    }

    // Frames at `fps` from `from` until `to`, each `cpuMs` long on the CPU
    // and `gpuMs` on the GPU, on a 1920 x 1080 viewport at full scale.
    void Run(glspy::QuerySpy& spy, double from, double to, double fps = 60.0, double cpuMs = 4.0,
             double gpuMs = 2.5) {
        const fx::DiagnosticsEnv env = Env();
        for (int k = 0;; ++k) {
            const double start = from + k / fps;
            if (start >= to) break;
            now = start;
            log.FrameStart(cache, env);
            spy.AdvanceGpu(static_cast<uint64_t>(gpuMs * 1e6));
            now = start + cpuMs / 1000.0;
            log.FrameEnd(1920, 1080, 1.0, "Zub Pyroglimmer", env);
        }
    }

    static void Touch(const std::string& path) { std::ofstream(path) << "on"; }
    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The clock value a line was written at (dateIsClock).
    static double TimeOf(const std::string& line) { return std::stod(line.substr(2)); }
};

void ExpectNoViolations(const glspy::QuerySpy& spy) {
    for (const std::string& v : spy.Violations()) ADD_FAILURE() << v;
}

}  // namespace

TEST(PerfLog, FxPerfWritesALineEveryFiveSecondsToTheFirstFolder) {
    glspy::QuerySpy spy(1);
    Rig rig;
    fs::create_directories(rig.a);
    fs::create_directories(rig.b);
    rig.perfVariable = true;
    rig.Run(spy, 100.0, 110.5);

    const std::vector<std::string> lines = Rig::Lines(rig.a + "perf.log");
    ASSERT_EQ(lines.size(), 2u);
    // 301 frames in the 5.004 s from the first frame to the end of the one that wrote.
    EXPECT_EQ(lines[0] + "\n",
              "2026-12-14 01:02:03  Zub Pyroglimmer    1920x1080  scale 100%   60.2 fps  gpu   2.50 ms (max   2.50)"
              "  cpu  4.00 ms (max  4.00)\n");
    EXPECT_FALSE(fs::exists(rig.b + "perf.log"));
    EXPECT_EQ(rig.log.Folder(), rig.a);
    ExpectNoViolations(spy);
    EXPECT_GT(spy.ResultsRead(), 500);

    rig.log.Release();
    EXPECT_EQ(spy.LiveNames(), 0) << "Release deletes the timestamp queries";
}

TEST(PerfLog, PerfOnInTheSecondFolderWinsWithOrWithoutFxPerf) {
    for (bool variable : {false, true}) {
        glspy::QuerySpy spy(1);
        Rig rig;
        fs::create_directories(rig.a);
        fs::create_directories(rig.b);
        Rig::Touch(rig.b + "perf_on");
        rig.perfVariable = variable;
        rig.Run(spy, 100.0, 106.0);
        EXPECT_EQ(Rig::Lines(rig.b + "perf.log").size(), 1u) << "FX_PERF " << variable;
        EXPECT_FALSE(fs::exists(rig.a + "perf.log")) << "FX_PERF " << variable;
        ExpectNoViolations(spy);
    }
}

TEST(PerfLog, NoSwitchNoLogAndNoGlWork) {
    glspy::QuerySpy spy(1);
    Rig rig;
    fs::create_directories(rig.a);
    rig.Run(spy, 100.0, 112.0);
    EXPECT_FALSE(fs::exists(rig.a + "perf.log"));
    EXPECT_FALSE(rig.log.On());
    EXPECT_EQ(spy.LiveNames(), 0);
    EXPECT_EQ(spy.CountersRecorded(), 0);
}

TEST(PerfLog, RemovingTheSwitchStopsTheLogAndPuttingItBackStartsAfresh) {
    glspy::QuerySpy spy(1);
    Rig rig;
    rig.dateIsClock = true;
    fs::create_directories(rig.a);
    Rig::Touch(rig.a + "perf_on");
    rig.Run(spy, 100.0, 111.0);
    rig.Run(spy, 111.0, 111.5, 60.0, 30.0, 40.0);  // a few slow frames before the switch goes
    fs::remove(rig.a + "perf_on");
    const double removed = 111.5;
    rig.Run(spy, 111.5, 125.0);
    EXPECT_FALSE(rig.log.On());
    Rig::Touch(rig.a + "perf_on");
    const double putBack = 125.0;
    rig.Run(spy, 125.0, 140.0);

    const std::vector<std::string> lines = Rig::Lines(rig.a + "perf.log");
    ASSERT_GE(lines.size(), 3u);
    double firstAfter = 0;
    std::string firstAfterLine;
    for (const std::string& line : lines) {
        const double t = Rig::TimeOf(line);
        EXPECT_FALSE(t > removed + 6.0 && t < putBack) << "still logging " << t - removed << " s after: " << line;
        if (t > putBack && firstAfter == 0) {
            firstAfter = t;
            firstAfterLine = line;
        }
    }
    // On again within 6 s, the first line 5 s after that, with nothing of
    // the slow frames and the full frame rate of a window started afresh.
    EXPECT_GE(firstAfter, putBack + 5.0);
    EXPECT_LE(firstAfter, putBack + 6.0 + 5.0 + 0.1);
    EXPECT_NE(firstAfterLine.find("fps  gpu   2.50 ms (max   2.50)  cpu  4.00 ms (max  4.00)"), std::string::npos)
        << firstAfterLine;
    EXPECT_NE(firstAfterLine.find(" 60."), std::string::npos) << firstAfterLine;
    ExpectNoViolations(spy);
}

TEST(PerfLog, UnopenableLogWritesNothingAndRestartsTheWindow) {
    glspy::QuerySpy spy(1);
    Rig rig;
    rig.dateIsClock = true;
    rig.perfVariable = true;  // folder A does not exist yet: perf.log cannot be opened
    rig.Run(spy, 100.0, 101.0);
    rig.Run(spy, 101.0, 101.5, 60.0, 30.0, 40.0);
    rig.Run(spy, 101.5, 107.5);
    EXPECT_FALSE(fs::exists(rig.a + "perf.log"));
    fs::create_directories(rig.a);
    rig.Run(spy, 107.5, 111.0);

    const std::vector<std::string> lines = Rig::Lines(rig.a + "perf.log");
    ASSERT_EQ(lines.size(), 1u);
    // The line at about 110 covers the frames since the lost one at about 105.
    EXPECT_NEAR(Rig::TimeOf(lines[0]), 110.0, 0.1);
    EXPECT_NE(lines[0].find("fps  gpu   2.50 ms (max   2.50)  cpu  4.00 ms (max  4.00)"), std::string::npos)
        << lines[0];
    ExpectNoViolations(spy);
}

TEST(PerfLog, NoGpuResultReadsMinusOneAndNeverWaits) {
    glspy::QuerySpy spy(-1);  // the GPU never answers
    Rig rig;
    fs::create_directories(rig.a);
    rig.perfVariable = true;
    rig.Run(spy, 100.0, 105.5);

    const std::vector<std::string> lines = Rig::Lines(rig.a + "perf.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("gpu  -1.00 ms (max   0.00)  cpu  4.00 ms (max  4.00)"), std::string::npos) << lines[0];
    ExpectNoViolations(spy);
    EXPECT_EQ(spy.ResultsRead(), 0);
    // Four frames in flight, then frames go untimed instead of waiting.
    EXPECT_EQ(spy.CountersRecorded(), 8);
    EXPECT_EQ(spy.LiveNames(), 8);
}
