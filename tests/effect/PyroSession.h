// PyroSession.h - the real Zub Pyroglimmer library driven in-process through
// the host kit, the way ffgl-render drives it, for the effect's end-to-end
// tests: a session on the shared headless context with the GL state checked
// after every call, the demo clock (time = the host's time, so pictures
// repeat exactly), and the picture measurements the tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectSession.h"
#include "Image.h"
#include "PyroReference.h"

namespace pyrotest {

// Makes the shared GL context current and switches the demo clock on (before
// the plug-in's first frame in this process).
void PrepareProcess();

// Opens the plug-in and starts one instance at width x height with the state
// check on. Failures are reported as test failures (check HasFatalFailure).
void StartSession(hostkit::EffectSession* s, int width, int height);

// Sets "Name" = "value" (labels for options, text for text parameters).
void Set(hostkit::EffectSession* s, const std::string& name, const std::string& value);

// Renders `input` at host time t; every problem becomes a test failure.
hostkit::Image Render(hostkit::EffectSession* s, const hostkit::Image& input, double tSeconds);

// Fails the test for every GL state problem the session saw.
void ExpectCleanState(const hostkit::EffectSession& s);

// An image of one premultiplied colour.
hostkit::Image Uniform(int width, int height, int r, int g, int b, int a);

// Fails when any pixel has a colour channel above its coverage.
void ExpectColourWithinCoverage(const hostkit::Image& image, const std::string& where);

// Pixel rectangle [x0, x1) x [y0, y1), rows counted from the bottom.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    float CentreX() const { return 0.5f * static_cast<float>(x0 + x1); }
    float CentreY() const { return 0.5f * static_cast<float>(y0 + y1); }
};

// Bounding box of the overlay's green: pixels whose green exceeds both red
// and blue by more than `margin` levels. The palettes never do; mixes of
// them at soft mask edges come within about 15 levels.
Rect GreenBounds(const hostkit::Image& image, const Rect& within, int margin = 24);
int CountGreen(const hostkit::Image& image, const Rect& within, int margin = 24);

// Bounding box of the pixels with alpha above `level`.
Rect AlphaBounds(const hostkit::Image& image, int level);

// Pixels of `rect` whose colour lies outside what the thermal look allows for
// straight colour c at coverage alpha at time t: c x alpha times the sensor
// noise range plus the scan band, give or take `slack` levels.
// *first describes the first such pixel.
int CountOutsideThermal(const hostkit::Image& image, pyroref::RGB c, float alpha, double tSeconds, const Rect& rect,
                        std::string* first, float slack = 1.5f);

Rect Whole(const hostkit::Image& image);

}  // namespace pyrotest
