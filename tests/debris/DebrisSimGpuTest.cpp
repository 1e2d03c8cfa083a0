// DebrisSimGpuTest.cpp - the debris simulation drawn on llvmpipe and compared
// piece by piece with the CPU step (DebrisSimReference), on a few pieces in
// fixed fields uploaded as small float textures, plus the behaviour each case
// is there for, checked on the GPU's own output: drag and gravity that do not
// depend on the frame rate, bounces off the body, the floor and the sides,
// death outside the bounds, life scale, and the spawning rules.
//
// Tolerance: 2e-4 + 2e-4 * |value| per state value. Both sides compute in
// float; what is left is exp/sqrt approximations and fused multiply-adds.
// The hashes can differ in their last bits between GPU and CPU and so flip a
// `<` decision: the inputs below keep every decision off a knife edge (pieces
// well inside or outside the body, the floor and the bounds, fields that are
// linear where they are read), and KeepsDecisionsOffKnifeEdges says so for
// the spawn and drip rolls. The reference folds constants into the hash the
// way the GLSL compiler does (h21Scaled).
#include "DebrisSimReference.h"

#include <DebrisSim.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using debrisref::Piece;
using testsupport::FloatImage;

constexpr int kN = fx::kDebrisPieces;
constexpr float kAbsTolerance = 2e-4f;
constexpr float kRelTolerance = 2e-4f;
constexpr float kAspect = 16.0f / 9.0f;

enum Preset { kFragment = 0, kSolid = 1, kWater = 3, kGasFire = 5, kLight = 6, kSandDust = 8 };

// Fields at 32 x 18 (a 16:9 field), built from functions of the texel centre.
struct Scene {
    FloatImage fx, phys, mask, motion;
};

