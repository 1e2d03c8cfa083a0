// UnloadTest.cpp - build/ZubPyroglimmer.so unloaded by a real host process
// (plugin-unload-host, UnloadHost.cpp), the ways hosts do it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Image.h"
#include "Scenes.h"
#include "TestSupport.h"

namespace {

using testsupport::RunProcess;
using testsupport::RunResult;

// llvmpipe draws on the calling thread: the host's heap then holds only what
// the host and the plug-in put there.
const std::vector<std::pair<std::string, std::string>> kHostEnv = {{"LP_NUM_THREADS", "0"}};

// A host that unloads the plug-in without de-instantiating or
// de-initialising while the person matte's worker thread lives: the library
// stays mapped under the thread (it may be inferring, or wake later), and
// the host carries on. A host that de-initialises first gets the library
// unmapped: the worker stopped and let go of it.
TEST(PluginUnload, NeverUnmappedUnderTheMatteWorker) {
    std::vector<std::pair<std::string, std::string>> env = kHostEnv;
    // The abandoned instance is the host's leak, not the plug-in's.
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    const RunResult abandoned = RunProcess(UNLOAD_HOST_EXE, {"abandon", PYRO_PLUGIN_SO}, env);
    EXPECT_EQ(abandoned.exitCode, 0) << abandoned.err;
    EXPECT_NE(abandoned.out.find("plug-in threads 1,"), std::string::npos) << abandoned.out;
    EXPECT_NE(abandoned.out.find("kept loaded\nsurvived"), std::string::npos) << abandoned.out << abandoned.err;

    const RunResult clean = RunProcess(UNLOAD_HOST_EXE, {"matte", PYRO_PLUGIN_SO}, kHostEnv);
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_NE(clean.out.find("plug-in threads 1,"), std::string::npos) << clean.out;
    EXPECT_NE(clean.out.find("unmapped\nsurvived"), std::string::npos) << clean.out << clean.err;
}

// Twenty load/unload cycles (text drawn with the TrueType faces, a logo
// file loaded): after the first cycles have filled what the host and the
// GL driver keep, the heap no longer grows. Under the sanitizers the host's
// leak check at exit does the same job for every block the plug-in lost.
TEST(PluginUnload, LoadUnloadCyclesLeaveTheHeapFlat) {
    testsupport::ScratchDir dir;
    const std::string logo = dir.File("logo.png");
    std::string error;
    ASSERT_TRUE(hostkit::WritePng(logo, hostkit::RenderScene(hostkit::Scene::Figure, 300, 200, 0.5), &error)) << error;
    const int cycles = PYRO_SANITIZED ? 4 : 20;
    const RunResult r = RunProcess(UNLOAD_HOST_EXE, {"cycles", std::to_string(cycles), PYRO_PLUGIN_SO, logo}, kHostEnv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<long long> heap;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        int k = 0;
        long long bytes = 0;
        if (std::sscanf(line.c_str(), "cycle %d heap %lld", &k, &bytes) == 2) heap.push_back(bytes);
    }
    ASSERT_EQ(heap.size(), static_cast<size_t>(cycles)) << r.out;
    EXPECT_EQ(r.out.find("still loaded"), std::string::npos) << "every unload unmaps the library\n" << r.out;
    if (PYRO_SANITIZED) return;  // the sanitizer's heap is not malloc's; its leak check ran instead
    // Cycle 4 on, less than 8 KiB a cycle: what the GL driver's tables
    // gain per context use (about 3 KiB measured). The plug-in's own losses
    // were 72 KiB (its runtime's exception pool) and 30 KiB (the face, glyph
    // and logo caches) a cycle.
    const long long growth = heap.back() - heap[3];
    EXPECT_LT(growth, static_cast<long long>(heap.size() - 4) * 8 * 1024) << r.out;
}

}  // namespace
