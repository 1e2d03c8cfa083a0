// The person matte on real pictures with a known truth: Scratch cut-out
// photographs of people composited over Scratch background photographs at
// several places and sizes, scored by the intersection-over-union of the
// matte (above 0.5) with the cut-out's alpha (above 0.5) at the matte's
// 256 x 144. Each picture is shown to the worker for 12 frames, the person
// swaying by half a matte pixel (read back as the GPU would for each view the
// worker asks for), and the last matte is scored; next to it, the landscape network alone on the whole
// picture, which is what the worker did before it planned its views.
//
// Measured over all 75 pictures (5 people x 3 backgrounds x 5 places;
// MATTE_QUALITY_ALL=1 runs them all and prints the table), mean (worst):
//   height   whole picture alone   planned views
//   0.9      0.72 (0.36)           0.92 (0.82)
//   0.6      0.63 (0.14)           0.89 (0.75)
//   0.4      0.40 (0.00)           0.86 (0.62)
//   0.25     0.19 (0.00)           0.89 (0.75)
//   0.2      0.25 (0.00)           0.88 (0.74)
// By default each person and background pair is shown at one place (15
// pictures, three of each size), and the test holds those to what they
// measure less a margin, so a fault in planning, reading or pasting the views
// (orientation, placement, a crop that loses people) shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"
#include "MatteNet.h"
#include "MatteWorker.h"
#include "ScratchPictures.h"
#include "StreetFootage.h"

namespace {

using mattetest::Picture;

double IoU(const float* probability, const std::vector<float>& truth) {
    int both = 0, either = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const bool p = probability[i] > 0.5f, t = truth[i] > 0.5f;
        both += p && t;
        either += p || t;
    }
    return either ? static_cast<double>(both) / either : 1.0;
}

