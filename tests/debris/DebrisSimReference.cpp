// DebrisSimReference.cpp - the debris step on the CPU (see DebrisSimReference.h).
#include "DebrisSimReference.h"

#include <algorithm>
#include <cmath>

namespace debrisref {

using glslref::fract;
using glslref::SampleLinear;
using glslref::vec2;
using glslref::vec4;

namespace {

float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

float smoothstep(float a, float b, float x) {
    const float t = clampf((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float len(vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

vec4 At(const FloatImage* image, vec2 p) { return SampleLinear(*image, p); }

vec2 WideGradient(const FloatImage* mask, vec2 p) {
    return {At(mask, {p.x + 0.004f, p.y}).z - At(mask, {p.x - 0.004f, p.y}).z,
            At(mask, {p.x, p.y + 0.004f}).z - At(mask, {p.x, p.y - 0.004f}).z};
}

}  // namespace

float h21(vec2 p) { return h21Scaled(p, 1.0f); }

float h21Scaled(vec2 p, float yFactor) {
    p = fract(vec2(p.x * 123.34f, p.y * (yFactor * 456.21f)));
    const float d = p.x * (p.x + 45.32f) + p.y * (p.y + 45.32f);
    p = vec2(p.x + d, p.y + d);
    return fract(p.x * p.y);
}

Piece Step(int i, const Piece& current, const Fields& fields, const Uniforms& u) {
    const fx::DebrisPreset& m = *u.preset;
    const float fi = float(i);
    const float seed = u.seed, aspect = u.aspect, dt = u.dt;
    Piece c = current;
    vec2 pos{c.posX(), c.posY()};
    vec2 vel{c.velX(), c.velY()};
    float life = c.life(), grav = c.gravity(), ang = c.spinAngle(), spin = c.spinRate();
    float size = c.size(), phase = c.phase(), spawned = 0.0f;
    // A stored life scale at or below 0.1, as in a zero-filled slot, counts as 1, so a piece's
    // lifetime is never divided by a near-zero scale.
    float lifeScale = c.lifeScale() > 0.1f ? c.lifeScale() : 1.0f;
    float z = c.z(), zv = c.zVel(), tilt = c.tilt(), tiltv = c.tiltRate();
    const float sMid = (m.mSizeMin + m.mSizeMax) * 0.5f;

    if (life > 0.0f) {
        // Drag time constant grows with size relative to the preset's middle size, clamped to
        // 0.35..2.8 times mTau, so large pieces keep their speed longer.
        const float tau = m.mTau * clampf(size / std::max(sMid, 1e-4f), 0.35f, 2.8f);
        const float k = std::exp(-dt / tau);
        const vec2 g{0.0f, -grav * tau};
        const vec2 vOld = vel;
        // Exact solution of linear drag towards the terminal velocity g = -grav * tau. The factor
        // k multiplies across steps, so two steps of dt/2 land where one step of dt does. Example:
        // tau 7, dt 1/15, from rest with grav 4.9 gives k ≈ 0.99052 and vel.y ≈ -4.9 * 7 * 0.00948
        // ≈ -0.325.
        vel = vec2(g.x + (vOld.x - g.x) * k, g.y + (vOld.y - g.y) * k);
        pos = vec2(pos.x + g.x * dt + (vOld.x - g.x) * tau * (1.0f - k),
                   pos.y + g.y * dt + (vOld.y - g.y) * tau * (1.0f - k));

        // Kick grows with sqrt(dt), as a random walk does. x is divided by the aspect so the kick
        // is even in aspect space. The hashes depend only on slot and seed.
        const float turb = m.mTurb * std::sqrt(dt) * 4.0f;
        vel.x += (h21({fi, seed}) - 0.5f) * turb / aspect;
        vel.y += (h21({seed, fi + 5.0f}) - 0.5f) * turb;

        // Age in seconds since birth. A piece younger than 0.08, or more than 0.28 in front of or
        // behind the picture plane, ignores the body.
        const float age = (1.0f - life) * m.mLife;
        if (u.mCollide > 0.0f && age > 0.08f && std::fabs(z) < 0.28f) {
            const vec4 f = At(fields.mask, pos);
            if (f.x > 0.5f) {
                const vec2 gn = WideGradient(fields.mask, pos);
                // Gradient of the wide channel, taken into aspect space; the normal points down
                // it, i.e. outward. For Body::Left wide falls with x, so n = +x.
                const vec2 gP{gn.x / aspect, gn.y};
                const float gLen = len(gP);
                if (gLen > 1e-6f) {
                    const vec2 n{-gP.x / gLen, -gP.y / gLen};
                    const vec2 vP{vel.x * aspect, vel.y};
                    const vec4 ph = At(fields.phys, pos);
                    const vec2 bP{1.6f * ph.x * aspect, 1.6f * ph.y};
                    vec2 vr{vP.x - bP.x, vP.y - bP.y};
                    const float vn = vr.x * n.x + vr.y * n.y;
                    // Only a piece approaching the body in the body's frame is reflected. The
                    // normal part is reversed and scaled by the restitution, the tangential part
                    // is damped by friction, and the tangential loss feeds spin and tilt.
                    if (vn < 0.0f) {
                        const vec2 vt{vr.x - vn * n.x, vr.y - vn * n.y};
                        const float r = m.mRest * u.mCollide;
                        const float fr = m.mFric * u.mCollide;
                        vr = vec2(-r * vn * n.x + vt.x * (1.0f - fr), -r * vn * n.y + vt.y * (1.0f - fr));
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0f * fr;
                        tiltv += std::fabs(vn) * 6.0f * fr;
                        vel = vec2((bP.x + vr.x) / aspect, bP.y + vr.y);
                    }
                    // The push-out applies whether or not the piece bounced: 0.004 plus 0.03 per
                    // unit of mask y above 0.5, along n, scaled by mCollide.
                    const float pen = std::max((f.y - 0.5f) * 0.03f, 0.0f) + 0.004f;
                    pos.x += n.x / aspect * pen * u.mCollide;
                    pos.y += n.y * pen * u.mCollide;
                }
            }
        }

        // Only falling material (gravity above 0.05) meets the floor. The floor sits at half the
        // piece's size above 0.03, e.g. 0.04 for size 0.02. A rebound slower than 0.06 is zeroed
        // so the piece settles.
        if (u.mFloor > 0.5f && u.mCollide > 0.0f && grav > 0.05f) {
            const float fy = 0.03f + size * 0.5f;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0f) {
                    vel.y = -vel.y * m.mRest;
                    if (vel.y < 0.06f) vel.y = 0.0f;
                    vel.x *= 1.0f - 0.7f * m.mFric;
                    spin *= 0.4f;
                    tiltv *= 0.3f;
                }
                vel.x *= std::exp(-dt * 6.0f * m.mFric);
                // Tilt eases a quarter of the way each frame towards the nearest multiple of pi,
                // so the piece lies flat.
                const float flat = std::floor(tilt / 3.14159f + 0.5f) * 3.14159f;
                tilt = tilt * 0.75f + flat * 0.25f;
            }
        }

        if (u.mCollide > 0.0f) {
            // A side reflects a piece only while it is outside and still moving further out; a
            // piece already heading back in is left alone.
            if ((pos.x < 0.0f && vel.x < 0.0f) || (pos.x > 1.0f && vel.x > 0.0f)) {
                pos.x = clampf(pos.x, 0.0f, 1.0f);
                vel.x = -vel.x * m.mRest;
            }
        }

        zv *= k;
        z = clampf(z + zv * dt, -1.1f, 3.0f);

        ang += spin * dt;
        spin *= std::exp(-dt / 1.5f);
        tilt += tiltv * dt;
        tiltv *= std::exp(-dt / 2.0f);

        // Life runs from 1 to 0 over mLife * lifeScale seconds. Leaving the bounds kills the piece
        // outright; output clamps life at 0.
        life -= dt / (m.mLife * lifeScale);
        if (pos.x < -0.2f || pos.x > 1.2f || pos.y < -0.2f || pos.y > 1.35f) life = 0.0f;
    } else if (h21({fi, seed}) < std::min(u.amount * 0.6f * m.mSpawn, 0.95f)) {
        // Up to 24 hashed candidate points; the first that passes every gate is used. If none
        // passes, the slot stays dead with its old values.
        for (int kk = 0; kk < 24; ++kk) {
            const float k = float(kk);
            const vec2 cand{h21({fi * 1.37f + k, seed * 1.1f}), h21({k * 2.11f + fi, seed * 1.7f + 3.0f})};
            const vec4 ph = At(fields.phys, cand);
            const vec2 bv{1.6f * ph.x, 1.6f * ph.y};
            const float speed = len({bv.x * aspect, bv.y});
            // Edge is 1 on the outline (wide 0.5) and 0 where wide is 0 or 1, so points with |wide
            // - 0.5| > 0.325 are rejected.
            const float edge = 1.0f - 2.0f * std::fabs(At(fields.mask, cand).z - 0.5f);
            const float mot = u.useMotion > 0.5f ? At(fields.motion, cand).x : 1.0f;
            if (edge < 0.35f || mot < 0.3f || At(fields.fx, cand).w < 0.6f) continue;

            const vec2 gn = WideGradient(fields.mask, cand);
            const float gnLen = len(gn);
            const vec2 nout = gnLen > 1e-5f ? vec2(-gn.x / gnLen, -gn.y / gnLen) : vec2(0.0f, 0.0f);
            // A slow body spawns only drips, from downward-facing edges of dripping material. Its
            // drip roll does not depend on the candidate, so a slot's drip is either kept at every
            // candidate or rejected at every candidate.
            const bool drip = m.mDrip > 0.0f && nout.y < -0.55f && speed < 0.15f;
            if (speed < 0.15f && !drip) continue;
            if (drip && h21({fi + 3.0f, seed * 2.3f}) > 0.25f) continue;

            const vec4 hh{h21({fi, seed + 7.0f}), h21({fi + 9.0f, seed}), h21Scaled({seed, fi}, 3.0f),
                          h21({seed * 0.7f, fi + 11.0f})};
            // Strength ramps from 0 at body speed 0.15 to 1 at 1.2.
            const float strong = smoothstep(0.15f, 1.2f, speed);

            pos = cand;
            z = 0.0f;
            life = 1.0f;
            ang = 0.0f;
            tilt = 0.0f;
            spawned = 1.0f;
            phase = 97.0f * hh.x;
            lifeScale = 0.6f + 0.8f * fract(7.31f * hh.x + hh.w);

            // With inertia 0, the inherited velocity, the outward pop and the depth velocity all
            // vanish, leaving only the random kick terms.
            const vec2 B{bv.x * m.mInherit * u.inertia, bv.y * m.mInherit * u.inertia};
            if (drip) {
                vel = vec2(0.0f, -0.05f);
                zv = 0.0f;
            } else {
                const float pop = m.mPop * (0.6f + 0.8f * hh.z) * (0.5f + strong);
                vel = vec2(B.x + nout.x * pop / aspect * u.inertia + (hh.x - 0.5f) * (0.14f / aspect) * (0.5f + strong),
                           B.y + nout.y * pop * u.inertia + (hh.y - 0.5f) * 0.14f * (0.5f + strong));
                zv = (hh.w - 0.5f) * 2.0f * (1.8f * m.mPop + 0.15f) * (0.4f + strong) * u.inertia;
            }
            // A weak non-negative preset gravity becomes a light 0.02..0.14. Any other value is
            // varied by ±20%.
            grav = (m.mG >= 0.0f && m.mG < 0.5f) ? 0.02f + 0.12f * hh.x : m.mG * (0.8f + 0.4f * hh.x);
            spin = (hh.y - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
            tiltv = (hh.z - 0.5f) * 2.0f * (1.2f * m.mSpin + 0.4f) * (0.4f + strong);

            const float target = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
            const float t = strong * std::fabs(m.mSizeBy);
            size = (sMid * (1.0f - t) + target * t) * (0.65f + 0.7f * hh.z) * std::exp((hh.w - 0.5f) * 1.9f);
            size = clampf(size, 0.4f * m.mSizeMin, 2.0f * m.mSizeMax);
            // Heavier pieces keep less of their own kick: it is divided by sqrt(massK), e.g. by
            // about 1.58 at massK 2.5. The inherited part is scaled by 0.7..1.3.
            const float massK = clampf(size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
            if (!drip) {
                const float keep = 0.7f + 0.6f * fract(5.3f * hh.y);
                vel = vec2((vel.x - B.x) / std::sqrt(massK) + B.x * keep, (vel.y - B.y) / std::sqrt(massK) + B.y * keep);
            }
            break;
        }
    }

    // Packed into the four state vec4s in the same layout the tests read back. spawned is 1 only
    // in the frame that spawned the piece.
    Piece out;
    out.s[0] = {pos.x, pos.y, vel.x, vel.y};
    out.s[1] = {std::max(life, 0.0f), grav, ang, spin};
    out.s[2] = {size, phase, spawned, lifeScale};
    out.s[3] = {z, zv, tilt, tiltv};
    return out;
}

}  // namespace debrisref
