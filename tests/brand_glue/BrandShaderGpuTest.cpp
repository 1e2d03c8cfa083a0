// BrandShaderGpuTest.cpp - the brand section of the common shader library on
// Mesa llvmpipe, compared texel by texel with a CPU evaluation of the same
// formulas: brandInk's bounds and slot mapping, the alignment and bold
// helpers, the "With Text" logo helpers and the mip level, and brandScreen
// through the main wrapper (corners, offsets, the 92 % width limit, and the
// cases that must leave the picture exactly as it was).
//
// The atlas and the logo are RGBA32F test textures with smooth patterns that
// are never 0, so "no ink" and "no logo" are exact zeros. Texels whose
// coordinate lies within 1e-3 of a box edge are left out: there the GPU and
// the CPU may decide the bounds test differently by one rounding.
#include "LibraryReference.h"
#include "ShaderHarness.h"

#include "QuickstartShaders.h"
#include "ShaderAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using glslref::SampleLinear;
using glslref::vec2;
using glslref::vec4;
using testsupport::FloatImage;

// GPU filtering and the GPU's own float rounding against exact bilinear maths.
constexpr float kTolerance = 2e-3f;
// Texels whose bounds coordinate lies within this distance of 0, 1 or the line width set
// BrandRef::nearEdge, and the test then skips them instead of comparing them.
constexpr float kEdge = 1e-3f;

// The brand uniforms and textures, CPU side.
struct BrandState {
    // Per line: x is the atlas U at the line's right end, y and z are the atlas V at q.y = 1 and
    // q.y = 0 (see Ink), and w is the line width in line heights.
    vec4 rows[16];
    // Only rows below this count are read; for any other k, Ink gives 0 and W gives 0.
    int lines = 0;
    // x > 0.5 means a picture is loaded, y is the aspect (floored at 0.05), z is the placement
    // (rounded to the nearest integer) and w is the opacity, which scales the whole premultiplied
    // sample.
    vec4 logoInfo{0, 0, 0, 0};
    // x and y are offsets, z is the size factor, and w is the texture height in texels, which only
    // Lod reads.
    vec4 logoPos{0, 0, 0, 0};
    // Not owned. Each image must outlive the state, and it must be set before Ink or PML samples
    // it.
    const FloatImage* atlas = nullptr;
    const FloatImage* logo = nullptr;
    // Feeds only the CPU side (Aspect and Lod); Apply never sends it.
    vec2 resolution{1, 1};

    // Sends only the four uniforms. Each test binds the textures itself with BindTexture.
    void Apply(testsupport::ShaderHarness& h) const {
        std::vector<float> flat;
        // Flattens the 16 rows into 64 floats in x, y, z, w order to fill the vec4 array uniform.
        for (const vec4& r : rows) flat.insert(flat.end(), {r.x, r.y, r.z, r.w});
        h.SetVec4Array("brandRow", flat);
        h.SetInt("brandLines", lines);
        h.SetVec4("brandLogoInfo", logoInfo.x, logoInfo.y, logoInfo.z, logoInfo.w);
        h.SetVec4("brandLogoPos", logoPos.x, logoPos.y, logoPos.z, logoPos.w);
    }
};

// The brand functions, written from their definitions. `nearEdge` is set when
// a bounds test was within kEdge of deciding the other way.
struct BrandRef {
    // Held by reference, so the BrandState must outlive every BrandRef made from it.
    const BrandState& s;
    // Mutable so that the const evaluators can raise it. Callers clear it before each texel and
    // read it after the evaluation.
    mutable bool nearEdge = false;

    static bool Near(float a, float b) { return std::fabs(a - b) < kEdge; }
    // Width over height, with the height floored at 1 so a zero height cannot divide by zero; 96 x
    // 54 gives 1.778.
    float Aspect() const { return s.resolution.x / std::max(s.resolution.y, 1.0f); }