FloatImage Build(int w, int h, const std::function<std::array<float, 4>(float, float)>& f) {
    FloatImage image = FloatImage::Filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = f((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            image.Set(x, y, v[0], v[1], v[2], v[3]);
        }
    return image;
}

enum class Body {
    Left,      // the body fills x < 0.5; the wide channel falls linearly across it, outline at x = 0.5
    FacingUp,  // an outline all over the picture whose outward side is up
    FacingDown // the same, outward side down (where slow edges drip)
};

Scene MakeScene(Body body, float bodyVelX, float bodyVelY, float motion = 1.0f, float fxAlpha = 1.0f) {
    Scene s;
    s.fx = Build(32, 18, [&](float, float) { return std::array<float, 4>{0.5f * fxAlpha, 0.3f, 0.2f, fxAlpha}; });
    s.phys = Build(32, 18, [&](float, float) { return std::array<float, 4>{bodyVelX, bodyVelY, 0, 0}; });
    s.motion = Build(32, 18, [&](float, float) { return std::array<float, 4>{motion, 0, 0, 1}; });
    s.mask = Build(32, 18, [&](float x, float y) {
        float wide = 0.5f;
        float inside = 0.0f;
        switch (body) {
        case Body::Left:
            wide = std::min(std::max(0.5f + (0.5f - x) * 2.0f, 0.0f), 1.0f);
            inside = x < 0.5f ? 1.0f : 0.0f;
            break;
        case Body::FacingUp: wide = 0.5f + (0.5f - y) * 0.6f; break;
        case Body::FacingDown: wide = 0.5f + (y - 0.5f) * 0.6f; break;
        }
        return std::array<float, 4>{inside, wide, wide, 0.5f};
    });
    return s;
}

Piece Living(float x, float y, float vx, float vy, float size, float gravity, float life = 0.5f) {
    Piece p;
    p.s[0] = {x, y, vx, vy};
    p.s[1] = {life, gravity, 0.3f, 1.5f};
    p.s[2] = {size, 40.0f, 0.0f, 1.0f};
    p.s[3] = {0.0f, 0.2f, 0.7f, -0.8f};
    return p;
}

struct Params {
    int preset = kSolid;
    float dt = 1.0f / 60.0f;
    float amount = 0.0f;  // no spawning unless a case asks for it
    float inertia = 1.0f;
    float collide = 1.0f;
    float ground = 1.0f;
    float seed = fx::DebrisSeed(1);
};

debrisref::Uniforms UniformsOf(const Params& p) {
    debrisref::Uniforms u;
    u.preset = &fx::kDebrisPresets[p.preset];
    u.dt = p.dt;
    u.amount = p.amount;
    u.inertia = p.inertia;
    u.seed = p.seed;
    u.aspect = kAspect;
    u.mCollide = p.collide * u.preset->collide;
    u.mFloor = p.ground;
    return u;
}

ffglex::TextureView View(const testsupport::FloatTexture& texture) {
    return ffglex::TextureView{texture.Id(), texture.Width(), texture.Height()};
}

class DebrisSimGpu : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        ASSERT_TRUE(sim.Compile());
        ASSERT_TRUE(quad.Create());
        ASSERT_TRUE(targets.Make());
    }
    void TearDown() override {
        sim.Release();
        material.Release();
        quad.Release();
        targets.Release();
        EXPECT_EQ(testsupport::DescribeNonDefaultGLState(), "");
    }

    // One debris frame's four stages from `pieces`; returns the new state.
    std::vector<Piece> StepGpu(const std::vector<Piece>& pieces, const Scene& scene, const Params& p) {
        for (int k = 0; k < 4; ++k) {
            std::vector<float> texels(size_t(kN) * 4);
            for (int i = 0; i < kN; ++i)
                for (int c = 0; c < 4; ++c) texels[size_t(i) * 4 + size_t(c)] = pieces[size_t(i)].s[size_t(k)][size_t(c)];
            glBindTexture(GL_TEXTURE_2D, targets.CurrentState(k).GetTextureID());
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kN, 1, GL_RGBA, GL_FLOAT, texels.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        testsupport::FloatTexture fx, phys, mask, motion;
        EXPECT_TRUE(fx.Create(scene.fx) && phys.Create(scene.phys) && mask.Create(scene.mask) &&
                    motion.Create(scene.motion));
        fx::DebrisSimInputs in;
        in.fxTexture = View(fx);
        in.physField = View(phys);
        in.maskField = View(mask);
        in.motionField = View(motion);
        EXPECT_TRUE(material.Set(fx::kDebrisPresets[p.preset]));
        in.material = &material;
        in.dtSeconds = p.dt;
        in.amount = p.amount;
        in.inertia = p.inertia;
        in.collide = p.collide;
        in.ground = p.ground;
        in.seed = p.seed;
        in.aspect = kAspect;
        sim.Draw(quad, in, targets);

        std::vector<Piece> out(static_cast<size_t>(kN));
        for (int k = 0; k < 4; ++k) {
            std::vector<float> texels(size_t(kN) * 4);
            glBindFramebuffer(GL_FRAMEBUFFER, targets.OtherState(k).GetGLID());
            glReadPixels(0, 0, kN, 1, GL_RGBA, GL_FLOAT, texels.data());
            for (int i = 0; i < kN; ++i)
                for (int c = 0; c < 4; ++c) out[size_t(i)].s[size_t(k)][size_t(c)] = texels[size_t(i) * 4 + size_t(c)];
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return out;
    }

    std::vector<Piece> StepCpu(const std::vector<Piece>& pieces, const Scene& scene, const Params& p) {
        const debrisref::Fields fields{&scene.fx, &scene.phys, &scene.mask, &scene.motion};
        const debrisref::Uniforms u = UniformsOf(p);
        std::vector<Piece> out;
        for (int i = 0; i < kN; ++i) out.push_back(debrisref::Step(i, pieces[size_t(i)], fields, u));
        return out;
    }

    // GPU against CPU for every value of every piece; returns the GPU state.
    std::vector<Piece> StepAndCompare(const std::string& name, const std::vector<Piece>& pieces, const Scene& scene,
                                      const Params& p) {
        const std::vector<Piece> gpu = StepGpu(pieces, scene, p);
        const std::vector<Piece> cpu = StepCpu(pieces, scene, p);
        float worst = 0.0f, worstAbs = 0.0f;
        for (int i = 0; i < kN; ++i)
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 4; ++c) {
                    const float g = gpu[size_t(i)].s[size_t(k)][size_t(c)], r = cpu[size_t(i)].s[size_t(k)][size_t(c)];
                    const float d = std::fabs(g - r);
                    worst = std::max(worst, d / (kAbsTolerance + kRelTolerance * std::fabs(r)));
                    worstAbs = std::max(worstAbs, d);
                    EXPECT_LE(d, kAbsTolerance + kRelTolerance * std::fabs(r))
                        << name << ": piece " << i << " state " << k << "." << "xyzw"[c] << " GPU " << g << " CPU " << r;
                }
        std::printf("[ measure  ] %-30s max |GPU - CPU| = %.2g (%.3f of the tolerance)\n", name.c_str(),
                    double(worstAbs), double(worst));
        return gpu;
    }

    fx::DebrisSim sim;
    fx::DebrisMaterial material;
    ffglex::FFGLScreenQuad quad;
    fx::DebrisTargets targets;
};

