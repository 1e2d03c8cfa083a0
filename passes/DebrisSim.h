// DebrisSim.h - the debris simulation: the 96 pieces' state on the GPU and
// the program that advances it by one frame.
//
// The state is four 96 x 1 RGBA32F textures (position/velocity; life,
// gravity, spin; size, phase seed, spawned, life scale; depth, tilt), each
// one of a pair; one index names the current side of every pair and of the
// atlas pair (the debris renderer's 384 x 256 RGBA8 picture atlas), which
// lives here too because all ten targets are made, cleared and released
// together. A debris frame draws the four stages into the other side, lets
// the renderer cut the atlas, then flips.
//
// Draw names its input textures by sampler only (the units are picked as
// they are bound) and reads the material from its uniform block
// (DebrisMaterial.h).
//
// GL state: Draw restores the framebuffer bindings and the viewport, unbinds
// every unit it bound and the material's uniform buffer, and leaves program
// 0 and unit 0 active. Blend, depth and scissor are not touched (the caller
// keeps them off).
#pragma once

#include "DebrisMaterial.h"
#include "DebrisPresets.h"
#include "FFGLGL.h"
#include "ProgramQueue.h"

namespace fx {

constexpr int kDebrisStateTextures = 4;

// The ten debris targets (the atlas pair 384 x 256). Made together and cleared to transparent black
// (every slot free, every tile empty); a failed Make leaves none.
struct DebrisTargets {
    ffglex::FFGLFBO state[2][kDebrisStateTextures];
    ffglex::FFGLFBO atlas[2];
    int index = 0;

    // All ten exist and still name live GL objects.
    bool Ready() const;
    bool Make();
    void Release();
    void Flip() { index = 1 - index; }

    const ffglex::FFGLFBO& CurrentState(int k) const { return state[index][k]; }
    const ffglex::FFGLFBO& OtherState(int k) const { return state[1 - index][k]; }
    const ffglex::FFGLFBO& CurrentAtlas() const { return atlas[index]; }
    const ffglex::FFGLFBO& OtherAtlas() const { return atlas[1 - index]; }
};

// Everything one simulation step reads besides the state.
struct DebrisSimInputs {
    ffglex::TextureView fxTexture;    // this frame's effect picture (render size, premultiplied)
    ffglex::TextureView physField;    // rg body velocity, uv per second
    ffglex::TextureView maskField;    // r mask, g soft, b wide
    ffglex::TextureView motionField;  // r motion history
    const DebrisMaterial* material = nullptr;  // holding this frame's preset
    float dtSeconds = 1.0f / 60.0f;  // this frame's interval
    float amount = 0.0f;             // Debris
    float inertia = 1.0f;            // Inertia
    float collide = 1.0f;            // Collide (the preset's collide factor is applied here)
    float ground = 1.0f;             // Ground
    float seed = 1.0f;               // DebrisSeed of this frame's counter
    float useMotion = 1.0f;          // 0 when the effect runs without a motion field
    float aspect = 1.7778f;          // render width / height
};

// seed of the frame whose counter (after its increment) is n.
float DebrisSeed(int frameCounter);
// aspect of a render size, 1.7778 when the height is below 1.
float DebrisAspect(int width, int height);

class DebrisSim {
public:
    // Compiles through the shared program cache; false (compiler log
    // written) on failure.
    bool Compile();
    // The same through a queue: wanted now, or queued ahead of need.
    ProgramStatus Status(ProgramQueue& queue);
    void Ahead(ProgramQueue& queue);
    // Frees the program (a queue holding it must forget it first).
    void Release();
    bool IsReady() const { return program_.Ready(); }

    // The four stages: reads the current state of `targets`, writes the
    // other side (the index is not flipped here). Draws nothing when the
    // program, a target or the material is missing.
    void Draw(const ffglex::FFGLScreenQuad& quad, const DebrisSimInputs& in, const DebrisTargets& targets);

private:
    QueuedProgram program_;
};

}  // namespace fx
