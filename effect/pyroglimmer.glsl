// pyroglimmer.glsl - the Zub Pyroglimmer effect body: a thermal-camera look.
//
// People (or the whole frame) glow in an inferno palette over a cool, tinted
// background; green target boxes with a tag follow every tracked blob; three
// read-out lines sit top left and a status line bottom right, with the logo
// after the first read-out; a rising heat haze, sensor noise and a climbing
// scan line finish the picture.
//
// The framework places this text after the common shader library and before
// its main wrapper: our entry point becomes fxMainZub and every i_uv reads the
// framework's displaced coordinate. The overlay is placed with fxUV0 instead,
// so it stays fixed on screen while the picture under it moves.
// (Do not name the framework's physics helpers in this file: mentioning them
// switches the framework's generic body lag off.)
//
// Colours are straight with a separate coverage until finish(), which
// returns premultiplied colour.

// A switch of its own (see the common library's program switches): the
// overlay is compiled in unless HUD is 0 for the frame.
#ifndef FX_USE_HUD
#define FX_USE_HUD 1
#endif

// ---- Orvo helpers

// The sampling prelude of every natureMain: uv over the visible picture, its
// P-space point, one output pixel in uv, the input (premultiplied s4, straight
// s with coverage a) and its luma L. On one line: GLSL 4.10 has no line
// continuation.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3(0.0); float L = luma(s);

// The effect's colour and coverage blended with the untouched input by Mix,
// after the 3D volume lighting; premultiplied and safe for the host.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}

// ---- Tracked blobs (boxes in uv space; info = alpha, id, area, age)
#define MAXB 16
uniform vec4 blobBox[MAXB];
uniform vec4 blobInfo[MAXB];
uniform int blobCount;

// ---- Palettes: 16 stops each, evenly spaced over 0..1
const vec3 INFR[16] = vec3[16](
    vec3(0.083, 0.064, 0.154), vec3(0.127, 0.081, 0.249), vec3(0.131, 0.111, 0.267), vec3(0.155, 0.129, 0.311),
    vec3(0.161, 0.150, 0.325), vec3(0.171, 0.173, 0.336), vec3(0.186, 0.195, 0.349), vec3(0.223, 0.211, 0.378),
    vec3(0.276, 0.234, 0.403), vec3(0.372, 0.254, 0.418), vec3(0.504, 0.276, 0.405), vec3(0.626, 0.322, 0.365),
    vec3(0.713, 0.452, 0.353), vec3(0.825, 0.640, 0.375), vec3(0.927, 0.802, 0.421), vec3(0.969, 0.927, 0.548));

const vec3 TGBG[16] = vec3[16](
    vec3(0.021, 0.014, 0.042), vec3(0.078, 0.049, 0.152), vec3(0.083, 0.066, 0.175), vec3(0.089, 0.083, 0.195),
    vec3(0.097, 0.102, 0.214), vec3(0.106, 0.120, 0.234), vec3(0.115, 0.137, 0.253), vec3(0.121, 0.152, 0.271),
    vec3(0.126, 0.165, 0.285), vec3(0.131, 0.175, 0.295), vec3(0.136, 0.188, 0.307), vec3(0.143, 0.204, 0.323),
    vec3(0.152, 0.224, 0.345), vec3(0.161, 0.248, 0.369), vec3(0.174, 0.272, 0.391), vec3(0.222, 0.358, 0.472));

vec3 INFR_at(float x) {
    float xs = clamp(x, 0.0, 1.0) * 15.0;
    int i = min(int(floor(xs)), 14);
    return mix(INFR[i], INFR[i + 1], xs - float(i));
}

vec3 TGBG_at(float x) {
    float xs = clamp(x, 0.0, 1.0) * 15.0;
    int i = min(int(floor(xs)), 14);
    return mix(TGBG[i], TGBG[i + 1], xs - float(i));
}

vec3 inferno(float x) { return INFR_at(x); }

// The picture point under this pixel where the people are now: the same haze
// as uv, without the body lag (set by main).
vec2 bodyHereUV;

// ---- Body heat: the person's luma levels (low, high), measured by the
// effect from the mask field and smoothed over time (BodyHeat.h).
uniform vec2 bodyHeatLevels;