std::vector<Piece> Free() { return std::vector<Piece>(static_cast<size_t>(kN)); }

// ---- living pieces

TEST_F(DebrisSimGpu, DragAndGravityAreSolvedExactly) {
    // Pieces of several sizes and speeds in the open (no body, floor or side
    // within reach). Two steps of 1/30 s land where one step of 1/15 s does,
    // and a heavy piece falls faster than a light one.
    const Scene scene = MakeScene(Body::Left, 0.0f, 0.0f);
    std::vector<Piece> pieces = Free();
    pieces[3] = Living(0.75f, 0.7f, 0.3f, 0.5f, 0.021f, 4.9f);
    pieces[17] = Living(0.8f, 0.6f, 0.0f, 0.0f, 0.006f, 4.9f);     // light: size clamp 0.35 of the middle
    pieces[18] = Living(0.8f, 0.6f, -0.2f, -0.1f, 0.015f, 4.9f);
    pieces[40] = Living(0.7f, 0.8f, 0.0f, 0.0f, 0.09f, 4.9f);     // heavy: clamp 2.8
    pieces[95] = Living(0.9f, 0.5f, -0.4f, 0.9f, 0.03f, 0.5f);
    Params whole;
    whole.dt = 1.0f / 15.0f;
    Params half;
    half.dt = 1.0f / 30.0f;
    const std::vector<Piece> once = StepAndCompare("drag and gravity, 1/15 s", pieces, scene, whole);
    const std::vector<Piece> first = StepAndCompare("drag and gravity, 1/30 s", pieces, scene, half);
    const std::vector<Piece> twice = StepGpu(first, scene, half);
    for (int i : {3, 17, 18, 40, 95})
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(twice[size_t(i)].s[0][size_t(c)], once[size_t(i)].s[0][size_t(c)], 2e-5f) << i << " " << c;
    EXPECT_LT(once[40].velY(), once[17].velY());
    // The closed form for the heavy piece from rest, tau = 2.5 * 2.8 s (in
    // double; the float program loses ~1e-5 to the cancellation in dt - tau (1 - k)).
    const double tau = 2.5 * 2.8, k = std::exp(-double(whole.dt) / tau);
    EXPECT_NEAR(once[40].velY(), -4.9 * tau * (1.0 - k), 1e-5);
    EXPECT_NEAR(once[40].posY(), 0.8 - 4.9 * tau * (double(whole.dt) - tau * (1.0 - k)), 5e-5);
}

TEST_F(DebrisSimGpu, BodyCollisionReflectsAndPushesOut) {
    // Body on the left, moving right at 0.05 uv/s; its outward normal is +x.
    const Scene scene = MakeScene(Body::Left, 0.05f, 0.0f);
    std::vector<Piece> pieces = Free();
    pieces[0] = Living(0.35f, 0.5f, -0.5f, 0.2f, 0.02f, 4.9f);   // moving into the body: bounces
    pieces[1] = Living(0.35f, 0.5f, 0.6f, 0.0f, 0.02f, 4.9f);    // moving out: only pushed out
    pieces[2] = Living(0.35f, 0.5f, -0.5f, 0.2f, 0.02f, 4.9f);   // in front of the body: passes
    pieces[2].z() = 0.5f;
    pieces[3] = Living(0.35f, 0.5f, -0.5f, 0.2f, 0.02f, 4.9f, 0.99f);  // 0.02 s old: still leaving it
    pieces[4] = Living(0.75f, 0.5f, -0.5f, 0.2f, 0.02f, 4.9f);   // outside the body
    Params p;
    const std::vector<Piece> gpu = StepAndCompare("body collision", pieces, scene, p);
    const float bodyX = 1.6f * 0.05f;  // body velocity in uv/s
    // Bounced: moving out relative to the body, slower than it came in, spinning.
    EXPECT_GT(gpu[0].velX() - bodyX, 0.0f);
    EXPECT_LT(gpu[0].velX() - bodyX, 0.45f * (0.5f + bodyX) + 1e-3f);
    EXPECT_GT(gpu[0].posX(), 0.35f - 0.5f / 60.0f + 0.004f / kAspect - 1e-4f);
    EXPECT_GT(gpu[0].tiltRate(), pieces[0].tiltRate());
    EXPECT_GT(gpu[1].velX(), 0.5f);
    EXPECT_GT(gpu[1].posX(), 0.35f + 0.6f / 60.0f);  // pushed beyond its own motion
    EXPECT_LT(gpu[2].velX(), 0.0f);
    EXPECT_LT(gpu[3].velX(), 0.0f);
    EXPECT_LT(gpu[4].velX(), 0.0f);

    // "Light" (collide factor 0) and Collide 0 pass through the body.
    for (Params through : {Params{kLight}, Params{kSolid, 1.0f / 60.0f, 0.0f, 1.0f, 0.0f}}) {
        const std::vector<Piece> passed = StepAndCompare("through the body", pieces, scene, through);
        EXPECT_LT(passed[0].velX(), 0.0f);
        EXPECT_LT(passed[0].posX(), 0.35f);
    }
}

