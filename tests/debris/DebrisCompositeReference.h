// DebrisCompositeReference.h - the debris atlas pass and composite evaluated
// on the CPU, pixel by pixel, straight from their formulas (all 96 pieces at
// every output pixel), for comparison with what the GPU draws. Textures are
// sampled the way GL samples them: linear filtering with clamp-to-edge at
// texel-centre coordinates, texel fetches at integer positions.
#pragma once

#include <DebrisPresets.h>
#include <TestGL.h>

#include <array>

namespace debrisref {

using testsupport::FloatImage;

// One piece's texels of the four state textures.
struct Piece {
    std::array<float, 4> s0{};  // position xy (uv), velocity zw (uv/s)
    std::array<float, 4> s1{};  // life, gravity, spin angle, spin rate
    std::array<float, 4> s2{};  // size, phase seed, spawned, life scale
    std::array<float, 4> s3{};  // depth z, depth velocity, tilt, tilt rate
};
using Pieces = std::array<Piece, fx::kDebrisPieces>;

// The four 96 x 1 state pictures of `pieces` (state k of piece i at texel (i, 0)).
std::array<FloatImage, 4> StateImages(const Pieces& pieces);

struct CompositeInputs {
    const FloatImage* fx = nullptr;     // the effect's picture (premultiplied; any size)
    const FloatImage* atlas = nullptr;  // 384 x 256
    const Pieces* pieces = nullptr;
    const fx::DebrisPreset* preset = nullptr;
    float lastDt = 1.0f / 60.0f;
    float aspect = 1.7778f;
    float ptime = 0.0f;
};

// The composite at every pixel centre of a width x height output.
FloatImage Composite(const CompositeInputs& in, int width, int height);

// The atlas pass: 384 x 256.
FloatImage Atlas(const FloatImage& fx, const FloatImage& previousAtlas, const Pieces& pieces, float aspect);

// The hash of the debris passes.
float H21(float x, float y);

// GL_LINEAR, clamp-to-edge sample at texture coordinates (u, v).
std::array<float, 4> SampleLinear(const FloatImage& image, float u, float v);

}  // namespace debrisref
