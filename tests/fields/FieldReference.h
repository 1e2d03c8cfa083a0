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

// The body's flow and motion, stage by stage (passes/flow_*.frag.glsl,
// body_motion.frag.glsl, physics.frag.glsl), each from the stored inputs of
// that stage.
// One pyramid level of w x h: from the mask field with last frame's signal in
// last's b, a (last given), else from the finer level's r, g.
FloatImage FlowPyramidLevel(const FloatImage& fine, const FloatImage* last, int w, int h, bool withGradient);
// The flow at one level, refining coarse (null at the top); finest gives the
// weighted structure tensor, and the tensor times the flow in *tensorFlow.
FloatImage FlowLk(const FloatImage& level, const FloatImage* coarse, bool finest, FloatImage* tensorFlow = nullptr);
// Four-tap box average into w x h.
FloatImage Gather(const FloatImage& src, int w, int h);
// The body velocity the body motion pass measures at uv (uv per second).
glslref::vec2 BodyVelocityMeasured(const FloatImage& tensor, const FloatImage& tensorFlow, glslref::vec2 finestSize,
                                   glslref::vec2 uv, float aspect, float dt);
struct BodyMotionResult {
    FloatImage state;   // (velocity, displacement)
    FloatImage spring;  // (spring velocity, 0, 0)
};
BodyMotionResult BodyMotionStep(const FloatImage& tensor, const FloatImage& tensorFlow, glslref::vec2 finestSize,
                                const FloatImage& state, const FloatImage& spring, float aspect, float dt, float warm,
                                float inertia);
struct PhysicsResult {
    FloatImage velocity;  // velocity pair
    FloatImage physics;   // physics pair
};
PhysicsResult PhysicsStep(const FloatImage& field, const FloatImage& state, const FloatImage& spring, float warm);

FloatImage InertiaPrefilter(const FloatImage& phys, float aspYX);

// The main wrapper's low-passed displacement Dm at uv0 before the length limit
// (9 taps of physField.ba, aspect resolution.y / resolution.x).
glslref::vec2 WrapperTaps(const FloatImage& phys, glslref::vec2 uv0, float aspYX);
// Dm after the limit to 0.02 and the rest dead zone: the shift divided by Inertia.
glslref::vec2 WrapperShift(glslref::vec2 dmRaw);

// Largest |a - b| over the given channels (bit i = channel i).
float MaxAbsDiff(const FloatImage& a, const FloatImage& b, unsigned channels = 0xF);

}  // namespace fieldref