// The pictures are made at 3 x the matte's size (768 x 432).
TEST(MatteQuality, CutOutPeopleOverBackgroundPhotographs) {
    const std::string media = mattetest::ScratchMedia();
    if (media.empty()) GTEST_SKIP() << "Debian's scratch package is not installed (scripts/install-deps.sh installs it)";
    const fx::MatteModelBytes bytes = fx::LandscapeMatteModel();
    fx::MatteModel model;
    fx::MatteNet net;
    ASSERT_TRUE(fx::ReadMatteModel(bytes.data, bytes.size, model, nullptr) && net.Build(model, nullptr));

    const char* people[] = {"dan1.gif", "cassy-dancing-1.gif", "anjuli-1.gif", "calvrett.gif", "breakdancer-1.gif"};
    const char* backgrounds[] = {"Outdoors/hallway_outdoors.jpg", "Indoors/kitchen.jpg", "Nature/beach-malibu.jpg"};
    struct Place {
        float centreX, feetY, height;
    };
    const Place places[] = {{0.5f, 0.98f, 0.9f}, {0.3f, 0.95f, 0.6f}, {0.72f, 0.9f, 0.4f},
                            {0.2f, 0.85f, 0.25f}, {0.6f, 0.8f, 0.2f}};
    constexpr int kPlaces = 5, kScale = 3, kPictures = 12;
    const int bigW = fx::kMatteWidth * kScale, bigH = fx::kMatteHeight * kScale;
    struct Score {
        double sum = 0, worst = 1;
        int count = 0;
        void Add(double iou) {
            sum += iou;
            worst = std::min(worst, iou);
            ++count;
        }
        double mean() const { return count ? sum / count : 0.0; }
    };
    const bool all = std::getenv("MATTE_QUALITY_ALL") != nullptr;
    Score whole[kPlaces], planned[kPlaces], small;
    int pair = 0;
    for (const char* person : people) {
        Picture cutout;
        ASSERT_TRUE(mattetest::LoadPicture(media + "/Costumes/People/" + person, &cutout)) << person;
        for (const char* background : backgrounds) {
            Picture bg;
            ASSERT_TRUE(mattetest::LoadPicture(media + "/Backgrounds/" + background, &bg)) << background;
            ++pair;
            for (int k = 0; k < kPlaces; ++k) {
                if (!all && k != pair % kPlaces) continue;
                const Place& at = places[k];
                std::vector<float> bigTruth;
                const Picture pic =
                    mattetest::Composite(bg, cutout, bigW, bigH, at.centreX, at.feetY, at.height, &bigTruth, false);
                const std::vector<float> truth = mattetest::Reduce(bigTruth, bigW, bigH, kScale);  // row 0 at the top

                // The landscape network alone on the whole picture.
                std::vector<float> rgb;
                fx::MatteWorker::PictureToInput(mattetest::ReadBack(pic, 0, 0, 1, 1, fx::kMatteWidth, fx::kMatteHeight),
                                                fx::kMatteWidth, fx::kMatteHeight, rgb);
                const double alone = IoU(net.Run(rgb.data()), truth);

                // The worker, planning where to look, for a person standing
                // in a video: swaying a little (half a matte pixel either
                // way), as people do; a picture that never moves shows only
                // people at least 0.6 of its height (MatteSearch.h).
                // The last picture is the right one; it is scored.
                std::vector<float> unused, rightTruth;
                const float sway = 0.5f / fx::kMatteWidth;
                const Picture left = mattetest::Composite(bg, cutout, bigW, bigH, at.centreX - sway, at.feetY, at.height, &unused, false);
                const Picture right = mattetest::Composite(bg, cutout, bigW, bigH, at.centreX + sway, at.feetY, at.height, &rightTruth, false);
                static_assert(kPictures % 2 == 0, "the last picture is the right one");
                fx::MatteWorker worker(fx::MatteWorker::Mode::Manual);
                const fx::MatteWorker::ClientId client = worker.Register();
                std::vector<uint8_t> matte;
                for (int frame = 0; frame < kPictures; ++frame) {
                    const fx::MatteRequest request = worker.NextRequest(client, static_cast<float>(bigW) / bigH);
                    std::vector<uint8_t> picture = mattetest::ReadRequest(frame % 2 ? right : left, request);
                    worker.Submit(client, picture, uint64_t(frame), request);
                    ASSERT_TRUE(worker.Step());
                    ASSERT_TRUE(worker.TakeResult(client, matte, nullptr));
                }
                std::vector<float> probability(fx::kMattePixels);  // upright, as the truth
                for (size_t i = 0; i < fx::kMattePixels; ++i)
                    probability[i] = matte[(fx::kMatteHeight - 1 - i / fx::kMatteWidth) * fx::kMatteWidth +
                                           i % fx::kMatteWidth] / 255.0f;
                const double iou = IoU(probability.data(), mattetest::Reduce(rightTruth, bigW, bigH, kScale));
                std::printf("IoU whole %.3f planned %.3f  %-20s %-30s height %.2f at x %.2f\n", alone, iou, person,
                            background, static_cast<double>(at.height), static_cast<double>(at.centreX));
                whole[k].Add(alone);
                planned[k].Add(iou);
                if (at.height < 0.3f) small.Add(iou);
            }
        }
    }
    for (int k = 0; k < kPlaces; ++k)
        std::printf("IoU height %.2f: whole picture mean %.3f worst %.3f; planned mean %.3f worst %.3f\n",
                    static_cast<double>(places[k].height), whole[k].mean(), whole[k].worst, planned[k].mean(),
                    planned[k].worst);
    Score everyone;
    for (const Score& score : planned) {
        everyone.sum += score.sum;
        everyone.count += score.count;
        everyone.worst = std::min(everyone.worst, score.worst);
    }
    ASSERT_EQ(everyone.count, all ? 75 : 15);
    ASSERT_EQ(small.count, all ? 30 : 6);
    // The default 15 measure mean 0.89, worst 0.76; people a fifth or a
    // quarter of the picture high mean 0.89.
    EXPECT_GE(everyone.mean(), 0.85) << "all pictures";
    EXPECT_GE(everyone.worst, all ? 0.4 : 0.7) << "a person was missed";
    EXPECT_GE(small.mean(), all ? 0.82 : 0.85) << "people a fifth or a quarter of the picture high";
}

}  // namespace
