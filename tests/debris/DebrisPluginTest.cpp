// DebrisPluginTest.cpp - the plug-in as a host sees it, through the
// command-line host on the demo clock: Material "None" and Debris 0 draw the
// same frames, and debris frames (also scaled, where the composite does the
// upscale) leave the GL state FFGL requires (--check-state).
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::RunProcess;
using testsupport::ScratchDir;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Renders three frames of the walking figure at 64 x 36 into dir/name with
// the state check on; Scope "Person" so the figure has an outline to shed
// pieces from.
void Render(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {PYRO_PLUGIN_SO, "scene:figure", "--size", "64x36", "--frames", "3",
                                     "--check-state", "--set", "Scope=Person", "--out", dir.File(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    const testsupport::RunResult r = RunProcess(FFGL_RENDER_EXE, args, {{"FX_DEMO_CLOCK", "1"}});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err.find("GL state"), std::string::npos) << name << ": " << r.err;
}

std::string Frame(const ScratchDir& dir, const std::string& name, int n) {
    return ReadFile(dir.File(name) + "/frame_000" + std::to_string(n) + ".png");
}

TEST(DebrisPlugin, NoneAndDebrisZeroMatchAndDebrisFramesKeepTheHostState) {
    ScratchDir dir;
    Render(dir, "none", {"--set", "Material=None", "--set", "Debris=1"});
    Render(dir, "zero", {"--set", "Material=Sparks", "--set", "Debris=0"});
    Render(dir, "sparks", {"--set", "Material=Sparks", "--set", "Debris=1", "--set", "Render_Scale=50%"});
    for (int n = 1; n <= 3; ++n) {
        const std::string none = Frame(dir, "none", n);
        ASSERT_FALSE(none.empty()) << n;
        EXPECT_EQ(Frame(dir, "zero", n), none) << "frame " << n;
        EXPECT_FALSE(Frame(dir, "sparks", n).empty()) << n;
    }
}

}  // namespace
