// ---- ZubFX common
// The library every effect of the family is compiled with. It sits between
// the safe maths and the effect body, whose macros send the guarded built-ins
// (pow, sqrt, log, log2, atan, normalize, smoothstep) to their fx versions,
// so they are written plainly here.
//
// uv space: (0,0)..(1,1) over the visible picture, input coordinates are
// uv * maxUV. P space: (uv.x * ASPECT(), uv.y), one unit = picture height.
// Colours are premultiplied unless a name says RGB or an argument is straight.
// Every function uses only names defined above it.

// Program switches: each feature below is compiled in unless its switch was
// defined 0 in front of the text, which the framework does only for a frame
// that cannot use it (a cheaper variant of the same program, same picture).
#ifndef FX_USE_STUDIO
#define FX_USE_STUDIO 1       // the 3D finish (Studio_3D above 0.001)
#endif
#ifndef FX_USE_VOLUME
#define FX_USE_VOLUME 1       // vol3D's lighting; off only where every amt it gets is 0
#endif
#ifndef FX_USE_LOGO
#define FX_USE_LOGO 1         // the brand logo (off while none is loaded)
#endif
#ifndef FX_USE_INERTIA
#define FX_USE_INERTIA 1      // the generic body lag (Inertia above 0)
#endif
#ifndef FX_USE_INERTIA_TAPS
#define FX_USE_INERTIA_TAPS 1 // its per-pixel taps of the physics field
#endif
#ifndef FX_USE_INERTIA_PRE
#define FX_USE_INERTIA_PRE 1  // its read of the prefiltered field
#endif

uniform vec2 maxUV;            // visible part of the input texture
uniform sampler2D maskField;   // r mask, g small blur, b large blur, a luma
uniform vec2 fieldTexel;       // one mask-field texel in uv
uniform float beatClock;       // host bars elapsed, fractional
uniform sampler2D motionField; // r motion history, g raw motion, b luma
uniform sampler2D physField;   // rg body velocity (uv/s), ba spring displacement (uv)

#define PI 3.14159265359
#define TAU 6.28318530718

vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

#include "coords.glsl"

#include "hash.glsl"

// ---- Noises.
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x),
               mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x), u.y);
}

vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

// 3D simplex noise, about -1..1 (mod-289 permutation polynomial, gradients on
// a 7x7 ring).
float snoise(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);

    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = _m289(i);
    vec4 p = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0)) + i.x +
                   vec4(0.0, i1.x, i2.x, 1.0));

    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;

    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);

    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);

    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));

    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;

    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    vec4 norm = _tis(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

float fbm2(vec2 p) {
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 5; ++k) {
        s += a * vnoise(p);
        p = rot2(0.5) * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}

float fbm3(vec3 p) {
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 4; ++k) {
        s += a * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

// ---- Colour and input access.
#include "luma.glsl"

vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }
vec3 srcRGB(vec2 p) { return straightRGB(srcPM(p)); }

// The person mask at full resolution, honouring Scope and Mask_Source.
float maskAt(vec2 p) {
    vec4 c = srcPM(p);
    if (Scope < 0.5) return 1.0; // "Full Frame"
    int m = int(Mask_Source + 0.5);
    if (m == 2) return texture(maskField, clamp(p, 0.0, 1.0)).r; // "Person Matte": the matte, as the mask field holds it
    if (m == 1) { // "Luma Key"
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(straightRGB(c))) * step(1e-4, c.a);
    }
    return c.a; // "Alpha (ZubAlpha)"
}

vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// Straight colour lit as a 3D volume: the blurred masks are an inflated height
// field, the picture's luma adds fine relief. The lighting is normalised so a
// flat field (unkeyed or full-frame input) keeps its look exactly.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
#if !FX_USE_VOLUME
    return col;
#else
    if (amt <= 0.001) return col;
    vec2 e = fieldTexel * 2.0;
    vec4 F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    vec2 gB = vec2(Fx1.b * 0.65 + Fx1.g * 0.35 - Fx0.b * 0.65 - Fx0.g * 0.35,
                   Fy1.b * 0.65 + Fy1.g * 0.35 - Fy0.b * 0.65 - Fy0.g * 0.35);
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    vec2 gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r); // crisp silhouette edge, for the rim
    vec3 N = normalize(vec3(-(gB * 7.0 + gM * 1.2 + gL * 1.8), 1.0));

    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = mix(1.0, smoothstep(0.0, 0.6, F.b) * 0.45 + 0.55, step(0.02, 1.0 - F.b));

    vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + F.g * 0.5));
