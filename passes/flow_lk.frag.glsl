// Coarse-to-fine flow, one pyramid level: Lucas-Kanade over a 5 x 5 window
// (Gaussian weights, Tikhonov-regularised) of the residual motion after last
// frame's signal is shifted by the flow of the coarser level (twice its value:
// a coarser texel is two of this level's). The residual is limited to 1.5
// texels, the range over which the signal's linear model holds; four levels
// follow ten field texels a frame.
// Convention: the signal now at x is last frame's at x - flow.
// Output: (flow in this level's texels per frame, trace of the structure
// tensor, 0). At the finest level (finest 1) what a body's motion is solved
// from instead: the structure tensor G and G times the flow, both weighted by
// the body's coverage w (the signal from 0.02 to 0.2, so a body's blurred
// edge counts whole), in this level's texels. Summed over a body, the
// tensors solve the aperture problem: an edge or a corner constrains the
// flow only along its normal, and the sum of the constraints gives the
// body's one motion where an average of the local flows would not.
//   location 0: w (Gxx, Gxy, Gyy, 0)    location 1: w (G flow, 0, 0)
uniform sampler2D levelTex;   // flow pyramid level: (now, last, d/dx now, d/dy now)
uniform sampler2D coarseTex;  // flow of the coarser level
uniform float hasCoarse;
uniform float finest;
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 tensorFlow;

void main()
{
    ivec2 size = textureSize(levelTex, 0);
    vec2 sizef = vec2(size);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 u0 = hasCoarse > 0.5 ? 2.0 * texture(coarseTex, uv).xy : vec2(0.0);
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxe = 0.0, sye = 0.0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            ivec2 q = clamp(p + ivec2(i, j), ivec2(0), size - 1);
            vec4 s = texelFetch(levelTex, q, 0);
            float last = texture(levelTex, (vec2(q) + 0.5 - u0) / sizef).g;
            float e = s.r - last;
            float w = exp(-0.25 * float(i * i + j * j));
            vec2 wg = w * s.ba;
            sxx += wg.x * s.b;
            sxy += wg.x * s.a;
            syy += wg.y * s.a;
            sxe += wg.x * e;
            sye += wg.y * e;
        }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 1e-6;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 d = -vec2((syy + lambda) * sxe - sxy * sye, (sxx + lambda) * sye - sxy * sxe) / max(det, 1e-12);
    vec2 u = u0 + clamp(d, -1.5, 1.5);
    if (finest > 0.5) {
        float w = smoothstep(0.02, 0.2, texelFetch(levelTex, p, 0).r);
        fragColor = w * vec4(sxx, sxy, syy, 0.0);
        tensorFlow = w * vec4(sxx * u.x + sxy * u.y, sxy * u.x + syy * u.y, 0.0, 0.0);
    } else {
        fragColor = vec4(u, tr, 0.0);
        tensorFlow = vec4(0.0);
    }
}
