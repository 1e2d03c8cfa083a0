// LibraryReference.h - CPU versions of the common shader library's functions
// (and the guarded maths they run through), for comparing GPU read-backs
// with the same formulas evaluated on the CPU.
//
// Written in float, in the shader's operation order, with GLSL's meanings
// (fract = x - floor(x), mix = x*(1-a) + y*a, clamp, step). Results differ
// from a GPU only by rounding: the GPU may fuse multiply-adds, reorder a dot
// product, and its pow/exp/log/sin/cos are approximations. Textures are
// sampled as GL_LINEAR + CLAMP_TO_EDGE on RGBA32F (exact bilinear).
//
// Names follow the GLSL ones so a reader can hold the two side by side.
#pragma once

#include "TestGL.h"

#include <functional>

namespace glslref {

struct vec2 {
    float x = 0, y = 0;
    vec2() = default;
    constexpr vec2(float x_, float y_) : x(x_), y(y_) {}
    explicit constexpr vec2(float s) : x(s), y(s) {}
};
struct vec3 {
    float x = 0, y = 0, z = 0;
    vec3() = default;
    constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    explicit constexpr vec3(float s) : x(s), y(s), z(s) {}
};
struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    vec4() = default;
    constexpr vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr vec4(vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    explicit constexpr vec4(float s) : x(s), y(s), z(s), w(s) {}
    vec3 rgb() const { return {x, y, z}; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

// Component-wise arithmetic, as in GLSL.
vec2 operator+(vec2 a, vec2 b);
vec2 operator-(vec2 a, vec2 b);
vec2 operator*(vec2 a, vec2 b);
vec2 operator/(vec2 a, vec2 b);
vec2 operator+(vec2 a, float s);
vec2 operator*(vec2 a, float s);
vec2 operator/(vec2 a, float s);
vec3 operator+(vec3 a, vec3 b);
vec3 operator-(vec3 a, vec3 b);
vec3 operator*(vec3 a, vec3 b);
vec3 operator/(vec3 a, vec3 b);
vec3 operator+(vec3 a, float s);
vec3 operator-(vec3 a, float s);
vec3 operator*(vec3 a, float s);
vec3 operator/(vec3 a, float s);
vec3 operator-(float s, vec3 a);
vec3 operator-(vec3 a);
vec4 operator+(vec4 a, vec4 b);
vec4 operator-(vec4 a, vec4 b);
vec4 operator*(vec4 a, vec4 b);
vec4 operator*(vec4 a, float s);
vec4 operator+(vec4 a, float s);
vec4 operator-(float s, vec4 a);

float fract(float x);
vec2 floor(vec2 v);
vec2 fract(vec2 v);
vec3 floor(vec3 v);
vec3 fract(vec3 v);
vec4 floor(vec4 v);
float mix(float a, float b, float t);
vec3 mix(vec3 a, vec3 b, float t);
float clampf(float x, float lo, float hi);
float step(float edge, float x);
float dot(vec2 a, vec2 b);
float dot(vec3 a, vec3 b);
float dot(vec4 a, vec4 b);
float length(vec2 v);

// The guarded maths the assembly routes built-in calls to.
float fxPow(float x, float y);
float fxSqrt(float x);
vec2 fxNormalize(vec2 v);
vec3 fxNormalize(vec3 v);
float fxSmoothstep(float a, float b, float x);

vec2 rot2Times(float a, vec2 p); // rot2(a) * p

float hash11(float p);
float hash21(vec2 p);
// hash21's value before its final fract: where it lies within a few ulp of
// an integer, GPU and CPU rounding can put the hash at ~0 on one side and
// ~1 on the other.
float hash21PreFract(vec2 p);
vec2 hash22(vec2 p);
vec3 hash32(vec2 p);
float vnoise(vec2 p);
float snoise(vec3 v);
float fbm2(vec2 p);
float fbm3(vec3 p);
float luma(vec3 c);

// texture(sampler, uv) for an RGBA32F texture with GL_LINEAR and CLAMP_TO_EDGE.
vec4 SampleLinear(const testsupport::FloatImage& image, vec2 uv);

// What the field-based functions read: uniforms and textures of the program.
struct LibraryInputs {
    const testsupport::FloatImage* input = nullptr; // inputTexture
    const testsupport::FloatImage* mask = nullptr;  // maskField
    const testsupport::FloatImage* phys = nullptr;  // physField
    vec2 maxUV{1.0f, 1.0f};
    vec2 fieldTexel{1.0f / 480.0f, 1.0f / 270.0f};
    vec2 resolution{1920.0f, 1080.0f};
    float time = 0.0f;
    float scope = 1.0f;
    float maskSource = 0.0f;
    float lumaKey = 0.12f;
    float inertia = 1.0f;
    // When set, rimTube3 takes its fbm2 from here (e.g. the GPU's own values,
    // so that a hash wrapping differently does not decide a comparison).
    std::function<float(vec2)> fbm2Source;
};

float ASPECT(const LibraryInputs& in);
vec4 srcPM(const LibraryInputs& in, vec2 p);
vec3 srcRGB(const LibraryInputs& in, vec2 p);
float maskAt(const LibraryInputs& in, vec2 p);
vec4 field(const LibraryInputs& in, vec2 p);
vec2 bodyVel(const LibraryInputs& in, vec2 p);
vec2 inertiaD(const LibraryInputs& in, vec2 p);
vec2 bodyVelP(const LibraryInputs& in, vec2 p);
vec2 inertiaP(const LibraryInputs& in, vec2 p);
vec3 vol3D(const LibraryInputs& in, vec3 col, vec2 uv, float amt);
vec4 vol3DPM(const LibraryInputs& in, vec4 pm, vec2 uv, float amt);
vec2 fieldGrad(const LibraryInputs& in, vec2 p, int ch);
vec4 over(vec4 top, vec4 under);
vec4 rimTube3(const LibraryInputs& in, vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy);
vec4 make3DPM(const LibraryInputs& in, vec4 fx, vec2 uv, float relief, float edge, float shadow);

}  // namespace glslref