TEST_F(DebrisSimGpu, FloorAndSides) {
    const Scene scene = MakeScene(Body::Left, 0.0f, 0.0f);
    std::vector<Piece> pieces = Free();
    pieces[10] = Living(0.7f, 0.03f, 0.4f, -2.0f, 0.02f, 4.9f);   // hits hard: bounces
    pieces[11] = Living(0.8f, 0.04f, 0.4f, -0.02f, 0.02f, 4.9f);  // slow: settles (0.45 * 0.1 < 0.06)
    pieces[12] = Living(0.01f, 0.5f, -0.9f, 0.0f, 0.02f, 4.9f);   // leaves on the left
    pieces[13] = Living(0.99f, 0.5f, 0.9f, 0.0f, 0.02f, 4.9f);    // leaves on the right
    pieces[14] = Living(0.6f, 0.03f, 0.0f, -1.0f, 0.02f, -0.9f);  // rising material: no floor
    Params p;
    std::vector<Piece> gpu = StepAndCompare("floor and sides", pieces, scene, p);
    EXPECT_FLOAT_EQ(gpu[10].posY(), 0.04f);
    EXPECT_GT(gpu[10].velY(), 0.06f);
    EXPECT_LT(gpu[10].velX(), 0.4f * (1.0f - 0.7f * 0.3f));
    EXPECT_FLOAT_EQ(gpu[11].posY(), 0.04f);
    EXPECT_EQ(gpu[11].velY(), 0.0f);
    EXPECT_LT(std::fabs(gpu[11].tilt()), 0.7f);  // lying down flat
    EXPECT_EQ(gpu[12].posX(), 0.0f);
    EXPECT_GT(gpu[12].velX(), 0.0f);
    EXPECT_EQ(gpu[13].posX(), 1.0f);
    EXPECT_LT(gpu[13].velX(), 0.0f);
    EXPECT_LT(gpu[14].posY(), 0.03f);

    // Ground 0: no floor, sides stay. Collide 0: neither.
    p.ground = 0.0f;
    gpu = StepAndCompare("floor off", pieces, scene, p);
    EXPECT_LT(gpu[10].posY(), 0.03f);
    EXPECT_EQ(gpu[12].posX(), 0.0f);
    p.ground = 1.0f;
    p.collide = 0.0f;
    gpu = StepAndCompare("collide off", pieces, scene, p);
    EXPECT_LT(gpu[10].posY(), 0.03f);
    EXPECT_LT(gpu[12].posX(), 0.0f);
    EXPECT_GT(gpu[13].posX(), 1.0f);
}

