#version 410 core
// Physics: the body's velocity from an optical flow of the soft mask and the
// luma (Lucas-Kanade over a 5 x 5 window, Tikhonov-regularised), carried and
// smoothed between frames, and an inertial displacement: a damped spring
// (k = 101, damping ratio 0.35) that the body's acceleration drives.
// Drawn twice with the same inputs: stage 0 writes the spring velocity and
// this frame's tracking signal (velocity pair), stage 1 the body velocity and
// the displacement (physics pair). Velocities are uv units per second,
// displacements uv units.
uniform sampler2D fieldTex;  // maskField of this frame
uniform sampler2D physTex;   // last frame's physics field
uniform sampler2D physVTex;  // last frame's spring velocity, soft mask, luma
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
in vec2 uv;
out vec4 fragColor;

const float kStiffness = 101.0;

float trackSignal(vec2 q)
{
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Measured velocity.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2((trackSignal(q + vec2(e.x, 0.0)) - trackSignal(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                          (trackSignal(q + vec2(0.0, e.y)) - trackSignal(q - vec2(0.0, e.y))) / (2.0 * e.y));
            vec4 V = texture(physVTex, q);
            float t = (trackSignal(q) - (0.75 * V.b + 0.25 * V.a)) / dt;
            float w = exp(-0.25 * float(i * i + j * j));
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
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
    for (int k = 0; k < 8; ++k) {
        float a = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        nbr += m * texture(physTex, q).rg;
        nbrWeight += m;
    }
    nbr /= nbrWeight;

    float keep = exp(-dt * mix(4.0, 1.5, smoothstep(0.3, 0.7, F.g)));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * wt) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // Spring step, velocity first, then position.
    float damping = 2.0 * 0.35 * sqrt(kStiffness);
    vec2 sv = Vp.rg + (-kStiffness * Pp.ba - damping * Vp.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
}
