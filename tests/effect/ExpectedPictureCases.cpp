// ExpectedPictureCases.cpp - see ExpectedPictureCases.h.
#include "ExpectedPictureCases.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>

using hostkit::Image;
using hostkit::Scene;

namespace pyrotest {

const std::vector<PictureCase>& PictureCases() {
    // Small sizes, each case a different corner of the look.
    static const std::vector<PictureCase> cases = {
        // The walking figure through its alpha: inferno body, box, tag, read-outs, status.
        {"figure-person", Scene::Figure, 24, 24, {{"Scope", "Person"}}},
        // Full Frame on an opaque ramp: the whole picture in the heat palette.
        {"gradient-full-frame", Scene::Gradient, 3, 12, {}},
        // The square after it stopped: a settled box, larger text, thick line, raised floor.
        {"square-settled", Scene::Square, 56, 20,
         {{"Scope", "Person"}, {"Background", "1"}, {"Tint", "0.5"}, {"Text_Size", "1.6"}, {"Line", "2.5"},
          {"Box_Label", "TARGET 01"}, {"Status", "SCAN OK"}}},
        // The 3D volume and studio finish under a partial Mix, the built-in pixel font.
        {"figure-volume", Scene::Figure, 16, 24,
         {{"Scope", "Person"}, {"Volume_3D", "1"}, {"Studio_3D", "0.7"}, {"Background", "0.5"}, {"Mix", "0.85"},
          {"Font", "Built-in Pixel"}}},
        // Debris off the moving outline: sparks (self-lit streaks) off the walking figure,
        // fragments off the moving square, and this effect's own "Auto" material (gas fire).
        {"figure-debris-sparks", Scene::Figure, 24, 24,
         {{"Scope", "Person"}, {"Material", "Sparks"}, {"Debris", "1"}}},
        {"square-debris-fragment", Scene::Square, 24, 20,
         {{"Scope", "Person"}, {"Material", "Fragment"}, {"Debris", "1"}}},
        {"figure-debris-auto", Scene::Figure, 24, 24, {{"Scope", "Person"}, {"Material", "Auto"}, {"Debris", "1"}}},
    };
    return cases;
}

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

std::string ExpectedPicturePath(const std::string& caseName) {
    return std::string(EFFECT_EXPECTED_DIR) + "/" + caseName + ".png";
}

PictureComparison ComparePictures(const Image& actual, const Image& expected) {
    PictureComparison c;
    c.sameSize = actual.width == expected.width && actual.height == expected.height &&
                 actual.rgba.size() == expected.rgba.size();
    if (!c.sameSize || actual.rgba.empty()) return c;
    double sum = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        int worst = 0;
        for (size_t ch = 0; ch < 4; ++ch) {
            const int d = std::abs(actual.rgba[i + ch] - expected.rgba[i + ch]);
            worst = std::max(worst, d);
            sum += d;
        }
        c.pixelsFar += worst > 16 ? 1 : 0;
        c.maxLevels = std::max(c.maxLevels, worst);
    }
    c.meanLevels = sum / static_cast<double>(actual.rgba.size());
    return c;
}

std::string PictureComparison::Describe(int pixels) const {
    if (!sameSize) return "sizes differ";
    std::ostringstream o;
    o << pixelsFar << " of " << pixels << " pixels differ by more than 16 levels, mean " << meanLevels
      << " levels, largest " << maxLevels;
    return o.str();
}

Image DifferencePicture(const Image& a, const Image& b) {
    Image d(a.width, a.height);
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            d.rgba[i + c] = static_cast<uint8_t>(std::min(255, 4 * std::abs(a.rgba[i + c] - b.rgba[i + c]) +
                                                                 4 * std::abs(a.rgba[i + 3] - b.rgba[i + 3])));
        d.rgba[i + 3] = 255;
    }
    return d;
}

}  // namespace pyrotest
