// ExpectedPictureCases.h - the small frames kept as expected pictures in
// tests/effect/expected/, and how a rendered frame is compared with one.
// Shared by the Linux test (in process) and the Windows test (the DLL under
// Wine through ffgl-render.exe), so both builds meet the same pictures with
// the same tolerance.
//
// A frame matches when at most 0.5 % of its pixels differ by more than 16
// levels in some channel and the mean difference stays below 1.5 levels
// (room for another Mesa version's rounding, none for a changed look).
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "Scenes.h"

namespace pyrotest {

struct PictureCase {
    const char* name;
    hostkit::Scene scene;
    int frames;
    double fps;
    std::vector<std::pair<std::string, std::string>> settings;
};
// How test names and failure messages show a case.
void PrintTo(const PictureCase& c, std::ostream* os);

// Every case renders at this size, on the demo clock: frame f at host time f / fps.
constexpr int kPictureWidth = 160, kPictureHeight = 90;
const std::vector<PictureCase>& PictureCases();

std::string ExpectedPicturePath(const std::string& caseName);

struct PictureComparison {
    bool sameSize = false;
    int pixelsFar = 0;      // pixels with some channel more than 16 levels off
    double meanLevels = 0;  // mean absolute difference over all channels
    int maxLevels = 0;      // largest difference of any channel
    bool Matches(int pixels) const { return sameSize && pixelsFar <= pixels / 200 && meanLevels < 1.5; }
    std::string Describe(int pixels) const;
};
PictureComparison ComparePictures(const hostkit::Image& actual, const hostkit::Image& expected);

// |a - b| per channel, x4, opaque, for looking at.
hostkit::Image DifferencePicture(const hostkit::Image& a, const hostkit::Image& b);

}  // namespace pyrotest