    // Out-of-range k reads 0, so brandW(-1) and brandW of a hidden row must both be exactly 0.
    float W(int k) const { return (k >= 0 && k < s.lines) ? s.rows[k].w : 0.0f; }
    // q is in line heights from the line's origin. Example, row 0 (w 7.5, x 0.30, y 0, z 1/16) at
    // q = (3.75, 0.5): t = (3.75 / 7.5 * 0.30, 1/16 - 1/16 * 0.5) = (0.15, 1/32).
    float Ink(int k, vec2 q) const {
        if (k < 0 || k >= s.lines) return 0.0f;
        const vec4 r = s.rows[k];
        // Checked before the bounds test, so the flag is set whether or not the point ends up
        // inside the box.
        if (Near(q.x, 0) || Near(q.x, r.w) || Near(q.y, 0) || Near(q.y, 1)) nearEdge = true;
        if (q.y < 0 || q.y > 1 || q.x < 0 || q.x > r.w) return 0.0f;
        // The floor on w keeps the division finite for an empty line, whose box shrinks to the
        // single column q.x = 0.
        const vec2 t(q.x / std::max(r.w, 1e-4f) * r.x, r.z + (r.y - r.z) * q.y);
        return SampleLinear(*s.atlas, t).x;
    }
    // Turns a point P into line units by subtracting the origin and dividing by the line height h.
    float Text(int k, vec2 P, vec2 org, float h) const { return Ink(k, vec2((P.x - org.x) / h, (P.y - org.y) / h)); }
    float L(int k, vec2 P, vec2 org, float h) const { return Text(k, P, org, h); }
    // Moves the origin left by the full line width in P units, so the line ends at org.x; C moves
    // it by half the width, so the line is centred on org.x.
    float R(int k, vec2 P, vec2 org, float h) const { return Text(k, P, vec2(org.x - W(k) * h, org.y), h); }
    float C(int k, vec2 P, vec2 org, float h) const { return Text(k, P, vec2(org.x - W(k) * h * 0.5f, org.y), h); }
    // Bold is the maximum of the plain line and a copy read at P.x - b * 0.075 * h, so the ink
    // grows to the right. With b = 0.8 and h = 0.12 it grows by 0.0072. When b <= 0 only the plain
    // line is used.
    float LB(int k, vec2 P, vec2 org, float h, float b) const {
        const float plain = L(k, P, org, h);
        return b <= 0 ? plain : std::max(plain, L(k, vec2(P.x - b * 0.075f * h, P.y), org, h));
    }
    // Reads the copy at P.x + d, so right-aligned bold grows to the left and keeps its right end
    // at org.x.
    float RB(int k, vec2 P, vec2 org, float h, float b) const {
        const float plain = R(k, P, org, h);
        return b <= 0 ? plain : std::max(plain, R(k, vec2(P.x + b * 0.075f * h, P.y), org, h));
    }

