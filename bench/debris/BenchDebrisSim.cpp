// BenchDebrisSim.cpp - the simulation side of bench_debris (BenchDebrisSim.h).
#include "BenchDebrisSim.h"

#include <DebrisSim.h>
#include <FrameMath.h>

#include <algorithm>
#include <cmath>

namespace benchdebris {

// Holds everything Make creates. Upload, Draw and the accessors dereference impl_ without a check,
// so Make must have run first.
struct SimSide::Impl {
    fx::DebrisTargets targets;
    fx::DebrisSim sim;
    ffglex::FFGLFBO mask, motion, phys;
};

namespace {
// A field texture filled from a function of uv.
template <typename F>
bool Field(ffglex::FFGLFBO& target, int w, int h, F f) {
    // Creates a w x h RGBA16F target and fills it with f evaluated once per texel; the float
    // texels are given to GL, which stores them at half precision.
    if (!target.Create(GLuint(w), GLuint(h), GL_RGBA16F)) return false;
    std::vector<float> texels(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples at texel centres: with w = 4, x = 0 gives u = 0.125 and x = 3 gives u =
            // 0.875.
            const auto v = f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            // f returns four floats, stored as the RGBA of texel (x, y) in row-major order.
            std::copy(v.begin(), v.end(), texels.begin() + (ptrdiff_t(y) * w + x) * 4);
        }
    glBindTexture(GL_TEXTURE_2D, target.GetTextureID());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}
}  // namespace

bool SimSide::Make(int renderWidth, int renderHeight) {
    // Releasing first means a second Make frees the previous Impl and its GL objects instead of
    // leaking them.
    Release();
    impl_ = new Impl();
    const fx::Size2 field = fx::FieldSize(renderWidth, renderHeight);
    auto body = [](float u, float v) {
        // Normalised distance from an ellipse centred at (0.5, 0.45) with half-axes sqrt(0.03) ≈
        // 0.17 in u and 0.4 in v, so d = 1 on its rim.
        const float d = std::sqrt((u - 0.5f) * (u - 0.5f) / 0.03f + (v - 0.45f) * (v - 0.45f) / 0.16f);
        // Ramps from 0 at the rim to 1 at d = 5/6, giving a solid body with a soft edge.
        return std::clamp((1.0f - d) * 6.0f, 0.0f, 1.0f);
    };
    // The && chain stops at the first failure and returns false; the Impl stays allocated for
    // Release or the next Make to free.
    return impl_->sim.Compile() && impl_->targets.Make() &&
           Field(impl_->mask, field.width, field.height,
                 [&](float u, float v) { return std::array<float, 4>{body(u, v), body(u, v), body(u, v), 0.5f}; }) &&
           Field(impl_->motion, field.width, field.height,
                 [&](float u, float v) { return std::array<float, 4>{body(u, v), 0.0f, 0.5f, 1.0f}; }) &&
           Field(impl_->phys, field.width, field.height,
                 [&](float u, float v) { return std::array<float, 4>{0.4f * body(u, v), 0.2f * body(u, v), 0, 0}; });
}

void SimSide::Release() {
    // Does nothing when Make never ran or Release already ran.
    if (!impl_) return;
    impl_->sim.Release();
    impl_->targets.Release();
    impl_->mask.Release();
    impl_->motion.Release();
    impl_->phys.Release();
    delete impl_;
    impl_ = nullptr;
}

void SimSide::Upload(const StatePictures& state) {
    for (int k = 0; k < 4; ++k) {
        glBindTexture(GL_TEXTURE_2D, impl_->targets.CurrentState(k).GetTextureID());
        // Each picture must hold kDebrisPieces * 4 floats, one RGBA texel per piece.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fx::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, state[size_t(k)].data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void SimSide::Draw(const ffglex::FFGLScreenQuad& quad, ffglex::TextureView fxTexture,
                   const fx::DebrisMaterial& material, float aspect) {
    fx::DebrisSimInputs in;
    in.fxTexture = fxTexture;
    in.physField = impl_->phys.View();
    in.maskField = impl_->mask.View();
    in.motionField = impl_->motion.View();
    in.material = &material;
    // The amount and seed are fixed, so every call simulates with the same inputs.
    in.amount = 0.35f;
    in.seed = fx::DebrisSeed(1);
    in.aspect = aspect;
    impl_->sim.Draw(quad, in, impl_->targets);
}

std::array<ffglex::TextureView, 4> SimSide::Written() const {
    std::array<ffglex::TextureView, 4> out{};
    for (int k = 0; k < 4; ++k) out[size_t(k)] = impl_->targets.OtherState(k).View();
    return out;
}
std::array<ffglex::TextureView, 4> SimSide::Uploaded() const {
    std::array<ffglex::TextureView, 4> out{};
    for (int k = 0; k < 4; ++k) out[size_t(k)] = impl_->targets.CurrentState(k).View();
    return out;
}
const ffglex::FFGLFBO& SimSide::CurrentAtlas() const { return impl_->targets.CurrentAtlas(); }
const ffglex::FFGLFBO& SimSide::OtherAtlas() const { return impl_->targets.OtherAtlas(); }

}  // namespace benchdebris