TEST_F(DebrisSimGpu, DeathOutsideTheBoundsAndLifeScale) {
    const Scene scene = MakeScene(Body::Left, 0.0f, 0.0f);
    std::vector<Piece> pieces = Free();
    pieces[20] = Living(0.6f, 1.349f, 0.0f, 3.0f, 0.02f, 0.5f);   // over the top
    pieces[21] = Living(1.199f, 0.5f, 3.0f, 0.0f, 0.02f, 0.5f);   // off the right (sides off)
    pieces[22] = Living(-0.199f, 0.5f, -3.0f, 0.0f, 0.02f, 0.5f); // off the left
    pieces[23] = Living(0.6f, -0.199f, 0.0f, -3.0f, 0.02f, 4.9f); // below the bottom
    pieces[24] = Living(0.6f, 1.2f, 0.0f, 1.0f, 0.02f, 0.5f);     // still inside
    pieces[30] = Living(0.6f, 0.5f, 0.0f, 0.0f, 0.02f, 0.5f, 0.8f);
    pieces[30].lifeScale() = 1.4f;
    pieces[31] = pieces[30];
    pieces[31].lifeScale() = 0.6f;
    pieces[32] = pieces[30];
    pieces[32].lifeScale() = 0.05f;  // below 0.1: taken as 1
    pieces[33] = Living(0.6f, 0.5f, 0.0f, 0.0f, 0.02f, 0.5f, 0.001f);  // its last frame
    Params p;
    p.collide = 0.0f;
    const std::vector<Piece> gpu = StepAndCompare("death and life scale", pieces, scene, p);
    for (int i : {20, 21, 22, 23}) EXPECT_EQ(gpu[size_t(i)].life(), 0.0f) << i;
    EXPECT_GT(gpu[24].life(), 0.0f);
    const float mLife = fx::kDebrisPresets[kSolid].mLife;
    EXPECT_NEAR(gpu[30].life(), 0.8f - p.dt / (mLife * 1.4f), 1e-6f);
    EXPECT_NEAR(gpu[31].life(), 0.8f - p.dt / (mLife * 0.6f), 1e-6f);
    EXPECT_NEAR(gpu[32].life(), 0.8f - p.dt / mLife, 1e-6f);
    EXPECT_EQ(gpu[33].life(), 0.0f);  // stored as 0, not negative
}

TEST_F(DebrisSimGpu, GasFireFloatsFreeWithTurbulence) {
    // Rising pieces below the floor height: no floor for them (gravity
    // <= 0.05), and the turbulence kicks each one its own way.
    const Scene scene = MakeScene(Body::Left, 0.0f, 0.0f);
    std::vector<Piece> pieces = Free();
    for (int i = 50; i < 58; ++i) pieces[size_t(i)] = Living(0.7f, 0.02f, 0.0f, 0.0f, 0.03f, -0.9f);
    Params p;
    p.preset = kGasFire;
    const std::vector<Piece> gpu = StepAndCompare("gas fire", pieces, scene, p);
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 50; i < 58; ++i) {
        EXPECT_LT(gpu[size_t(i)].posY(), 0.03f + 0.015f) << i;
        lowest = std::min(lowest, gpu[size_t(i)].velX());
        highest = std::max(highest, gpu[size_t(i)].velX());
    }
    EXPECT_GT(highest - lowest, 0.02f);
}

// ---- spawning

// Every spawn roll and drip roll of these tests lies well away from its
// threshold, so GPU and CPU hashes make the same decisions.
TEST(DebrisSimInputs, KeepsDecisionsOffKnifeEdges) {
    const float seed = fx::DebrisSeed(1);
    for (int i = 0; i < kN; ++i) {
        const float roll = debrisref::h21({float(i), seed});
        for (float threshold : {0.95f, 0.6f * 0.35f * 2.2f, 0.6f})
            EXPECT_GT(std::fabs(roll - threshold), 1e-3f) << i;
        EXPECT_GT(std::fabs(debrisref::h21({float(i) + 3.0f, seed * 2.3f}) - 0.25f), 1e-3f) << i;
    }
}

TEST_F(DebrisSimGpu, SpawningFromTheMovingOutline) {
    // Moving fast everywhere (|bv| > 1.2 uv/s in aspect space): every
    // candidate passes, so a slot spawns exactly when its roll passes.
    // Sand Dust at Debris 1: 0.6 * 3 = 1.8, capped at 0.95.
    const Scene scene = MakeScene(Body::FacingUp, 0.5f, 0.3f);
    Params p;
    p.preset = kSandDust;
    p.amount = 1.0f;
    const std::vector<Piece> gpu = StepAndCompare("spawn, sand dust", Free(), scene, p);
    int capped = 0;
    for (int i = 0; i < kN; ++i) {
        const bool rolled = debrisref::h21({float(i), p.seed}) < 0.95f;
        capped += rolled ? 0 : 1;
        EXPECT_EQ(gpu[size_t(i)].spawned(), rolled ? 1.0f : 0.0f) << i;
        EXPECT_EQ(gpu[size_t(i)].life(), rolled ? 1.0f : 0.0f) << i;
        if (!rolled) continue;
        EXPECT_GE(gpu[size_t(i)].lifeScale(), 0.6f);
        EXPECT_LE(gpu[size_t(i)].lifeScale(), 1.4f);
        EXPECT_GE(gpu[size_t(i)].size(), 0.4f * 0.003f);
        EXPECT_LE(gpu[size_t(i)].size(), 2.0f * 0.007f);
        EXPECT_GT(gpu[size_t(i)].velY(), 0.0f);  // along the body and out of the upward outline
    }
    EXPECT_GT(capped, 0) << "no roll above the cap: the cap is not shown";

    // The next frame: nothing is newborn any more.
    const std::vector<Piece> next = StepGpu(gpu, scene, Params{kSandDust, 1.0f / 60.0f, 0.0f});
    for (int i = 0; i < kN; ++i) EXPECT_EQ(next[size_t(i)].spawned(), 0.0f) << i;
}

