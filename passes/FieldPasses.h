// FieldPasses.h - the GPU passes that turn the host's input into the person
// fields: input stabilization, mask, the two blurs, field smoothing, motion,
// the two physics stages and the inertia prefilter.
//
// Each Draw function is one full-screen draw of the screen quad into `out`
// with the viewport at out's size, reading only what it is given (textures,
// targets, uniforms). fieldTexel is taken from the target's size, so at the
// framework's 480-texel width it is (1/480, 1/field height). Temporal passes
// read `previous` and write `out`, which must be different targets; the
// caller flips its pair and counts its warm-up counter down afterwards
// (FieldMath.h).
//
// GL state: every draw restores the framebuffer bindings and the viewport,
// unbinds the textures it bound, and leaves program 0 and texture unit 0
// active. Blend, depth and scissor are not touched (the caller keeps them off).
#pragma once

#include "FFGLGL.h"
#include "FieldMath.h"

namespace fx {

// The support programs of the field passes, compiled through the shared
// program cache (identical programs in one GL context are shared).
struct FieldPrograms {
    ffglex::FFGLShader mask;
    ffglex::FFGLShader blur;
    ffglex::FFGLShader motion;
    ffglex::FFGLShader physics;
    ffglex::FFGLShader stabilization;
    ffglex::FFGLShader fieldSmoothing;
    ffglex::FFGLShader inertiaPrefilter;

    // Compiles in the order mask, blur, motion, physics, stabilization, field
    // smoothing, inertia prefilter and stops at the first failure (the
    // compiler's message has been logged). False when any failed; programs
    // already compiled stay until Release.
    bool Compile();
    void Release();
};

// Input stabilization into an RGBA8 target: calms the input's alpha.
// warm 0 passes the input's alpha through.
void DrawStabilization(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint inputTexture,
                       const ffglex::FFGLFBO& previous, const ffglex::FFGLFBO& out, float amin, float warm);

// Mask pass into the mask raw target. maskMode: 0 alpha, 1 luma key, 2 whole
// frame, 3 the person matte read from matteTexture (uv space, red channel; 0
// means no matte yet: coverage 0).
void DrawMask(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU,
              float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& out, GLuint matteTexture = 0);

// Horizontal blur maskRaw -> blurTemp, then vertical blur blurTemp -> maskRaw.
void DrawBlurs(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskRaw,
               const ffglex::FFGLFBO& blurTemp);

// Field smoothing: current (the blurred mask raw target) blended into previous.
void DrawFieldSmoothing(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                        const ffglex::FFGLFBO& current, const ffglex::FFGLFBO& previous,
                        const ffglex::FFGLFBO& out, float amin, float warm);

// Motion pass; decay is the per-frame factor (MotionDecayFactor).
void DrawMotion(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU,
                float maxV, const ffglex::FFGLFBO& previous, const ffglex::FFGLFBO& out, float sens, float decay,
                float warm);

// Both physics stages: the velocity stage into velocityOut, the physics stage
// into physicsOut, from this frame's mask field and last frame's physics and
// velocity targets. dtSeconds is this frame's interval.
void DrawPhysics(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskField,
                 const ffglex::FFGLFBO& physicsPrevious, const ffglex::FFGLFBO& velocityPrevious,
                 const ffglex::FFGLFBO& velocityOut, const ffglex::FFGLFBO& physicsOut, float dtSeconds, float warm,
                 float inertia);

// Inertia prefilter of this frame's physics field; aspYX = viewport H / max(W, 1).
void DrawInertiaPrefilter(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                          const ffglex::FFGLFBO& physField, const ffglex::FFGLFBO& out, float aspYX);

}  // namespace fx
