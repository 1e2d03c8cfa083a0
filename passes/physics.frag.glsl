#version 410 core
// Physics: the body's velocity from an optical flow of the soft mask and the
// luma (Lucas-Kanade over a 5 x 5 window, Tikhonov-regularised), carried and
// smoothed between frames, and an inertial displacement: a damped spring
// (k = 101, damping ratio 0.35) that the body's acceleration drives.
// One draw with two outputs: the spring velocity and this frame's tracking
// signal (velocity pair), and the body velocity and the displacement (physics
// pair). Velocities are uv units per second, displacements uv units.
//
// The window's gradients and temporal changes come from the preparation pass
// (physics_prep): the differences it stored per texel, linearly interpolated
// at the window's points, are exactly the differences of the interpolated
// tracking signal (interpolation is linear, and a one-texel shift moves every
// tap by one texel). The window's points lie 1.5 texels apart, so every one
// is a texel centre or halfway between centres: the interpolation is done
// here from the texels themselves, with weights of one half. Drawn at the
// field size: gl_FragCoord names the texel.
uniform sampler2D fieldTex;     // maskField of this frame
uniform sampler2D physTex;      // last frame's physics field
uniform sampler2D physVTex;     // last frame's spring velocity, soft mask, luma
uniform sampler2D differences;  // physics_prep, padded by `pad` texels
uniform sampler2D neighbours;   // physics_prep, padded by `pad` texels
uniform int pad;
uniform float dt;
uniform float warm;
uniform float inertia;
in vec2 uv;
layout(location = 0) out vec4 velocityOut;
layout(location = 1) out vec4 physicsOut;

const float kStiffness = 101.0;

// The differences at 1.5 * (i, j) texels from the padded texel centre `base`.
vec3 windowDifferences(vec2 base, vec2 paddedSize, int i, int j)
{
    return texture(differences, (base + 1.5 * vec2(float(i), float(j))) / paddedSize).xyz;
}

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec2 size = vec2(textureSize(fieldTex, 0));
    vec2 paddedSize = vec2(textureSize(neighbours, 0));
    vec4 F = texelFetch(fieldTex, texel, 0);
    vec4 Pp = texelFetch(physTex, texel, 0);
    vec4 Vp = texelFetch(physVTex, texel, 0);

    // Measured velocity: gradient = difference / (2 texels), in uv units.
    // The sums are taken over the raw differences and scaled once afterwards:
    // gradient = difference * size / 2, temporal change = difference / dt.
    vec2 toGradient = 0.5 * size;
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    // The 25 points written out, with their weights as constants.
    vec2 base = vec2(texel) + 0.5 + float(pad);
    vec2 toPadded = 1.0 / paddedSize;
#define WINDOW_POINT(I, J)                                                                    \
    {                                                                                         \
        vec3 d = texture(differences, (base + 1.5 * vec2(I, J)) * toPadded).xyz;              \
        vec2 wg = exp(-0.25 * (I * I + J * J)) * d.xy;                                        \
        sxx += wg.x * d.x;                                                                    \
        sxy += wg.x * d.y;                                                                    \
        syy += wg.y * d.y;                                                                    \
        sxt += wg.x * d.z;                                                                    \
        syt += wg.y * d.z;                                                                    \
    }
    WINDOW_POINT(-2.0, -2.0);
    WINDOW_POINT(-1.0, -2.0);
    WINDOW_POINT(0.0, -2.0);
    WINDOW_POINT(1.0, -2.0);
    WINDOW_POINT(2.0, -2.0);
    WINDOW_POINT(-2.0, -1.0);
    WINDOW_POINT(-1.0, -1.0);
    WINDOW_POINT(0.0, -1.0);
    WINDOW_POINT(1.0, -1.0);
    WINDOW_POINT(2.0, -1.0);
    WINDOW_POINT(-2.0, 0.0);
    WINDOW_POINT(-1.0, 0.0);
    WINDOW_POINT(0.0, 0.0);
    WINDOW_POINT(1.0, 0.0);
    WINDOW_POINT(2.0, 0.0);
    WINDOW_POINT(-2.0, 1.0);
    WINDOW_POINT(-1.0, 1.0);
    WINDOW_POINT(0.0, 1.0);
    WINDOW_POINT(1.0, 1.0);
    WINDOW_POINT(2.0, 1.0);
    WINDOW_POINT(-2.0, 2.0);
    WINDOW_POINT(-1.0, 2.0);
    WINDOW_POINT(0.0, 2.0);
    WINDOW_POINT(1.0, 2.0);
    WINDOW_POINT(2.0, 2.0);
#undef WINDOW_POINT
    sxx *= toGradient.x * toGradient.x;
    sxy *= toGradient.x * toGradient.y;
    syy *= toGradient.y * toGradient.y;
    sxt *= toGradient.x / dt;
    syt *= toGradient.y / dt;
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 1e-3;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn)); // key and sensor noise do not read as motion
    float wt = smoothstep(20.0, 200.0, tr) * warm; // trust only where there is structure

    // Neighbour velocity: taps inside the body weigh more, so a limb moves as a whole.
    vec2 nbr = vec2(0.0);
    float nbrWeight = 0.0;
#define NEIGHBOUR(K)                                                                                       \
    {                                                                                                      \
        const float a = 6.28318530718 * K / 8.0;                                                           \
        vec3 n = texture(neighbours, (base + vec2(cos(a), sin(a)) * 2.5) * toPadded).rgb;                 \
        float m = 0.3 + n.b;                                                                               \
        nbr += m * n.rg;                                                                                   \
        nbrWeight += m;                                                                                    \
    }
    NEIGHBOUR(0.0);
    NEIGHBOUR(1.0);
    NEIGHBOUR(2.0);
    NEIGHBOUR(3.0);
    NEIGHBOUR(4.0);
    NEIGHBOUR(5.0);
    NEIGHBOUR(6.0);
    NEIGHBOUR(7.0);
#undef NEIGHBOUR
    nbr /= nbrWeight;

    float keep = exp(-dt * mix(4.0, 1.5, smoothstep(0.3, 0.7, F.g)));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * wt) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // Spring step, velocity first, then position.
    float damping = 2.0 * 0.35 * sqrt(kStiffness);
    vec2 sv = Vp.rg + (-kStiffness * Pp.ba - damping * Vp.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    velocityOut = vec4(sv * warm, F.g, F.a);
    physicsOut = vec4(vel, D * warm);
}
