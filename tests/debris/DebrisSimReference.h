// DebrisSimReference.h - the debris simulation step evaluated on the CPU, in
// float and in the program's operation order, for comparing GPU read-backs.
// Fields are sampled as GL_LINEAR + CLAMP_TO_EDGE (glslref::SampleLinear).
#pragma once

#include <DebrisPresets.h>
#include <LibraryReference.h>
#include <TestGL.h>

#include <array>
#include <vector>

namespace debrisref {

using testsupport::FloatImage;

// One piece: state texture k (0..3), channel c (x, y, z, w) as s[k][c].
struct Piece {
    std::array<std::array<float, 4>, 4> s{};

    float& posX() { return s[0][0]; }
    float posX() const { return s[0][0]; }
    float& posY() { return s[0][1]; }
    float posY() const { return s[0][1]; }
    float& velX() { return s[0][2]; }
    float velX() const { return s[0][2]; }
    float& velY() { return s[0][3]; }
    float velY() const { return s[0][3]; }
    float& life() { return s[1][0]; }
    float life() const { return s[1][0]; }
    float& gravity() { return s[1][1]; }
    float gravity() const { return s[1][1]; }
    float& spinAngle() { return s[1][2]; }
    float spinAngle() const { return s[1][2]; }
    float& spinRate() { return s[1][3]; }
    float spinRate() const { return s[1][3]; }
    float& size() { return s[2][0]; }
    float size() const { return s[2][0]; }
    float& phase() { return s[2][1]; }
    float phase() const { return s[2][1]; }
    float& spawned() { return s[2][2]; }
    float spawned() const { return s[2][2]; }
    float& lifeScale() { return s[2][3]; }
    float lifeScale() const { return s[2][3]; }
    float& z() { return s[3][0]; }
    float z() const { return s[3][0]; }
    float& zVel() { return s[3][1]; }
    float zVel() const { return s[3][1]; }
    float& tilt() { return s[3][2]; }
    float tilt() const { return s[3][2]; }
    float& tiltRate() { return s[3][3]; }
    float tiltRate() const { return s[3][3]; }
};

struct Fields {
    const FloatImage* fx = nullptr;      // fxTex
    const FloatImage* phys = nullptr;    // physTex
    const FloatImage* mask = nullptr;    // fieldTex
    const FloatImage* motion = nullptr;  // motionTex
};

// The program's uniforms; mCollide already includes the preset's factor.
struct Uniforms {
    const fx::DebrisPreset* preset = nullptr;
    float useMotion = 1.0f;
    float dt = 1.0f / 60.0f;
    float amount = 0.35f;
    float inertia = 1.0f;
    float seed = 1.61803f;
    float aspect = 16.0f / 9.0f;
    float mCollide = 1.0f;
    float mFloor = 1.0f;
};

float h21(glslref::vec2 p);
// h21(p.x, p.y * yFactor) the way the GLSL compiler folds it: the constant
// factor multiplied into the hash's own constant first. The hash lives on
// the rounding of products near 1e5, so the two orders give unrelated values.
float h21Scaled(glslref::vec2 p, float yFactor);

// The new state of piece i (all four stages).
Piece Step(int i, const Piece& current, const Fields& fields, const Uniforms& u);

}  // namespace debrisref