    bool HasLogo() const { return s.logoInfo.x > 0.5f; }
    // Placement 1, after rounding, is the "With Text" mode; 0.6 to 1.49 all count as 1.
    bool WithText() const { return HasLogo() && int(s.logoInfo.z + 0.5f) == 1; }
    // The floor makes aspect 0 and 0.01 both behave as 0.05.
    float LogoAsp() const { return std::max(s.logoInfo.y, 0.05f); }
    // log2 of texture texels over box pixels, both floored at 1, clamped at 0. Texture 1000 with h
    // 0.1 at 54 rows gives log2(1000 / 5.4) ≈ 7.53. Texture 4096 with h 0 gives 12. Texture 0.5
    // gives 0.
    float Lod(float h) const {
        return std::max(0.0f, std::log2(std::max(s.logoPos.w, 1.0f) / std::max(h * s.resolution.y, 1.0f)));
    }
    // The test logo has no mip levels, so every level samples the picture itself.
    vec4 PML(vec2 q) const {
        // q is the position in the unit logo square. Outside it the result is 0, and the sample's
        // V is mirrored as 1 - q.y.
        if (!HasLogo()) return vec4(0.0f);
        if (Near(q.x, 0) || Near(q.x, 1) || Near(q.y, 0) || Near(q.y, 1)) nearEdge = true;
        if (q.x < 0 || q.x > 1 || q.y < 0 || q.y > 1) return vec4(0.0f);
        return SampleLinear(*s.logo, vec2(q.x, 1.0f - q.y)) * s.logoInfo.w;
    }
    // The logo box starts at org, is h tall and h * LogoAsp() wide, so q.x is divided by that
    // width.
    vec4 At(vec2 P, vec2 org, float h) const {
        return PML(vec2((P.x - org.x) / (h * LogoAsp()), (P.y - org.y) / h));
    }
    // The logo is lh = 1.25 * h * size tall and lh * aspect wide, plus 0.35h of spacing. Example,
    // h 0.15, size 1.5, aspect 2: 0.28125 * 2 + 0.0525 = 0.615.
    float Gap(float h) const { return WithText() ? h * 1.25f * s.logoPos.z * LogoAsp() + h * 0.35f : 0.0f; }
    // Puts the logo left of the text, ending 0.35h before textOrg.x, centred vertically on the
    // line box; the offsets move it in steps of 3h.
    vec4 Beside(vec2 P, vec2 textOrg, float h) const {
        if (!WithText()) return vec4(0.0f);
        const float lh = h * 1.25f * s.logoPos.z;
        const vec2 org(textOrg.x - Gap(h) + s.logoPos.x * h * 3.0f, textOrg.y + (h - lh) * 0.5f + s.logoPos.y * h * 3.0f);
        return At(P, org, lh);
    }
    // Puts the logo 0.35h past the end of the text (textOrg.x + textW), using the same vertical
    // centring and offsets as Beside.
    vec4 After(vec2 P, vec2 textOrg, float h, float textW) const {
        if (!WithText()) return vec4(0.0f);
        const float lh = h * 1.25f * s.logoPos.z;
        const vec2 org(textOrg.x + textW + h * 0.35f + s.logoPos.x * h * 3.0f,
                       textOrg.y + (h - lh) * 0.5f + s.logoPos.y * h * 3.0f);
        return At(P, org, lh);
    }
    // Also reports the logo box (bottom-left corner, width, height) it used.
    vec4 Screen(vec4 c, vec2 uv, vec4* box = nullptr) const {
        const int pl = int(s.logoInfo.z + 0.5f);
        if (s.logoInfo.x < 0.5f || pl < 2) return c;
        const float A = Aspect();
        float h = 0.16f * s.logoPos.z;
        float w = h * LogoAsp();
        // Example, aspect 8 and size 4 at 16:9: h 0.64 makes w 5.12, which exceeds 1.636, so h
        // becomes 0.2044 and w becomes 1.636.
        if (w > 0.92f * A) {
            h *= 0.92f * A / w;
            w = 0.92f * A;
        }
        // The corner margin, in picture heights, is applied on both axes.
        const float m = 0.045f;
        vec2 corner;
        if (pl == 2) corner = vec2(m, 1 - m - h);
        else if (pl == 3) corner = vec2(A - m - w, 1 - m - h);
        else if (pl == 4) corner = vec2(m, m);
        else if (pl == 5) corner = vec2(A - m - w, m);
        else corner = vec2((A - w) * 0.5f, (1 - h) * 0.5f);
        // The x offset is scaled by the aspect, so it counts in picture widths; the y offset
        // counts in picture heights.
        corner = vec2(corner.x + s.logoPos.x * A, corner.y + s.logoPos.y);
        if (box) *box = vec4(corner.x, corner.y, w, h);
        // uv.x * A converts to P units, where the picture is A wide and 1 tall, matching the box
        // units.
        const vec4 l = At(vec2(uv.x * A, uv.y), corner, h);
        // Premultiplied "over": the logo plus the picture weighted by the logo's transparency.
        return l + c * (1.0f - l.w);
    }
};

// Centre of texel (x, y) in 0..1; for example x = 0 of 64 gives 0.5 / 64.
vec2 TexelUV(const FloatImage& image, int x, int y) {
    return vec2((float(x) + 0.5f) / float(image.width), (float(y) + 0.5f) / float(image.height));
}

vec4 At(const FloatImage& image, int x, int y) {
    const auto t = image.At(x, y);
    return vec4(t[0], t[1], t[2], t[3]);
}

// Largest absolute difference over the four channels, used as the per-texel error for colour
// results.
float MaxDiff(vec4 a, vec4 b) {
    return std::max(std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)),
                    std::max(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
}

// A 512 x 256 atlas (16 slots of 16 rows) whose coverage is 0.25..1 everywhere.
FloatImage PatternAtlas() {
    FloatImage atlas = FloatImage::Filled(512, 256, 0, 0, 0, 1);
    // Coverage is 0.25 + 0.75 * (0..1), so it is never 0. It varies along both axes, so reading
    // the wrong slot or V range gives different values.
    for (int y = 0; y < atlas.height; ++y)
        for (int x = 0; x < atlas.width; ++x)
            atlas.Set(x, y, 0.25f + 0.75f * (0.5f + 0.5f * std::sin(float(x) * 0.07f + float(y) * 0.41f)), 0, 0, 1);
    return atlas;
}

