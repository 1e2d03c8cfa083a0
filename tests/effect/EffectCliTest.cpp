// EffectCliTest.cpp - build/ZubPyroglimmer.so through the command-line host
// build/ffgl-render as a user runs it: listing its parameters, rendering the
// walking figure with the GL state checked after every call.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

TEST(EffectCli, FfglRenderListsAndRendersThePlugin) {
    const testsupport::RunResult list = testsupport::RunProcess(FFGL_RENDER_EXE, {PYRO_PLUGIN_SO, "--list-params"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("Zub Pyroglimmer (K7W2), FFGL 2.1 effect"), std::string::npos) << list.out;

    testsupport::ScratchDir dir;
    const testsupport::RunResult run = testsupport::RunProcess(
        FFGL_RENDER_EXE,
        {PYRO_PLUGIN_SO, "scene:figure", "--size", "128x72", "--frames", "4", "--fps", "12", "--check-state",
         "--set", "Scope=Person", "--set", "Status={TIME} {DATE}", "--out", dir.Path(), "--sheet",
         dir.File("sheet.png")},
        {{"FX_DEMO_CLOCK", "1"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("GL state"), std::string::npos) << run.err;
    for (const char* name : {"frame_0001.png", "frame_0004.png", "sheet.png"})
        EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
}
