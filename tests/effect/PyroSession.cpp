// PyroSession.cpp - see PyroSession.h.
#include "PyroSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "TestSupport.h"

using hostkit::Image;

namespace pyrotest {

void PrepareProcess() {
    // The variable is overwritten even if already present. It must be set before any session
    // renders, since the demo clock is chosen from the environment.
    setenv("FX_DEMO_CLOCK", "1", 1);
    std::string error;
    // ASSERT only returns from this helper, so callers check HasFatalFailure afterwards.
    ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
}

void StartSession(hostkit::EffectSession* s, int width, int height) {
    std::string error;
    // A failed Open returns before SetCheckState and Start, so no instance is started on a library
    // that did not load.
    ASSERT_TRUE(s->Open(PYRO_PLUGIN_SO, &error)) << error;
    s->SetCheckState(true);
    ASSERT_TRUE(s->Start(width, height, &error)) << error;
}

void Set(hostkit::EffectSession* s, const std::string& name, const std::string& value) {
    std::string error;
    // EXPECT rather than ASSERT, so a rejected value is reported with its name=value pair and the
    // test goes on.
    EXPECT_TRUE(s->SetParam(name, value, &error)) << name << "=" << value << ": " << error;
}

Image Render(hostkit::EffectSession* s, const Image& input, double tSeconds) {
    hostkit::EffectSession::FrameOptions options;
    options.timeSeconds = tSeconds;
    Image out;
    std::string error;
    // On failure, the default-constructed `out` is returned.
    EXPECT_TRUE(s->RenderFrame(input, options, &out, &error)) << error;
    return out;
}

void ExpectCleanState(const hostkit::EffectSession& s) {
    // Adds one failure per recorded problem, so an empty list passes silently.
    for (const std::string& p : s.StateProblems()) ADD_FAILURE() << p;
}

Image Uniform(int width, int height, int r, int g, int b, int a) {
    Image img(width, height);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = static_cast<uint8_t>(r);
        img.rgba[i + 1] = static_cast<uint8_t>(g);
        img.rgba[i + 2] = static_cast<uint8_t>(b);
        img.rgba[i + 3] = static_cast<uint8_t>(a);
    }
    return img;
}

void ExpectColourWithinCoverage(const Image& image, const std::string& where) {
    int bad = 0;
    std::string first;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // In premultiplied colour no channel may exceed alpha; (200,10,10,128) counts as bad.
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) {
                // Only the first offending pixel is described; `bad` still counts every one.
                if (bad++ == 0) {
                    std::ostringstream o;
                    o << "(" << x << "," << y << ") = " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ","
                      << int(p[3]);
                    first = o.str();
                }
            }
        }
    EXPECT_EQ(bad, 0) << where << ": colour above coverage, first at " << first;
}

namespace {
// Strict test: (10,60,30) with margin 24 is green because 60 > 30 + 24, while (10,54,30) is not.
bool IsGreen(const uint8_t* p, int margin) { return p[1] > std::max(p[0], p[2]) + margin; }
}  // namespace

Rect GreenBounds(const Image& image, const Rect& within, int margin) {
    // Starts inverted (x0 = width, x1 = 0) so that a search with no hit returns a rectangle whose
    // Empty() is true.
    Rect r{image.width, image.height, 0, 0};
    // `within` is not clipped to the image, so callers pass a rectangle inside it.
    for (int y = within.y0; y < within.y1; ++y)
        for (int x = within.x0; x < within.x1; ++x)
            if (IsGreen(image.Pixel(x, y), margin)) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
    return r;
}

int CountGreen(const Image& image, const Rect& within, int margin) {
    int n = 0;
    for (int y = within.y0; y < within.y1; ++y)
        for (int x = within.x0; x < within.x1; ++x) n += IsGreen(image.Pixel(x, y), margin) ? 1 : 0;
    return n;
}

// Same inverted start and growth as GreenBounds, but over the whole image and testing alpha
// strictly above `level`.
Rect AlphaBounds(const Image& image, int level) {
    Rect r{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.Pixel(x, y)[3] > level) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
    return r;
}

int CountOutsideThermal(const Image& image, pyroref::RGB c, float alpha, double tSeconds, const Rect& rect,
                        std::string* first, float slack) {
    int bad = 0;
    const float straight[3] = {c.r, c.g, c.b};
    for (int y = rect.y0; y < rect.y1; ++y) {
        // The band is sampled at the row's pixel centre, (y + 0.5)/height, once per row because it
        // does not vary with x.
        const float band = pyroref::ScanBand((static_cast<float>(y) + 0.5f) / static_cast<float>(image.height), static_cast<float>(tSeconds));
        for (int x = rect.x0; x < rect.x1; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // Coverage must match alpha·255 within slack.
            bool ok = std::abs(p[3] - alpha * 255.0f) <= slack;
            for (int ch = 0; ch < 3; ++ch) {
                // Each bound is the straight channel times the noise extreme plus the band,
                // premultiplied and capped at alpha. For c.r = 0.5, alpha = 1 and band = 0, that
                // is 121.1 .. 130.05, widened by slack 1.5 to 119.6 .. 131.55.
                const float lo = std::min((straight[ch] * pyroref::kNoiseLow + band) * alpha, alpha) * 255.0f;
                const float hi = std::min((straight[ch] * pyroref::kNoiseHigh + band) * alpha, alpha) * 255.0f;
                ok = ok && p[ch] >= lo - slack && p[ch] <= hi + slack;
            }
            // The description is written only for the first failing pixel, and only when `first`
            // is non-null.
            if (!ok && bad++ == 0 && first) {
                std::ostringstream o;
                o << "(" << x << "," << y << ") = " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ","
                  << int(p[3]) << ", expected about " << straight[0] * alpha * 255 << "," << straight[1] * alpha * 255
                  << "," << straight[2] * alpha * 255 << "," << alpha * 255 << " (band " << band << ")";
                *first = o.str();
            }
        }
    }
    return bad;
}

Rect Whole(const Image& image) { return Rect{0, 0, image.width, image.height}; }

}  // namespace pyrotest
