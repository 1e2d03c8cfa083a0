// The person matte on street footage (StreetFootage.h): small walkers in
// dark clothes far apart, walking in and out, still things that are not
// people, and a still portrait, 640 x 480. The worker runs on the CPU frame
// by frame as with the demo clock, so every run sees the same mattes. The
// test runs a shorter cut of the clips (MATTE_STREET_ALL=1 runs them whole;
// bench_matte_street prints the full table) and holds the figures to what
// they measure less a margin. MATTE_STREET_DUMP=DIR writes every frame with
// its mask in red; MATTE_STREET_VERBOSE=1 prints each person's share found.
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
    // Measured on this cut: found 84% (1/8), 91% (1/5), 90% (1/3 and up);
    // newcomers found after 1.7 frames on average, 4 at worst; 1 frame with
    // mask away from every person; no still thing found; the mask around the
    // still person changes by 0.0035 a frame. (Before the search planned its
    // looks from motion: 29%, 44%, 69%; 7.5 and 23 frames, 3 never found;
    // 121 frames with false finds, 93 thing-frames found; 0.0087.)
    EXPECT_GE(t.found[0], 0.75) << "walkers an eighth of the height high";
    EXPECT_GE(t.found[1], 0.8) << "walkers a fifth of the height high";
    EXPECT_GE(t.found[2], 0.8) << "walkers a third of the height high and more";
    EXPECT_EQ(t.neverFound, 0) << "a walker never found";
    EXPECT_LE(t.newcomerWorst, 6) << "frames until a newcomer is found";
    EXPECT_LE(t.falseFrames, 4) << "frames with mask away from every person";
    EXPECT_EQ(t.objectFound, 0) << "still things taken for people";
    EXPECT_LT(t.stillChange, 0.01) << "the mask breathes on a still person";
    int still = 0;
    for (const mattetest::ClipScore& s : scores) still += s.stillFrames;
    EXPECT_GT(still, 5) << "the still person was measured";
}

}  // namespace
