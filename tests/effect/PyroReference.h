// PyroReference.h - the effect's colour maths evaluated on the CPU, to check
// the plug-in's read-back pixels against: the two palettes, the thermal
// colouring, the scan-line band and the range the sensor noise allows.
#pragma once

namespace pyroref {

struct RGB {
    float r = 0, g = 0, b = 0;
};

// Palette lookups: 16 evenly spaced stops, x clamped to 0..1.
RGB Inferno(float x);
RGB TintBackground(float x);

float Luma(RGB c);

// Body_Heat and the person's luma levels it spreads over the palette's
// warm end.
struct BodyHeat {
    float amount = 0.0f;
    float low = 0.0f, high = 1.0f;
};

// Where a person pixel of luma L falls in the inferno palette.
float HeatOf(float L, const BodyHeat& body);

// The straight colour of a pixel whose straight input colour is s under a
// person mask m, before the overlay and the camera artefacts.
RGB ThermalColour(RGB s, float m, float tint, const BodyHeat& body = {});

// What the scan line adds to every channel (times the coverage) at uv.y for
// the time t: 0.07 at the band's centre.
float ScanBand(float uvY, float tSeconds);

// Sensor noise multiplies the colour by 0.95 .. 1.02.
constexpr float kNoiseLow = 0.95f;
constexpr float kNoiseHigh = 1.02f;

}  // namespace pyroref
