// FieldReference.h - CPU evaluations of the person-field passes, texel by
// texel, with the formulas the fragment texts use, for comparing GPU
// read-backs. Images are testsupport::FloatImage (bottom row first); texture
// reads are GL_LINEAR + CLAMP_TO_EDGE (glslref::SampleLinear) of the values
// the GPU stored, so the only differences left are float rounding and the
// driver's filtering precision. Outputs are rounded the way the GPU target
// stores them (half floats for RGBA16F, 8 bits for RGBA8) by the callers.
#pragma once

#include <LibraryReference.h>
#include <TestGL.h>

namespace fieldref {

using testsupport::FloatImage;

// Storage rounding of render targets.
float ToHalf(float v);
FloatImage RoundToHalf(const FloatImage& image);
FloatImage RoundToUnorm8(const FloatImage& image);

// Input stabilization into an outW x outH target (samples at its texel centres).
FloatImage Stabilize(const FloatImage& input, const FloatImage& previous, int outW, int outH, float amin, float warm);

// Mask pass into a w x h field.
FloatImage Mask(const FloatImage& input, float maxU, float maxV, int w, int h, float maskMode, float lumaKey,
                const FloatImage* matte = nullptr);

// One blur pass (horizontal when passIndex is 0) as the blur program does it.
FloatImage BlurPass(const FloatImage& src, int passIndex);

// The finished field as a plain 2-D Gaussian convolution of r (clamp-to-edge):
// g with sigma 2 over +-4 texels, b with sigma 12 over +-21 texels in steps of 3.
// An independent formulation of what both blur passes together must give.
FloatImage Gaussian2D(const FloatImage& maskRaw);

FloatImage Smooth(const FloatImage& current, const FloatImage& previous, float amin, float warm);

FloatImage Motion(const FloatImage& input, float maxU, float maxV, const FloatImage& previous, float sens,
                  float decay, float warm);

struct PhysicsResult {
    FloatImage velocity;  // stage 0
    FloatImage physics;   // stage 1
};
PhysicsResult Physics(const FloatImage& field, const FloatImage& physPrev, const FloatImage& velPrev, float dt,
                      float warm, float inertia);

FloatImage InertiaPrefilter(const FloatImage& phys, float aspYX);

// The main wrapper's low-passed displacement Dm at uv0 before the length limit
// (9 taps of physField.ba, aspect resolution.y / resolution.x).
glslref::vec2 WrapperTaps(const FloatImage& phys, glslref::vec2 uv0, float aspYX);
// Dm after the limit to 0.02 and the rest dead zone: the shift divided by Inertia.
glslref::vec2 WrapperShift(glslref::vec2 dmRaw);

// Largest |a - b| over the given channels (bit i = channel i).
float MaxAbsDiff(const FloatImage& a, const FloatImage& b, unsigned channels = 0xF);

}  // namespace fieldref
