// Body motion: the body's velocity and the inertial spring, at the coarse
// size of the gathered flow (a sixteenth of the field), so the look is
// displaced as one piece rather than warped texel by texel.
// Velocity: one Lucas-Kanade solve over the body, from the structure tensors
// G and the products G flow of every body texel of the finest flow level,
// summed with a wide Gaussian (sigma 0.15 picture heights) plus a small
// constant floor: v = (sum G + lambda)^-1 sum G flow, lambda = 0.02 trace +
// a tiny floor (nothing to track: 0). Near a body its own motion rules; the
// floor carries the motion of the bodies in view everywhere else, so a body
// moving at a steady speed finds the same velocity wherever it goes and the
// spring it drives is the same all over it. Below 0.03 uv per second a
// velocity reads as rest.
// The measured velocity is followed at a rate of 25 per second (the frames'
// noise is smoothed), and its change drives a damped spring: stiffness 101,
// damping ratio 0.35 (it overshoots visibly), forcing -3 * inertia * the
// acceleration (at most 6 uv per second squared), displacement within +-0.08.
// Two outputs: (velocity uv/s, displacement uv) and (spring velocity uv/s, 0, 0).
uniform sampler2D tensorTex;  // gathered w (Gxx, Gxy, Gyy), finest level's texels
uniform sampler2D flowTex;    // gathered w G flow
uniform vec2 finestSize;      // the finest flow level's size: its texels to uv
uniform sampler2D stateTex;   // last frame's (velocity, displacement)
uniform sampler2D springTex;  // last frame's spring velocity
uniform float aspect;         // picture width / height
uniform float dt;
uniform float warm;
uniform float inertia;
in vec2 uv;
layout(location = 0) out vec4 stateOut;
layout(location = 1) out vec4 springOut;

const float kStiffness = 101.0;
const float kSigma = 0.25;
const float kFloor = 0.02;

void main()
{
    ivec2 size = textureSize(flowTex, 0);
    vec2 sizef = vec2(size);
    // Taps at the corners of 2 x 2 blocks: each reads the block's average.
    ivec2 grid = (size + 1) / 2;
    vec3 g = vec3(0.0);
    vec2 gu = vec2(0.0);
    for (int n = 0; n < grid.y; ++n)
        for (int m = 0; m < grid.x; ++m) {
            vec2 q = vec2(float(2 * m + 1), float(2 * n + 1)) / sizef;
            vec2 d = (q - uv) * vec2(aspect, 1.0);
            float k = exp(-dot(d, d) / (2.0 * kSigma * kSigma)) + kFloor;
            g += k * texture(tensorTex, q).xyz;
            gu += k * texture(flowTex, q).xy;
        }
    float lambda = 0.02 * (g.x + g.z) + 1e-9;
    float det = (g.x + lambda) * (g.z + lambda) - g.y * g.y;
    vec2 v = vec2((g.z + lambda) * gu.x - g.y * gu.y, (g.x + lambda) * gu.y - g.y * gu.x) / max(det, 1e-18);
    vec2 measured = clamp(v / finestSize / dt, -4.0, 4.0);
    measured *= smoothstep(0.01, 0.03, length(measured));

    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 P = texelFetch(stateTex, texel, 0);
    vec2 sv0 = texelFetch(springTex, texel, 0).xy;
    vec2 vel = mix(P.xy, measured, 1.0 - exp(-25.0 * dt)) * warm;
    vec2 acc = clamp((vel - P.xy) / dt, -6.0, 6.0);

    // Spring step, velocity first, then position.
    float damping = 2.0 * 0.35 * sqrt(kStiffness);
    vec2 sv = sv0 + (-kStiffness * P.zw - damping * sv0 - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(P.zw + sv * dt, -0.08, 0.08);
    stateOut = vec4(vel, D * warm);
    springOut = vec4(sv * warm, 0.0, 0.0);
}
