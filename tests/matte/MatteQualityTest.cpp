// The network on real pictures with a known truth: Scratch cut-out
// photographs of people composited over Scratch background photographs at
// several places and sizes, at the matte's 256 x 144, scored by the
// intersection-over-union of the matte (probability above 0.5) with the
// cut-out's alpha (above 0.5). The table of every picture is printed.
//
// The network is made for people close to the camera: measured with these
// pictures, people 0.9 of the picture high score 0.72 on average (0.36 to
// 0.95), 0.6 high 0.63, 0.4 high 0.42, and people a quarter of the height or
// less are mostly not found at all. The test holds the large sizes to those
// figures (less a margin), so a fault anywhere between the picture and the
// matte (orientation, colour range, a kernel) shows; the small sizes are
// printed only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"
#include "MatteNet.h"
#include "MatteWorker.h"
#include "ScratchPictures.h"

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
    struct Score {
        double sum = 0, worst = 1;
        int count = 0;
    };
    Score large, medium;  // people 0.9 and 0.6 of the picture high
    for (const char* person : people) {
        Picture cutout;
        ASSERT_TRUE(mattetest::LoadPicture(media + "/Costumes/People/" + person, &cutout)) << person;
        for (const char* background : backgrounds) {
            Picture bg;
            ASSERT_TRUE(mattetest::LoadPicture(media + "/Backgrounds/" + background, &bg)) << background;
            for (const Place& at : places) {
                std::vector<float> truth;
                const Picture pic = mattetest::Composite(bg, cutout, fx::kMatteWidth, fx::kMatteHeight, at.centreX,
                                                         at.feetY, at.height, &truth);
                std::vector<float> rgb(fx::kMattePixels * 3);
                for (size_t i = 0; i < fx::kMattePixels; ++i)
                    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = pic.rgba[i * 4 + c];
                const double iou = IoU(net.Run(rgb.data()), truth);
                std::printf("IoU %.3f  %-20s %-30s height %.2f at x %.2f\n", iou, person, background,
                            static_cast<double>(at.height), static_cast<double>(at.centreX));
                Score* score = at.height > 0.8f ? &large : at.height > 0.5f ? &medium : nullptr;
                if (score) {
                    score->sum += iou;
                    score->worst = std::min(score->worst, iou);
                    ++score->count;
                }
            }
        }
    }
    std::printf("IoU: height 0.9 mean %.3f worst %.3f; height 0.6 mean %.3f worst %.3f\n", large.sum / large.count,
                large.worst, medium.sum / medium.count, medium.worst);
    ASSERT_EQ(large.count, 15);
    ASSERT_EQ(medium.count, 15);
    EXPECT_GE(large.sum / large.count, 0.65) << "people filling the picture height";
    EXPECT_GE(large.worst, 0.3) << "a person filling the picture height was missed";
    EXPECT_GE(medium.sum / medium.count, 0.55) << "people 0.6 of the picture height";
}

}  // namespace