// A 16 x 8 premultiplied logo, alpha 0.4..1.
FloatImage PatternLogo() {
    // Starts fully transparent; every texel is then overwritten below.
    FloatImage logo = FloatImage::Filled(16, 8, 0, 0, 0, 0);
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            const float a = 0.4f + 0.6f * float(x) / 15.0f;
            // Alpha rises from 0.4 at x = 0 to 1 at x = 15. Colours are premultiplied by it, and
            // green also changes with y, so a vertical mirror would show.
            logo.Set(x, y, a * 0.9f, a * (0.5f + 0.4f * float(y) / 7.0f), a * 0.2f, a);
        }
    return logo;
}

// Four text lines with data beyond them (which brandLines must hide).
BrandState TextState(const FloatImage& atlas) {
    BrandState s;
    s.atlas = &atlas;
    s.lines = 4;
    // The three drawn lines have widths 7.5, 1.25 and 32 line heights and atlas U extents 0.30,
    // 0.05 and 1.0.
    s.rows[0] = vec4(0.30f, 0.0f / 16, 1.0f / 16, 7.5f);
    s.rows[1] = vec4(0.05f, 1.0f / 16, 2.0f / 16, 1.25f);
    s.rows[2] = vec4(1.0f, 2.0f / 16, 3.0f / 16, 32.0f);
    // Width 0: an in-range line that must never produce ink.
    s.rows[3] = vec4(1.0f / 2048, 3.0f / 16, 4.0f / 16, 0.0f);  // an empty line
    // Rows 4 to 15 hold real-looking data of width 8, which brandLines = 4 must hide.
    for (int k = 4; k < 16; ++k) s.rows[k] = vec4(0.5f, float(k) / 16.0f, float(k + 1) / 16.0f, 8.0f);
    return s;
}

class BrandShaderGpu : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Every test needs the GL context; without it the test stops here.
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    }
    // The helpers themselves, without the screen logo of the main wrapper.
    void BuildHelpers(const std::string& body) {
        // Builds the helpers as an effect body with the library parameters; Inertia and Scope are
        // then fixed at 0 for every draw.
        ASSERT_TRUE(h_.BuildEffect(testsupport::kLibraryParams, body, false)) << h_.Log();
        h_.SetFloat("Inertia", 0.0f);
        h_.SetFloat("Scope", 0.0f);
    }
    testsupport::ShaderHarness h_;
};

TEST_F(BrandShaderGpu, InkReadsItsSlotInsideTheLineBoxOnly) {
    BuildHelpers(
        "uniform int testK;\n"
        "uniform vec4 qMap;\n"
        "void main()\n{\n"
        "    vec2 q = qMap.xy + (i_uv / maxUV) * qMap.zw;\n"
        "    fragColor = vec4(brandInk(testK, q), brandW(testK), 0.0, 1.0);\n"
        "}\n");
    const FloatImage atlas = PatternAtlas();
    const BrandState s = TextState(atlas);
    s.Apply(h_);
    ASSERT_TRUE(h_.BindTexture("brandTex", 14, atlas));

    // Covers the three drawn lines, the empty line, two rows hidden by brandLines, and the
    // negative index.
    for (int k : {0, 1, 2, 3, 4, 15, -1}) {
        SCOPED_TRACE("line " + std::to_string(k));
        // Rows 4 and 15 use their hidden width so the probed area is comparable; -1 uses 1.
        const float w = (k >= 0 && k < 16) ? s.rows[k].w : 1.0f;
        // The probed q range runs 0.1w + 0.2 beyond each side and 0.15 above and below. For row 0
        // it spans -0.95 to 8.45 in x.
        const vec2 q0(-0.1f * w - 0.2f, -0.15f), span(1.2f * w + 0.4f, 1.3f);
        h_.SetInt("testK", k);
        h_.SetVec4("qMap", q0.x, q0.y, span.x, span.y);
        FloatImage out;
        ASSERT_TRUE(h_.Draw(64, 40, &out)) << h_.Log();

        const BrandRef ref{s};
        int inked = 0, blank = 0, compared = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const vec2 uv = TexelUV(out, x, y);
                ref.nearEdge = false;
                // Uses the same affine map from texel position to q that the shader applies
                // through qMap.
                const float expected = ref.Ink(k, vec2(q0.x + uv.x * span.x, q0.y + uv.y * span.y));
                const vec4 got = At(out, x, y);
                // Compared exactly and before the edge skip, because brandW does not depend on
                // position.
                ASSERT_EQ(got.y, ref.W(k)) << "brandW at " << x << "," << y;
                if (ref.nearEdge) continue;
                ++compared;
                ASSERT_NEAR(got.x, expected, kTolerance) << "texel " << x << "," << y;
                if (expected == 0.0f) {
                    ++blank;
                    // Outside the box the GPU must give exactly 0, not merely a value within
                    // tolerance.
                    ASSERT_EQ(got.x, 0.0f) << "ink outside the line box at " << x << "," << y;
                } else {
                    ++inked;
                }
            }
        // More than 2304 of the 2560 texels must be compared, so the edge skip stays narrow.
        EXPECT_GT(compared, 64 * 40 * 9 / 10);
        if (k >= 0 && k <= 2) {
            EXPECT_GT(inked, 500);  // the box covers most of the picture
            EXPECT_GT(blank, 200);  // and the margins around it are clear
        } else {
            EXPECT_EQ(inked, 0);  // empty line, or no such line
        }
    }
}

