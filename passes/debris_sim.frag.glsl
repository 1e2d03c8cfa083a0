// Debris simulation: advances every one of the 96 pieces by one frame.
// Drawn four times per debris frame at 96 x 1 (one texel per piece); each
// draw runs the whole update and writes the state texture named by `stage`:
//   0: position (uv), velocity (uv/s)
//   1: life (1 at birth, 0 = free), gravity (uv/s^2, + = down), spin angle, spin rate
//   2: size (picture heights), phase seed, spawned this frame, life scale
//   3: depth z (picture heights, - = towards the camera), depth velocity, tilt, tilt rate
// Every random number is hash21Cheap of the piece index, `seed` and constants, so
// the four draws of one frame make the same decisions.
//
// Fields are read in uv space: maskField (r mask, g soft, b wide),
// physField (rg body velocity in uv/s), motionField (r history); fxTex is
// this frame's effect picture (premultiplied). Drag and gravity are solved
// in closed form, so the paths do not depend on the frame rate.
// The samplers' units are chosen where the pass binds them.
uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform sampler2D s3Tex;
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mCollide;
uniform float mFloor;
#include "debris_material.glsl"
in vec2 uv;
out vec4 fragColor;

#include "hash.glsl"

// Fields are sampled without derivatives: the spawn loop leaves uniform
// control flow.
vec4 fieldAt(vec2 p) { return textureLod(fieldTex, p, 0.0); }

// Difference of the wide channel across +-0.004 uv (points into the body).
vec2 wideGradient(vec2 p)
{
    return vec2(fieldAt(p + vec2(0.004, 0.0)).b - fieldAt(p - vec2(0.004, 0.0)).b,
                fieldAt(p + vec2(0.0, 0.004)).b - fieldAt(p - vec2(0.0, 0.004)).b);
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = S0.xy;
    vec2 vel = S0.zw;
    float life = S1.x, grav = S1.y, ang = S1.z, spin = S1.w;
    float size = S2.x, phase = S2.y, spawned = 0.0;
    float lifeScale = S2.w > 0.1 ? S2.w : 1.0;
    float z = S3.x, zv = S3.y, tilt = S3.z, tiltv = S3.w;
    float sMid = (mSizeMin + mSizeMax) * 0.5;

    if (life > 0.0) {
        // Drag towards the terminal velocity g with time constant tau.
        float tau = mTau * clamp(size / max(sMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 g = vec2(0.0, -grav * tau);
        vec2 vOld = vel;
        vel = g + (vOld - g) * k;
        pos += g * dt + (vOld - g) * tau * (1.0 - k);

        vel += vec2(hash21Cheap(vec2(fi, seed)) - 0.5, hash21Cheap(vec2(seed, fi + 5.0)) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) *
               sqrt(dt) * 4.0;

        float age = (1.0 - life) * mLife;

        // The body: only pieces at its depth, old enough to have left it.
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 f = fieldAt(pos);
            if (f.r > 0.5) {
                vec2 gn = wideGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gLen = length(gP);
                if (gLen > 1e-6) {
                    vec2 n = -gP / gLen;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = 1.6 * textureLod(physTex, pos, 0.0).rg;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;  // grazing hits spin
                        tiltv += abs(vn) * 6.0 * fr;
                        vel = vec2((bP + vr).x / aspect, (bP + vr).y);
                    }
                    float pen = max((f.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // The floor, for pieces that fall.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;  // settled
                    vel.x *= 1.0 - 0.7 * mFric;
                    spin *= 0.4;
                    tiltv *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);  // lies down flat
            }
        }

        // The picture's sides.
        if (mCollide > 0.0) {
            if ((pos.x < 0.0 && vel.x < 0.0) || (pos.x > 1.0 && vel.x > 0.0)) {
                pos.x = clamp(pos.x, 0.0, 1.0);
                vel.x = -vel.x * mRest;
            }
        }

        zv *= k;
        z = clamp(z + zv * dt, -1.1, 3.0);

        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltv * dt;
        tiltv *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeScale);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (hash21Cheap(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // A free slot: the first of up to 24 candidate points on the moving
        // outline where the effect drew something.
        for (int kk = 0; kk < 24; ++kk) {
            float k = float(kk);
            vec2 c = vec2(hash21Cheap(vec2(fi * 1.37 + k, seed * 1.1)), hash21Cheap(vec2(k * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = 1.6 * textureLod(physTex, c, 0.0).rg;
            float speed = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - 2.0 * abs(fieldAt(c).b - 0.5);
            float mot = useMotion > 0.5 ? textureLod(motionTex, c, 0.0).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || textureLod(fxTex, c, 0.0).a < 0.6) continue;

            vec2 gn = wideGradient(c);
            float gnLen = length(gn);
            vec2 nout = gnLen > 1e-5 ? -gn / gnLen : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && speed < 0.15;  // a slow downward-facing edge
            if (speed < 0.15 && !drip) continue;
            if (drip && hash21Cheap(vec2(fi + 3.0, seed * 2.3)) > 0.25) continue;

            vec4 hh = vec4(hash21Cheap(vec2(fi, seed + 7.0)), hash21Cheap(vec2(fi + 9.0, seed)), hash21Cheap(vec2(seed, fi * 3.0)),
                           hash21Cheap(vec2(seed * 0.7, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, speed);

            pos = c;
            z = 0.0;
            life = 1.0;
            ang = 0.0;
            tilt = 0.0;
            spawned = 1.0;
            phase = 97.0 * hh.x;
            lifeScale = 0.6 + 0.8 * fract(7.31 * hh.x + hh.w);

            vec2 B = bv * mInherit * inertia;
            if (drip) {
                vel = vec2(0.0, -0.05);
                zv = 0.0;
            } else {
                vel = B + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                zv = (hh.w - 0.5) * 2.0 * (1.8 * mPop + 0.15) * (0.4 + strong) * inertia;
            }
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tiltv = (hh.z - 0.5) * 2.0 * (1.2 * mSpin + 0.4) * (0.4 + strong);

            // A wide log-normal spread: many small bits, a few big chunks.
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z) * exp((hh.w - 0.5) * 1.9);
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip) vel = (vel - B) / sqrt(massK) + B * (0.7 + 0.6 * fract(5.3 * hh.y));
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, phase, spawned, lifeScale);
    else
        fragColor = vec4(z, zv, tilt, tiltv);
}