#endif
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
    return vec4(vol3D(straightRGB(pm), uv, amt) * pm.a, pm.a);
}

// Gradient of mask-field channel ch (0..3) in uv units; points into the person.
vec2 fieldGrad(vec2 p, int ch) {
    vec2 e = fieldTexel * 1.5;
    vec4 a = field(p + vec2(e.x, 0.0));
    vec4 b = field(p - vec2(e.x, 0.0));
    vec4 c = field(p + vec2(0.0, e.y));
    vec4 d = field(p - vec2(0.0, e.y));
    return vec2(a[ch] - b[ch], c[ch] - d[ch]) / (2.0 * e);
}

#include "colour.glsl"

// ---- end common

// ---- Physics: the body's velocity and the inertial spring in P space.
vec2 bodyVelP(vec2 p) {
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}
vec2 inertiaP(vec2 p) {
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// ---- 2D to 3D.

// A glossy tube along the contour cb of the wide blurred mask; premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy) {
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    float nz = (fbm2(uv * vec2(resolution.x / resolution.y, 1.0) * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;
    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz, nz) * 0.6, 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = pow(1.0 - N.z, 2.0);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    // The highlight and fresnel terms add up past 1: kept to a displayable
    // colour so the premultiplied result never has colour above its alpha.
    return vec4(clamp(col, 0.0, 1.0) * al, al);
}

// The effect's premultiplied output turned into a lit 3D figure: a dome that
// follows the body plus fine relief, a key light that swings with the body's
// motion, an edge tube made of the effect's own material and a drop shadow.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    vec2 e = fieldTexel * 2.0;
    vec4 F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    vec2 gB = vec2(Fx1.b * 0.65 + Fx1.g * 0.35 - Fx0.b * 0.65 - Fx0.g * 0.35,
                   Fy1.b * 0.65 + Fy1.g * 0.35 - Fy0.b * 0.65 - Fy0.g * 0.35);
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    vec3 N = normalize(vec3(-(gB * 7.5 + gL * 2.2) * relief, 1.0));

    vec3 c = straightRGB(fx);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0); // the effect's own hue at full value

    vec2 bv = bodyVel(uv) * 1.6;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    float hv = max(dot(N, normalize(Lk + V)), 0.0);
    float coat = pow(hv, 110.0);
    float broad = pow(hv, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b)); // creases near the outline

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao +
               vec3(1.0, 0.97, 0.92) * (coat * 0.95 + broad * 0.18) +
               mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-lit * 1.7); // filmic: no clipped colours
    float grey = luma(lit);
    lit = clamp(mix(vec3(grey), lit, 1.18), 0.0, 1.0); // keeps the effect's colours vivid, inside 0..1
    vec4 r = vec4(mix(c, lit, clamp(relief * 1.1, 0.0, 1.0)) * fx.a, fx.a);

    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    // Soft drop shadow plus a tight contact shadow: the figure floats just off
    // the background.
    float sh = smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) * 0.55 +
               smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b) * 0.35;
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

// Lays a premultiplied hud over a straight colour and its alpha; keeps soft
// edges right over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// ---- Brand kit
// Text lines and a logo picture drawn by the effect in P space. The brand kit
// (Branded) renders the lines into brandTex and binds the logo; effects that
// are not branded leave every uniform at 0, so every text helper gives 0 and
// every logo helper vec4(0).
uniform sampler2D brandTex;  // line atlas, red = coverage; line k in rows 64k..64k+63, text top at row 64k
uniform vec4 brandRow[16];   // per line: x used width / atlas width, y v of slot top, z v of slot bottom, w width in line heights
uniform int brandLines;      // number of text lines, 0..16
uniform sampler2D brandLogo; // premultiplied logo, top row first, mipmapped
uniform vec4 brandLogoInfo;  // x loaded (0/1), y aspect w/h, z placement index, w opacity
uniform vec4 brandLogoPos;   // xy offsets, z size factor, w texture height in texels

// Width of line k in line heights; 0 for a line that does not exist.
float brandW(int k) { return (k >= 0 && k < brandLines) ? brandRow[clamp(k, 0, 15)].w : 0.0; }

// Coverage of line k at q, in line heights: x from 0 to brandW(k), y from 0
// (bottom) to 1 (top). The tests are written so a NaN q gives no ink.
float brandInk(int k, vec2 q) {
    if (k < 0 || k >= brandLines) return 0.0;
    vec4 row = brandRow[clamp(k, 0, 15)];
    if (!(q.y >= 0.0 && q.y <= 1.0 && q.x >= 0.0 && q.x <= row.w)) return 0.0;
    vec2 t = vec2(q.x / max(row.w, 1e-4) * row.x, mix(row.z, row.y, q.y));
    return texture(brandTex, t).r;
}

