// BenchDebrisSim.h - the simulation side of bench_debris: the ten debris
// targets, the simulation program and person fields for it to read.
#pragma once

#include <DebrisMaterial.h>
#include <FFGLGL.h>

#include <array>
#include <vector>

namespace benchdebris {

// Four 96 x 1 RGBA state pictures (float), piece i at texel i.
using StatePictures = std::array<std::vector<float>, 4>;

class SimSide {
public:
    bool Make(int renderWidth, int renderHeight);
    void Release();
    // Replaces the current state (outside the timed draws).
    void Upload(const StatePictures& state);
    // The four stages, reading the current state and writing the other side.
    void Draw(const ffglex::FFGLScreenQuad& quad, ffglex::TextureView fxTexture, const fx::DebrisMaterial& material,
              float aspect);
    // The other side's state textures (what Draw wrote) and the atlas pair.
    std::array<ffglex::TextureView, 4> Written() const;
    // The current side's state textures (what Upload wrote).
    std::array<ffglex::TextureView, 4> Uploaded() const;
    const ffglex::FFGLFBO& CurrentAtlas() const;
    const ffglex::FFGLFBO& OtherAtlas() const;

private:
    struct Impl;
    Impl* impl_ = nullptr;
};

}  // namespace benchdebris