TEST_F(DebrisSimGpu, StillBodySpawnsOnlyDrips) {
    Params p;
    p.amount = 1.0f;
    p.preset = kFragment;
    std::vector<Piece> gpu = StepAndCompare("still body, fragment", Free(), MakeScene(Body::FacingDown, 0, 0), p);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(gpu[size_t(i)].life(), 0.0f) << i;

    p.preset = kWater;
    gpu = StepAndCompare("still body, water drips", Free(), MakeScene(Body::FacingDown, 0, 0), p);
    int drips = 0;
    for (int i = 0; i < kN; ++i) {
        if (gpu[size_t(i)].spawned() < 0.5f) continue;
        ++drips;
        EXPECT_EQ(gpu[size_t(i)].velX(), 0.0f);
        EXPECT_FLOAT_EQ(gpu[size_t(i)].velY(), -0.05f);
        EXPECT_EQ(gpu[size_t(i)].zVel(), 0.0f);
    }
    EXPECT_GT(drips, 0);
    // Drips only from downward-facing edges.
    gpu = StepAndCompare("still body, water, edge up", Free(), MakeScene(Body::FacingUp, 0, 0), p);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(gpu[size_t(i)].life(), 0.0f) << i;
}

TEST_F(DebrisSimGpu, NoSpawnWithoutMotionOrPicture) {
    Params p;
    p.amount = 1.0f;
    p.preset = kFragment;
    for (const Scene& scene : {MakeScene(Body::FacingUp, 0.5f, 0.3f, 0.2f), MakeScene(Body::FacingUp, 0.5f, 0.3f, 1.0f, 0.5f)}) {
        const std::vector<Piece> gpu = StepAndCompare("no motion or no picture", Free(), scene, p);
        for (int i = 0; i < kN; ++i) EXPECT_EQ(gpu[size_t(i)].life(), 0.0f) << i;
    }
}

TEST_F(DebrisSimGpu, InertiaZeroLeavesOnlyTheRandomKick) {
    // Two bodies moving differently, both fast enough for the full strength:
    // with Inertia 0 the newborn pieces do not know which one threw them.
    const Scene right = MakeScene(Body::FacingUp, 0.6f, 0.0f);
    const Scene down = MakeScene(Body::FacingUp, 0.0f, -0.8f);
    Params p;
    p.amount = 1.0f;
    p.preset = kFragment;
    p.inertia = 0.0f;
    const std::vector<Piece> a = StepAndCompare("inertia 0, body right", Free(), right, p);
    const std::vector<Piece> b = StepAndCompare("inertia 0, body down", Free(), down, p);
    p.inertia = 1.0f;
    const std::vector<Piece> c = StepAndCompare("inertia 1, body right", Free(), right, p);
    int born = 0;
    for (int i = 0; i < kN; ++i) {
        if (a[size_t(i)].spawned() < 0.5f) continue;
        ++born;
        EXPECT_NEAR(a[size_t(i)].velX(), b[size_t(i)].velX(), 1e-6f) << i;
        EXPECT_NEAR(a[size_t(i)].velY(), b[size_t(i)].velY(), 1e-6f) << i;
        EXPECT_EQ(a[size_t(i)].zVel(), 0.0f) << i;
        EXPECT_LE(std::fabs(a[size_t(i)].velX()), 0.07f * 1.5f / kAspect / std::sqrt(0.4f) + 1e-6f) << i;
        EXPECT_GT(c[size_t(i)].velX(), a[size_t(i)].velX() + 0.5f) << i;  // inherits the body's push
    }
    EXPECT_GT(born, 10);
}

}  // namespace