// Where luma L of a person falls in the palette. By default the palette
// follows the picture's brightness, so dark clothes come out cold; Body_Heat
// blends to a thermal camera's automatic gain, which spreads the person's own
// levels over the warm end (from BODY_WARM, red, up): the darkest parts red,
// the brightest (faces, hands, light clothes) yellow-white.
#define BODY_WARM 0.74
float heatOf(float L) {
    float x = clamp(pow(L, 0.8) * 1.25 + 0.12, 0.0, 1.0);
    if (Body_Heat > 0.0) {
        float t = clamp((L - bodyHeatLevels.x) / max(bodyHeatLevels.y - bodyHeatLevels.x, 0.02), 0.0, 1.0);
        x = mix(x, BODY_WARM + (1.0 - BODY_WARM) * t, min(Body_Heat, 1.0));
    }
    return x;
}

// ---- Overlay colours
const vec3 gB = vec3(0.45, 0.93, 0.4);      // box green
const vec3 gT = vec3(0.72, 0.97, 0.58);     // text green
const vec3 gS = vec3(0.58, 0.95, 0.42);     // status green
const vec3 tagBack = vec3(0.01, 0.06, 0.02);
const vec3 readBack = vec3(0.0, 0.03, 0.02);

// A straight colour at a coverage, as a premultiplied layer.
vec4 ink(vec3 c, float cover) { return vec4(c * cover, cover); }

// Where box i's tag starts (x, y in P space): placed on the CPU each frame
// (above the box, inside its top edge or below it, clear of the read-outs,
// the status line and the other tags; see HudBoxes.h).
uniform vec4 blobTag[MAXB];

// The heads-up display, premultiplied: target boxes with centre crosses and
// tags, the read-outs with their backing, the logo after the first read-out,
// and the status line. Every element goes over the ones before it.
vec4 hudLayer() {
    vec2 P = toP(fxUV0 / maxUV);
    float px = PX();
    float A = ASPECT();
    float lw = max(Line, 0.5) * px;
    vec4 hud = vec4(0.0);

    // Every element is drawn only inside the rectangle it can reach (one
    // pixel of margin), so most pixels branch past its text and logo reads.
    float th = 0.032 * Text_Size;
    float tw = brandW(3) * th;
    for (int i = 0; i < min(blobCount, MAXB); ++i) {
        float al = blobInfo[i].x * HUD;
        vec2 lo = toP(blobBox[i].xy);
        vec2 hi = toP(blobBox[i].zw);
        vec2 o = blobTag[i].xy;
        vec2 reachLo = min(lo - lw, vec2(o.x - 0.1 * th, o.y)) - px;
        vec2 reachHi = max(hi + lw, vec2(o.x + tw + 0.1 * th, o.y + th)) + px;
        // A faded track is still counted, but not drawn.
        if (al >= 0.02 && all(greaterThanEqual(P, reachLo)) && all(lessThanEqual(P, reachHi))) {
            vec2 c = (lo + hi) * 0.5;
            vec2 hs = (hi - lo) * 0.5;

            // Outline: a soft line fading out over lw on both sides of the border.
            vec2 d = abs(P - c) - hs;
            float ol = (1.0 - smoothstep(0.0, lw, abs(max(d.x, d.y)))) * al;
            hud = over(ink(gB, ol), hud);

            // Centre cross, its arms a sixth of the smaller half size long.
            vec2 q = abs(P - c);
            float arm = max(q.x, q.y) <= 0.16 * min(hs.x, hs.y) ? 1.0 : 0.0;
            float cr = (1.0 - smoothstep(0.0, 1.2 * px, min(q.x, q.y))) * arm * al * 0.7;
            hud = over(ink(gB, cr), hud);

            // Tag: the box label on a dark backing at its placed origin.
            if (tw > 0.0 && P.x > o.x - 0.1 * th && P.x < o.x + tw + 0.1 * th && P.y > o.y && P.y < o.y + 0.95 * th)
                hud = over(ink(tagBack, 0.6 * al), hud);
            hud = over(ink(gT, brandL(3, P, o, th) * al), hud);
        }
    }

    // Read-outs: lines 0..2 top left, each 0.78 line heights below the last.
    float h = 0.048 * Text_Size;
    vec2 o = vec2(0.035, 1.0 - 0.03 - 0.81 * h);
    float bw = max(max(brandW(0), brandW(1)), brandW(2)) * h;
    if (bw > 0.0 && P.x > o.x - 0.15 * h && P.x < o.x + bw + 0.1 * h && P.y > o.y - 1.46 * h && P.y < o.y + 0.85 * h)
        hud = over(ink(readBack, 0.45 * HUD), hud);
    if (P.x >= o.x - px && P.x <= o.x + bw + px && P.y >= o.y - 1.56 * h - px && P.y <= o.y + h + px) {
        float ti = 0.0;
        for (int k = 0; k < 3; ++k) ti = max(ti, brandL(k, P, o - vec2(0.0, 0.78 * h * float(k)), h));
        hud = over(ink(gT, ti * HUD), hud);
    }

    // The logo right after the first read-out (placement "With Text").
    vec4 logoBox = brandLogoAfterBox(o, h, brandW(0) * h);
    if (brandWithText() && all(greaterThanEqual(P, logoBox.xy - px)) && all(lessThanEqual(P, logoBox.zw + px)))
        hud = over(brandLogoAfter(P, o, h, brandW(0) * h) * HUD, hud);

    // Status: line 4, right-aligned 0.035 from the right edge.
    float h2 = 0.05 * Text_Size;
    float sw = brandW(4) * h2;
    if (P.x >= A - 0.035 - sw - px && P.x <= A - 0.035 + px && P.y >= 0.028 - px && P.y <= 0.028 + h2 + px)
        hud = over(ink(gS, brandR(4, P, vec2(A - 0.035, 0.028), h2) * HUD), hud);
    return hud;
}

