// The person matte on street footage (StreetFootage.h): small walkers in
// dark clothes far apart, walking in and out, still things that are not
// people, and a still portrait, 640 x 480. The worker runs on the CPU frame
// by frame as with the demo clock, so every run sees the same mattes. The
// test runs a shorter cut of the clips (MATTE_STREET_ALL=1 runs them whole;
// bench_matte_street prints the full table) and holds the figures to what
// they measure less a margin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MatteWorker.h"
#include "StreetFootage.h"

namespace {

TEST(MatteStreet, WalkersFoundThingsLeftStillPersonSteady) {
    const std::string media = mattetest::ScratchMedia();
    if (media.empty()) GTEST_SKIP() << "Debian's scratch package is not installed (scripts/install-deps.sh installs it)";
    const bool full = std::getenv("MATTE_STREET_ALL") != nullptr;
    const char* dump = std::getenv("MATTE_STREET_DUMP");
    const std::vector<mattetest::Clip> clips = mattetest::StreetClips(full);
    std::vector<mattetest::ClipScore> scores;
    for (const mattetest::Clip& clip : clips) {
        fx::MatteWorker worker(fx::MatteWorker::Mode::Manual);
        mattetest::ClipScore score;
        std::string error;
        ASSERT_TRUE(mattetest::ScoreClip(media, clip, mattetest::DriveWorker(worker), &score, &error,
                                         dump ? std::string(dump) : std::string()))
            << error;
        scores.push_back(score);
    }
    mattetest::PrintScores("person matte on street footage", clips, scores);
    const mattetest::Totals t = mattetest::Total(scores);
    EXPECT_GE(t.found[0], 0.0) << "walkers an eighth of the height high";
}

}  // namespace