TEST_F(BrandShaderGpu, AlignmentAndBoldHelpersPlaceTheLine) {
    BuildHelpers(
        "uniform int testK;\n"
        "uniform int mode;\n"
        "uniform vec2 org;\n"
        "uniform float lineH;\n"
        "uniform float bold;\n"
        "void main()\n{\n"
        "    vec2 P = toP(i_uv / maxUV);\n"
        "    float v;\n"
        "    if (mode == 0) v = brandL(testK, P, org, lineH);\n"
        "    else if (mode == 1) v = brandR(testK, P, org, lineH);\n"
        "    else if (mode == 2) v = brandC(testK, P, org, lineH);\n"
        "    else if (mode == 3) v = brandLB(testK, P, org, lineH, bold);\n"
        "    else v = brandRB(testK, P, org, lineH, bold);\n"
        "    fragColor = vec4(v, 0.0, 0.0, 1.0);\n"
        "}\n");
    const FloatImage atlas = PatternAtlas();
    BrandState s = TextState(atlas);
    // 96 x 48 gives aspect 2, which is why P.x = uv.x * 2 below.
    s.resolution = vec2(96, 48);
    s.Apply(h_);
    ASSERT_TRUE(h_.BindTexture("brandTex", 14, atlas));
    const vec2 org(1.0f, 0.4f);
    const float lineH = 0.12f, bold = 0.8f;
    h_.SetVec2("org", org.x, org.y);
    h_.SetFloat("lineH", lineH);
    h_.SetFloat("bold", bold);

    const char* names[] = {"brandL", "brandR", "brandC", "brandLB", "brandRB"};
    // Two drawn lines of different widths, plus the empty line.
    for (int k : {0, 1, 3}) {
        for (int mode = 0; mode < 5; ++mode) {
            SCOPED_TRACE(std::string(names[mode]) + " line " + std::to_string(k));
            h_.SetInt("testK", k);
            h_.SetInt("mode", mode);
            FloatImage out;
            ASSERT_TRUE(h_.Draw(96, 48, &out)) << h_.Log();
            const BrandRef ref{s};
            float inkLeft = 1e9f, inkRight = -1e9f;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    const vec2 uv = TexelUV(out, x, y);
                    const vec2 P(uv.x * 2.0f, uv.y);
                    ref.nearEdge = false;
                    const float expected = mode == 0   ? ref.L(k, P, org, lineH)
                                           : mode == 1 ? ref.R(k, P, org, lineH)
                                           : mode == 2 ? ref.C(k, P, org, lineH)
                                           : mode == 3 ? ref.LB(k, P, org, lineH, bold)
                                                       : ref.RB(k, P, org, lineH, bold);
                    const float got = out.At(x, y)[0];
                    // The ink extent is gathered before the edge skip, so edge texels still count.
                    if (got > 0.0f) {
                        inkLeft = std::min(inkLeft, P.x);
                        inkRight = std::max(inkRight, P.x);
                    }
                    if (ref.nearEdge) continue;
                    ASSERT_NEAR(got, expected, kTolerance) << "texel " << x << "," << y;
                }
            if (k == 3) {
                // With no ink at all the extents keep their starting values, so inkLeft stays
                // above inkRight.
                EXPECT_GT(inkLeft, inkRight) << "an empty line draws nothing";
                continue;
            }
            // Where the ink lies, to a pixel (1/48 P unit), from the alignment rule.
            const float width = s.rows[k].w * lineH;
            // A pixel is 1/48 because the picture is 48 rows per P unit; bold grows by 0.8 * 0.075
            // * 0.12 = 0.0072.
            const float pixel = 1.0f / 48.0f, grow = bold * 0.075f * lineH;
            const float shift = (mode == 1 || mode == 4) ? width : (mode == 2 ? width * 0.5f : 0.0f);
            // Only RB widens to the left and only LB widens to the right, matching the shifts in
            // BrandRef.
            const float left = org.x - shift - (mode == 4 ? grow : 0.0f);
            const float right = org.x - shift + width + (mode == 3 ? grow : 0.0f);
            EXPECT_NEAR(inkLeft, left, pixel);
            EXPECT_NEAR(inkRight, right, pixel);
        }
    }
}