// Line k with its bottom-left corner at org and line height h.
float brandText(int k, vec2 P, vec2 org, float h) { return brandInk(k, (P - org) / h); }

#if FX_USE_LOGO
bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandLogoInfo.x > 0.5 && int(brandLogoInfo.z + 0.5) == 1; }
#else
bool brandHasLogo() { return false; }
bool brandWithText() { return false; }
#endif
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }

// Logo colour at q (0..1 over the logo box, y up) at mip level lod. The level
// is explicit because the logo is drawn inside per-pixel branches, where
// implicit derivatives are undefined.
vec4 brandLogoPML(vec2 q, float lod) {
#if !FX_USE_LOGO
    return vec4(0.0);
#endif
    if (brandLogoInfo.x < 0.5) return vec4(0.0);
    if (!(q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0)) return vec4(0.0);
    return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * clamp(brandLogoInfo.w, 0.0, 1.0);
}

// Mip level for a logo box h tall: texture texels per screen pixel.
float brandLogoLod(float h) { return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0))); }

vec4 brandLogoPM(vec2 q) { return brandLogoPML(q, 0.0); }

// Logo box of height h with its bottom-left corner at org.
vec4 brandLogoAt(vec2 P, vec2 org, float h) {
    return brandLogoPML((P - org) / vec2(h * brandLogoAsp(), h), brandLogoLod(h));
}

// Room a "With Text" logo takes left of a text line of height h: the logo's
// width plus a gap of 0.35 line heights.
float brandLogoGap(float h) {
    if (!brandWithText()) return 0.0;
    return h * 1.25 * brandLogoPos.z * brandLogoAsp() + h * 0.35;
}

// "With Text" logo left of a text line whose box starts at textOrg; the logo
// is centred on the line and Logo_X/Logo_Y move it by three line heights.
vec4 brandLogoBeside(vec2 P, vec2 textOrg, float h) {
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x - brandLogoGap(h), textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}

// The box (xy lower-left, zw upper-right corner, P space) of a "With Text"
// logo right after a text line of width textW (P units).
vec4 brandLogoAfterBox(vec2 textOrg, float h, float textW) {
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x + textW + h * 0.35, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return vec4(org, org + vec2(lh * brandLogoAsp(), lh));
}

// "With Text" logo right after a text line of width textW (P units).
vec4 brandLogoAfter(vec2 P, vec2 textOrg, float h, float textW) {
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x + textW + h * 0.35, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}

// Alignment: org is the bottom-left (L), bottom-right (R) or bottom-middle (C)
// point of the line box.
float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h); }
float brandC(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h * 0.5, 0.0), h); }

// Bold by b (0..1): strokes grow by up to 0.075 line heights, to the right for
// left-aligned text and to the left for right-aligned text.
float brandLB(int k, vec2 P, vec2 org, float h, float b) {
    float ink = brandL(k, P, org, h);
    if (b <= 0.0) return ink;
    return max(ink, brandL(k, P - vec2(b * 0.075 * h, 0.0), org, h));
}
float brandRB(int k, vec2 P, vec2 org, float h, float b) {
    float ink = brandR(k, P, org, h);
    if (b <= 0.0) return ink;
    return max(ink, brandR(k, P + vec2(b * 0.075 * h, 0.0), org, h));
}

// c with the screen-anchored logo (placements 2 to 6) laid over it; uv is the
// 0..1 screen coordinate.
vec4 brandScreen(vec4 c, vec2 uv) {
#if !FX_USE_LOGO
    return c;
#endif
    int pl = int(brandLogoInfo.z + 0.5);
    if (brandLogoInfo.x < 0.5 || pl < 2) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if (w > 0.92 * A) { // a very wide logo is kept within 92 % of the screen width
        h *= 0.92 * A / w;
        w = 0.92 * A;
    }
    float m = 0.045;
    vec2 corner;
    if (pl == 2) corner = vec2(m, 1.0 - m - h);
    else if (pl == 3) corner = vec2(A - m - w, 1.0 - m - h);
    else if (pl == 4) corner = vec2(m, m);
    else if (pl == 5) corner = vec2(A - m - w, m);
    else corner = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
    corner += vec2(brandLogoPos.x * A, brandLogoPos.y);
    vec4 l = brandLogoAt(toP(uv), corner, h);
    return l + c * (1.0 - l.a);
}