// The thermal picture with its overlay, before the camera artefacts.
void natureMain() {
    SETUP
    float m = maskAt(uv);
    vec3 bg = mix(s, TGBG_at(L * 1.15), Tint);
    vec3 hot = inferno(heatOf(L));
    // The framework's body lag draws a moving person's look a little behind
    // them, so where they stand now shows what they left. With Body_Heat the
    // person glows where they are as well: the lagging look stays on top as
    // one piece, and the body here, with its own detail, fills in the rest,
    // up to the share Body_Heat gives it. A person at rest (or no lag) is
    // covered by the lagging look already and nothing changes; where the
    // picture is not moved nothing is read twice.
    float mh = m;
    if (Body_Heat > m && any(notEqual(bodyHereUV, uv))) {
        float here = maskAt(bodyHereUV) * min(Body_Heat, 1.0);
        if (here > m) {
            hot = mix(hot, inferno(heatOf(luma(srcRGB(bodyHereUV)))), (here - m) / here);
            mh = here;
        }
    }
    vec3 col = mix(bg, hot, mh);
    float alpha = max(max(a, mh), Background);
#if FX_USE_HUD
    if (HUD > 0.0) hudOver(col, alpha, hudLayer());
#endif
    fragColor = finish(col, alpha, uv);
}

void main()
{
    vec2 u0 = i_uv / maxUV;
    // Heat haze: shimmer the picture, not the overlay (that reads fxUV0).
    vec2 haze = vec2(sin(u0.y * 55.0 - time * 4.0) * 0.0012 + sin(u0.y * 23.0 + time * 2.3) * 0.0008,
                     sin(u0.x * 31.0 + time * 3.1) * 0.0006) * maxUV;
    i_uv += haze;
    bodyHereUV = (fxUV0 + haze) / maxUV;
    natureMain();

    // Sensor noise: one value per 2 x 2 block of output pixels, 30 patterns a second.
    float sn = fract(sin(dot(floor(gl_FragCoord.xy / 2.0) + floor(time * 30.0), vec2(12.9898, 78.233))) * 43758.5453);
    fragColor.rgb *= 0.95 + 0.07 * sn;

    // Scan line: a soft band climbing bottom to top once every 4 seconds.
    float band = (u0.y - fract(time * 0.25)) * 40.0;
    fragColor.rgb += fragColor.a * 0.07 * exp(-band * band);

    fragColor.rgb = clamp(fragColor.rgb, vec3(0.0), vec3(fragColor.a));
}