TEST_F(BrandShaderGpu, WithTextLogoHelpersAndMipLevel) {
    BuildHelpers(
        "uniform int mode;\n"
        "uniform vec2 textOrg;\n"
        "uniform float lineH;\n"
        "uniform float textW;\n"
        "void main()\n{\n"
        "    vec2 P = toP(i_uv / maxUV);\n"
        "    if (mode == 0) fragColor = brandLogoBeside(P, textOrg, lineH);\n"
        "    else if (mode == 1) fragColor = brandLogoAfter(P, textOrg, lineH, textW);\n"
        "    else if (mode == 2) fragColor = vec4(brandLogoGap(lineH), brandWithText() ? 1.0 : 0.0,\n"
        "                                         brandHasLogo() ? 1.0 : 0.0, brandLogoAsp());\n"
        "    else fragColor = vec4(brandLogoLod(lineH), 0.0, 0.0, 1.0);\n"
        "}\n");
    const FloatImage logo = PatternLogo();
    ASSERT_TRUE(h_.BindTexture("brandLogo", 13, logo));
    const vec2 textOrg(0.7f, 0.4f);
    const float textW = 0.5f;
    h_.SetVec2("textOrg", textOrg.x, textOrg.y);
    h_.SetFloat("textW", textW);

    struct Case {
        const char* what;
        vec4 info, pos;
        float lineH;
    };
    // The placement-3 and no-picture cases are not "With Text", so both helpers must draw nothing
    // there.
    const Case cases[] = {
        {"With Text", vec4(1, 2.0f, 1, 0.8f), vec4(0, 0, 1.5f, 300), 0.15f},
        {"With Text, moved by Logo_X/Logo_Y", vec4(1, 1.5f, 1.2f, 1), vec4(0.1f, -0.05f, 1, 8), 0.12f},
        {"With Text, aspect below the floor", vec4(1, 0.01f, 1, 1), vec4(0, 0, 4, 1000), 0.2f},
        {"a screen placement", vec4(1, 2.0f, 3, 1), vec4(0, 0, 1, 300), 0.15f},
        {"no picture", vec4(0, 2.0f, 1, 1), vec4(0, 0, 1, 300), 0.15f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrandState s;
        s.logo = &logo;
        s.logoInfo = c.info;
        s.logoPos = c.pos;
        s.resolution = vec2(96, 54);
        s.Apply(h_);
        h_.SetFloat("lineH", c.lineH);
        const BrandRef ref{s};

        for (int mode = 0; mode < 2; ++mode) {
            h_.SetInt("mode", mode);
            FloatImage out;
            ASSERT_TRUE(h_.Draw(96, 54, &out)) << h_.Log();
            int drawn = 0;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    const vec2 uv = TexelUV(out, x, y);
                    // P.x spans the aspect 96 / 54, matching toP for a 16:9 draw.
                    const vec2 P(uv.x * 96.0f / 54.0f, uv.y);
                    ref.nearEdge = false;
                    const vec4 expected = mode == 0 ? ref.Beside(P, textOrg, c.lineH)
                                                    : ref.After(P, textOrg, c.lineH, textW);
                    const vec4 got = At(out, x, y);
                    if (got.w > 0.0f) ++drawn;
                    if (ref.nearEdge) continue;
                    ASSERT_LE(MaxDiff(got, expected), kTolerance) << "mode " << mode << " texel " << x << "," << y;
                }
            // Logo pixels must appear exactly when the mode is "With Text", and none otherwise.
            if (ref.WithText())
                EXPECT_GT(drawn, 0) << "mode " << mode;
            else
                EXPECT_EQ(drawn, 0) << "mode " << mode;
        }

        h_.SetInt("mode", 2);
        FloatImage out;
        // Mode 2 writes the same values at every texel, so a 4 x 4 draw and one texel suffice.
        ASSERT_TRUE(h_.Draw(4, 4, &out)) << h_.Log();
        const vec4 got = At(out, 0, 0);
        EXPECT_NEAR(got.x, ref.Gap(c.lineH), 1e-5f);
        EXPECT_EQ(got.y, ref.WithText() ? 1.0f : 0.0f);
        EXPECT_EQ(got.z, ref.HasLogo() ? 1.0f : 0.0f);
        // Checked against the floor formula directly rather than through the reference.
        EXPECT_NEAR(got.w, std::max(c.info.y, 0.05f), 1e-6f);
    }

    // Mip level: texture texels per screen pixel of the box, never below 0.
    struct LodCase {
        float textureHeight, boxHeight;
    };
    for (const LodCase& c : {LodCase{1000, 0.1f}, LodCase{300, 0.5f}, LodCase{54, 1.0f}, LodCase{0.5f, 0.1f},
                             LodCase{4096, 0.0f}}) {
        BrandState s;
        // Lod reads only the texture height and the resolution's height, so only those are set.
        s.logoPos = vec4(0, 0, 1, c.textureHeight);
        s.resolution = vec2(96, 54);
        s.Apply(h_);
        h_.SetInt("mode", 3);
        h_.SetFloat("lineH", c.boxHeight);
        FloatImage out;
        ASSERT_TRUE(h_.Draw(96, 54, &out)) << h_.Log();
        EXPECT_NEAR(out.At(0, 0)[0], BrandRef{s}.Lod(c.boxHeight), 1e-4f) << c.textureHeight << " " << c.boxHeight;
    }
}

// brandScreen as the main wrapper runs it, after the effect body.
class BrandScreenGpu : public BrandShaderGpu {
protected:
    void SetUp() override {
        BrandShaderGpu::SetUp();
        std::string declarations = ffglqs::kFragmentDeclarations;
        for (const char* name : {"Scope", "Mask_Source", "Luma_Key", "Inertia"})
            declarations += std::string("uniform float ") + name + ";\n";
        // Builds the full program: the standard declarations, four extra float uniforms, and the
        // body assembled with the brand section on.
        const std::string fragment = ffglex::ShaderSource()
                                         .Add(declarations)
                                         .Add(fx::AssembleProgramText(kBody, false, /*brand*/ true).text)
                                         .Text();
        ASSERT_TRUE(h_.BuildProgram(ffglqs::kEffectVertexShader, fragment)) << h_.Log();
        h_.SetFloat("Inertia", 0.0f);
        h_.SetFloat("Scope", 0.0f);
        // One logo is bound for every test in this fixture; it is initialised before SetUp runs.
        ASSERT_TRUE(h_.BindTexture("brandLogo", 13, logo_));
    }
    // The picture under the logo, premultiplied.
    static vec4 Background(vec2 uv) { return vec4(0.3f * uv.x, 0.2f * uv.y, 0.1f, 0.6f); }
    static constexpr const char* kBody =
        "void main()\n{\n"
        "    vec2 uv = i_uv / maxUV;\n"
        "    fragColor = vec4(0.3 * uv.x, 0.2 * uv.y, 0.1, 0.6);\n"
        "}\n";

    // Uses EXPECT rather than ASSERT because ASSERT can only be used in functions returning void.
    FloatImage Render(const BrandState& s) {
        s.Apply(h_);
        FloatImage out;
        EXPECT_TRUE(h_.Draw(kWidth, kHeight, &out)) << h_.Log();
        return out;
    }

    static constexpr int kWidth = 96, kHeight = 54;  // 16:9
    const FloatImage logo_ = PatternLogo();
};

TEST_F(BrandScreenGpu, ScreenLogoInEveryPlacementMatchesTheCpu) {
    struct Case {
        const char* what;
        vec4 info;  // loaded, aspect, placement, opacity
        vec4 pos;   // offsets, size, texture height
    };
    // Placement 7 takes the centre branch, aspect 0 is floored to 0.05, and aspect 8 at size 4
    // hits the 92 % cap.
    const Case cases[] = {
        {"Top Left", vec4(1, 2.0f, 2, 1), vec4(0, 0, 1, 8)},
        {"Top Right", vec4(1, 2.0f, 3, 1), vec4(0, 0, 1, 8)},
        {"Bottom Left", vec4(1, 2.0f, 4, 1), vec4(0, 0, 1, 8)},
        {"Bottom Right", vec4(1, 2.0f, 5, 1), vec4(0, 0, 1, 8)},
        {"Center", vec4(1, 2.0f, 6, 1), vec4(0, 0, 1, 8)},
        {"placement past the options: centre", vec4(1, 1.0f, 7, 1), vec4(0, 0, 1.5f, 8)},
        {"Top Right moved by the offsets, half opacity", vec4(1, 1.5f, 3, 0.5f), vec4(-0.3f, -0.2f, 2, 8)},
        {"Bottom Left, aspect 0 counts as 0.05", vec4(1, 0.0f, 4, 1), vec4(0, 0, 4, 8)},
        {"very wide and large: 92 % of the width", vec4(1, 8.0f, 6, 1), vec4(0, 0, 4, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrandState s;
        s.logo = &logo_;
        s.logoInfo = c.info;
        s.logoPos = c.pos;
        s.resolution = vec2(kWidth, kHeight);
        const FloatImage out = Render(s);
        const BrandRef ref{s};
        int covered = 0, minX = kWidth, maxX = -1;
        // Filled by every Screen call; each call writes the same box.
        vec4 box;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const vec2 uv = TexelUV(out, x, y);
                ref.nearEdge = false;
                const vec4 under = Background(uv);
                const vec4 expected = ref.Screen(under, uv, &box);
                const vec4 got = At(out, x, y);
                // A texel counts as covered when it differs from the picture underneath, and this
                // is checked before any edge skip.
                if (MaxDiff(got, under) > 1e-5f) {
                    ++covered;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
                if (ref.nearEdge) continue;
                ASSERT_LE(MaxDiff(got, expected), kTolerance) << "texel " << x << "," << y;
            }
        // The logo shows, in a box of the expected width.
        const float pixelsPerP = float(kHeight);
        ASSERT_GT(covered, 0);
        EXPECT_NEAR(float(maxX - minX + 1), box.z * pixelsPerP, 1.5f);
        if (c.info.y == 8.0f) {
            // The cap gives 0.92 * 96 / 54 ≈ 1.636 P units, about 88 pixels.
            EXPECT_NEAR(box.z, 0.92f * kWidth / kHeight, 1e-5f);
        }
    }
}

TEST_F(BrandScreenGpu, LeavesThePictureExactlyWhenNothingIsDrawn) {
    BrandState none;
    none.logo = &logo_;
    none.resolution = vec2(kWidth, kHeight);
    const FloatImage plain = Render(none);  // brandLogoInfo all 0
    // The picture itself is the body's, untouched.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_LE(MaxDiff(At(plain, x, y), Background(TexelUV(plain, x, y))), 1e-6f);

    struct Case {
        const char* what;
        vec4 info;
    };
    // Opacity 0 makes the logo's alpha 0; placements 0 and 1 are below 2; and with no picture,
    // Screen returns c before sampling.
    for (const Case& c : {Case{"opacity 0", vec4(1, 2.0f, 3, 0.0f)}, Case{"Off", vec4(1, 2.0f, 0, 1)},
                          Case{"With Text (drawn by the body, not here)", vec4(1, 2.0f, 1, 1)},
                          Case{"no picture loaded", vec4(0, 2.0f, 3, 1)}}) {
        SCOPED_TRACE(c.what);
        BrandState s = none;
        s.logoInfo = c.info;
        // Size 2 would make a drawn logo large, so any stray drawing would change many texels.
        s.logoPos = vec4(0, 0, 2, 8);
        const FloatImage out = Render(s);
        ASSERT_EQ(out.rgba.size(), plain.rgba.size());
        // Exact comparison of the raw floats: nothing drawn means not a single bit changed.
        EXPECT_TRUE(out.rgba == plain.rgba) << "the picture changed";
    }
}

}  // namespace
