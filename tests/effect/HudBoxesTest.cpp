// HudBoxesTest.cpp - the boxes the main pass draws the heads-up display in
// hold every pixel where hudLayer() (pyroglimmer.glsl) can be non-zero. The
// reference below follows the shader line by line at every pixel centre,
// counting a text or logo read as non-zero wherever its bounds let it read;
// the boxes come from the CPU mirror the plug-in uses. And the tags: placed
// on screen, clear of the read-outs, the status line and each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "HudBoxes.h"

namespace {

struct V2 {
    float x, y;
};

float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// brandW(k) and brandInk's bounds: where line k may have ink at q.
float BrandW(const pyro::HudLayout& l, int k) { return k >= 0 && k < l.lineCount ? l.lineWidth[k] : 0.0f; }
bool InkPossible(const pyro::HudLayout& l, int k, V2 q) {
    if (k < 0 || k >= l.lineCount) return false;
    return q.y >= 0.0f && q.y <= 1.0f && q.x >= 0.0f && q.x <= l.lineWidth[k];
}
bool WithText(const pyro::HudLayout& l) {
    return l.logoInfo[0] > 0.5f && static_cast<int>(l.logoInfo[2] + 0.5f) == 1;
}

// hudLayer() at P, as "can it be non-zero".
bool HudCanShow(const pyro::HudLayout& l, V2 P) {
    if (!(l.hud > 0.0f)) return false;
    const float px = 1.0f / std::max(l.frame.height, 1.0f);
    const float A = l.frame.width / std::max(l.frame.height, 1.0f);
    const float lw = std::max(l.line, 0.5f) * px;
    const float th = 0.032f * l.textSize;
    const float tw = BrandW(l, 3) * th;
    for (int i = 0; i < std::min(l.blobCount, 16); ++i) {
        const float al = l.blobInfo[4 * i] * l.hud;
        const V2 lo{l.blobBox[4 * i] * A, l.blobBox[4 * i + 1]}, hi{l.blobBox[4 * i + 2] * A, l.blobBox[4 * i + 3]};
        const V2 o{l.blobTag[4 * i], l.blobTag[4 * i + 1]};
        const V2 reachLo{std::min(lo.x - lw, o.x - 0.1f * th) - px, std::min(lo.y - lw, o.y) - px};
        const V2 reachHi{std::max(hi.x + lw, o.x + tw + 0.1f * th) + px, std::max(hi.y + lw, o.y + th) + px};
        if (!(al >= 0.02f && P.x >= reachLo.x && P.y >= reachLo.y && P.x <= reachHi.x && P.y <= reachHi.y)) continue;
        const V2 c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f};
        const V2 hs{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f};
        const V2 q{std::fabs(P.x - c.x), std::fabs(P.y - c.y)};
        const V2 d{q.x - hs.x, q.y - hs.y};
        if ((1.0f - Smoothstep(0.0f, lw, std::fabs(std::max(d.x, d.y)))) * al > 0.0f) return true;
        const float arm = std::max(q.x, q.y) <= 0.16f * std::min(hs.x, hs.y) ? 1.0f : 0.0f;
        if ((1.0f - Smoothstep(0.0f, 1.2f * px, std::min(q.x, q.y))) * arm * al * 0.7f > 0.0f) return true;
        if (tw > 0.0f && P.x > o.x - 0.1f * th && P.x < o.x + tw + 0.1f * th && P.y > o.y && P.y < o.y + 0.95f * th)
            return true;
        if (InkPossible(l, 3, {(P.x - o.x) / th, (P.y - o.y) / th})) return true;
    }
    const float h = 0.048f * l.textSize;
    const V2 o{0.035f, 1.0f - 0.03f - 0.81f * h};
    const float bw = std::max(std::max(BrandW(l, 0), BrandW(l, 1)), BrandW(l, 2)) * h;
    if (bw > 0.0f && P.x > o.x - 0.15f * h && P.x < o.x + bw + 0.1f * h && P.y > o.y - 1.46f * h &&
        P.y < o.y + 0.85f * h)
        return true;
    if (P.x >= o.x - px && P.x <= o.x + bw + px && P.y >= o.y - 1.56f * h - px && P.y <= o.y + h + px)
        for (int k = 0; k < 3; ++k)
            if (InkPossible(l, k, {(P.x - o.x) / h, (P.y - (o.y - 0.78f * h * static_cast<float>(k))) / h}))
                return true;
    if (WithText(l)) {
        const float lh = h * 1.25f * l.logoPos[2];
        const float asp = std::max(l.logoInfo[1], 0.05f);
        const V2 org{o.x + BrandW(l, 0) * h + h * 0.35f + l.logoPos[0] * h * 3.0f,
                     o.y + (h - lh) * 0.5f + l.logoPos[1] * h * 3.0f};
        const V2 lq{(P.x - org.x) / (lh * asp), (P.y - org.y) / lh};
        if (P.x >= org.x - px && P.y >= org.y - px && P.x <= org.x + lh * asp + px && P.y <= org.y + lh + px &&
            lq.x >= 0.0f && lq.x <= 1.0f && lq.y >= 0.0f && lq.y <= 1.0f)
            return true;
    }
    const float h2 = 0.05f * l.textSize;
    const float sw = BrandW(l, 4) * h2;
    if (P.x >= A - 0.035f - sw - px && P.x <= A - 0.035f + px && P.y >= 0.028f - px && P.y <= 0.028f + h2 + px)
        if (InkPossible(l, 4, {(P.x - (A - 0.035f - sw)) / h2, (P.y - 0.028f) / h2})) return true;
    return false;
}

struct Blob {
    float x0, y0, x1, y1, alpha;
};

pyro::HudLayout Layout(int w, int h, const std::vector<Blob>& blobs, std::vector<float> lines) {
    pyro::HudLayout l;
    l.frame = {static_cast<float>(w), static_cast<float>(h)};
    l.blobCount = static_cast<int>(blobs.size());
    for (size_t i = 0; i < blobs.size() && i < 16; ++i) {
        const float box[4] = {blobs[i].x0, blobs[i].y0, blobs[i].x1, blobs[i].y1};
        std::copy(box, box + 4, l.blobBox + 4 * i);
        l.blobInfo[4 * i] = blobs[i].alpha;
        l.blobInfo[4 * i + 1] = static_cast<float>(i);
    }
    l.lineCount = static_cast<int>(lines.size());
    std::copy(lines.begin(), lines.end(), l.lineWidth);
    pyro::PlaceTags(&l);
    return l;
}

struct Coverage {
    int missed = 0;       // pixels that can show but lie in no rectangle
    int shown = 0;        // pixels that can show
    int covered = 0;      // pixels in some rectangle
    std::string firstMiss;
};

Coverage Measure(const pyro::HudLayout& l, int w, int h) {
    std::vector<fx::OverlayBox> boxes;
    pyro::HudBoxes(l, &boxes);
    // One pixel of margin here (the plug-in uses two): the boxes must hold
    // the overlay to within a pixel, not merely within the margin.
    std::vector<char> in(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (const fx::OverlayBox& b : boxes) {
        const fx::PixelRect r = fx::PixelRectOfBox(b, l.frame, w, h, 1);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) in[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = 1;
    }
    Coverage c;
    const float A = l.frame.width / l.frame.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = in[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] != 0;
            c.covered += inside;
            const V2 P{(static_cast<float>(x) + 0.5f) / static_cast<float>(w) * A,
                       (static_cast<float>(y) + 0.5f) / static_cast<float>(h)};
            if (!HudCanShow(l, P)) continue;
            ++c.shown;
            if (!inside && c.missed++ == 0) c.firstMiss = std::to_string(x) + "," + std::to_string(y);
        }
    return c;
}

const std::vector<float> kLines = {9.3f, 7.5f, 6.1f, 5.2f, 7.4f};  // Info x3, Box_Label, Status

TEST(HudBoxes, HoldEveryPixelTheOverlayCanReach) {
    struct Case {
        const char* what;
        pyro::HudLayout layout;
        float maxCoveredShare;  // of the output, so the boxes stay tight
    };
    std::vector<Case> cases;
    cases.push_back({"two people, defaults", Layout(320, 180, {{0.1f, 0.1f, 0.35f, 0.8f, 1.0f}, {0.55f, 0.2f, 0.8f, 0.7f, 0.6f}}, kLines), 0.25f});
    cases.push_back({"boxes at the edges, tag off the top",
                     Layout(320, 180, {{0.0f, 0.0f, 0.2f, 0.3f, 1.0f}, {0.85f, 0.7f, 1.0f, 1.0f, 1.0f}, {-0.1f, 0.4f, 0.05f, 0.6f, 1.0f}}, kLines), 0.3f});
    {
        std::vector<Blob> many;
        for (int i = 0; i < 18; ++i) {  // two beyond MAXB, some faded
            const float f = static_cast<float>(i);
            many.push_back({0.05f * f, 0.3f + 0.01f * f, 0.05f * f + 0.3f, 0.6f + 0.015f * f, i % 5 == 0 ? 0.015f : 0.8f});
        }
        cases.push_back({"16 overlapping boxes", Layout(320, 180, many, kLines), 1.0f});
    }
    cases.push_back({"no text", Layout(320, 180, {{0.3f, 0.2f, 0.6f, 0.7f, 1.0f}}, {}), 0.1f});
    {
        pyro::HudLayout l = Layout(320, 180, {{0.3f, 0.2f, 0.6f, 0.5f, 1.0f}}, kLines);
        l.textSize = 3.0f;
        l.line = 5.0f;
        cases.push_back({"big text, thick lines", l, 1.0f});
    }
    {
        pyro::HudLayout l = Layout(320, 180, {{0.3f, 0.2f, 0.6f, 0.5f, 1.0f}}, {4.0f, 0.0f, 2.0f, 3.0f, 0.0f});
        l.textSize = 0.3f;
        l.line = 0.5f;
        cases.push_back({"tiny text, empty lines", l, 0.2f});
    }
    {
        pyro::HudLayout l = Layout(320, 180, {{0.3f, 0.2f, 0.6f, 0.5f, 1.0f}}, kLines);
        const float info[4] = {1.0f, 2.4f, 1.0f, 1.0f}, pos[4] = {0.4f, -0.3f, 1.6f, 256.0f};
        std::copy(info, info + 4, l.logoInfo);
        std::copy(pos, pos + 4, l.logoPos);
        cases.push_back({"logo with the text, moved and enlarged", l, 0.3f});
        l.logoInfo[2] = 3.0f;  // a screen corner: drawn outside the overlay
        cases.push_back({"logo in a corner", l, 0.3f});
    }
    cases.push_back({"degenerate and inverted boxes",
                     Layout(320, 180, {{0.5f, 0.5f, 0.5f, 0.5f, 1.0f}, {0.7f, 0.6f, 0.6f, 0.4f, 1.0f}, {0.2f, 0.3f, 0.21f, 0.9f, 1.0f}}, kLines), 0.2f});
    cases.push_back({"small output, other aspect", Layout(48, 64, {{0.2f, 0.1f, 0.7f, 0.5f, 1.0f}}, kLines), 1.0f});
    {
        pyro::HudLayout l = Layout(320, 180, {{0.1f, 0.1f, 0.35f, 0.8f, 1.0f}}, kLines);
        l.hud = 0.01f;  // boxes fade below 0.02, text stays
        cases.push_back({"HUD low", l, 0.2f});
    }

    for (const Case& c : cases) {
        pyro::HudLayout layout = c.layout;
        pyro::PlaceTags(&layout);  // again, after the changes to the case's sizes
        const int w = static_cast<int>(layout.frame.width), h = static_cast<int>(layout.frame.height);
        const Coverage cov = Measure(layout, w, h);
        EXPECT_GT(cov.shown, 0) << c.what << ": the case shows something";
        EXPECT_EQ(cov.missed, 0) << c.what << ": " << cov.missed << " of " << cov.shown
                                 << " overlay pixels outside every box, first at " << cov.firstMiss;
        EXPECT_LE(cov.covered, static_cast<int>(c.maxCoveredShare * static_cast<float>(w * h))) << c.what;
    }
}

TEST(HudBoxes, NothingWhileHudIsOffAndOnlyTheTextForFadedBoxes) {
    std::vector<fx::OverlayBox> boxes;
    pyro::HudLayout l = Layout(320, 180, {{0.1f, 0.1f, 0.35f, 0.8f, 1.0f}}, kLines);
    l.hud = 0.0f;
    pyro::HudBoxes(l, &boxes);
    EXPECT_TRUE(boxes.empty());

    // A faded track adds nothing: the boxes equal those without it.
    l.hud = 1.0f;
    pyro::HudLayout none = Layout(320, 180, {}, kLines);
    std::vector<fx::OverlayBox> withFaded, without;
    l.blobInfo[0] = 0.019f;
    pyro::HudBoxes(l, &withFaded);
    pyro::HudBoxes(none, &without);
    EXPECT_EQ(withFaded.size(), without.size());
}

// ---- tag placement

struct Area {
    float x0, y0, x1, y1;
    bool Overlaps(const Area& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// What hudLayer() draws of tag i: backing and text, from its origin.
Area TagArea(const pyro::HudLayout& l, int i) {
    const float th = 0.032f * l.textSize, tw = BrandW(l, 3) * th;
    const float x = l.blobTag[4 * i], y = l.blobTag[4 * i + 1];
    return {x - 0.1f * th, y, x + tw + 0.1f * th, y + th};
}

// The read-out block's backing and the status line's text, as drawn.
Area ReadoutArea(const pyro::HudLayout& l) {
    const float h = 0.048f * l.textSize, oy = 1.0f - 0.03f - 0.81f * h;
    const float bw = std::max(std::max(BrandW(l, 0), BrandW(l, 1)), BrandW(l, 2)) * h;
    return {0.035f - 0.15f * h, oy - 1.56f * h, 0.035f + bw + 0.1f * h, oy + h};
}
Area StatusArea(const pyro::HudLayout& l) {
    const float A = l.frame.width / l.frame.height, h2 = 0.05f * l.textSize;
    return {A - 0.035f - BrandW(l, 4) * h2, 0.028f, A - 0.035f, 0.028f + h2};
}

}  // namespace

// A table of box layouts: each tag lies on screen, off the read-outs and the
// status line, off the other tags, and next to (or inside) its own box.
TEST(TagPlacement, TagsStayReadable) {
    struct Case {
        const char* what;
        std::vector<Blob> blobs;
    };
    const Case cases[] = {
        {"box reaching the top edge", {{0.4f, 0.3f, 0.6f, 1.0f, 1.0f}}},
        {"box a hair below the top edge", {{0.4f, 0.3f, 0.6f, 0.985f, 1.0f}}},
        {"box over the read-outs, top left", {{0.02f, 0.4f, 0.2f, 0.9f, 1.0f}}},
        {"box under the read-outs, top left", {{0.05f, 0.2f, 0.2f, 0.8f, 1.0f}}},
        {"whole-height box top left", {{0.0f, 0.0f, 0.3f, 1.0f, 1.0f}}},
        {"short box in the status corner", {{0.8f, 0.0f, 0.9f, 0.05f, 1.0f}}},
        {"box at the right edge", {{0.9f, 0.2f, 1.0f, 0.6f, 1.0f}}},
        {"two boxes side by side", {{0.3f, 0.2f, 0.38f, 0.7f, 1.0f}, {0.39f, 0.2f, 0.47f, 0.72f, 1.0f}}},
        {"three side by side at the top edge",
         {{0.3f, 0.1f, 0.38f, 1.0f, 1.0f}, {0.39f, 0.1f, 0.47f, 1.0f, 1.0f}, {0.48f, 0.1f, 0.56f, 1.0f, 1.0f}}},
        {"nested boxes", {{0.3f, 0.2f, 0.6f, 0.8f, 1.0f}, {0.35f, 0.3f, 0.55f, 0.75f, 1.0f}}},
    };
    for (const Case& c : cases) {
        for (const int width : {320, 240}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(width) + "x180");
            const pyro::HudLayout l = Layout(width, 180, c.blobs, kLines);
            const float A = l.frame.width / l.frame.height, slack = 1e-4f;
            for (int i = 0; i < l.blobCount; ++i) {
                SCOPED_TRACE("tag " + std::to_string(i));
                const Area tag = TagArea(l, i);
                EXPECT_GE(tag.x0, -slack);
                EXPECT_GE(tag.y0, -slack);
                EXPECT_LE(tag.x1, A + slack);
                EXPECT_LE(tag.y1, 1.0f + slack);
                EXPECT_FALSE(tag.Overlaps(ReadoutArea(l))) << "over the read-outs";
                EXPECT_FALSE(tag.Overlaps(StatusArea(l))) << "over the status line";
                for (int j = 0; j < i; ++j) EXPECT_FALSE(tag.Overlaps(TagArea(l, j))) << "over tag " << j;
                // Next to its own box: at most a status line's height away.
                const Area box{l.blobBox[4 * i] * A, l.blobBox[4 * i + 1], l.blobBox[4 * i + 2] * A, l.blobBox[4 * i + 3]};
                const float near = 0.06f;
                EXPECT_TRUE(tag.Overlaps({box.x0 - near, box.y0 - near, box.x1 + near, box.y1 + near})) << "far from its box";
            }
        }
    }
}

// Where there is room the tag stays where it always was: left-aligned just
// above the box, the line's width and 0.003 above its top edge. A faded box
// takes no place and pushes no other tag.
TEST(TagPlacement, AboveTheBoxWhereThereIsRoom) {
    pyro::HudLayout l = Layout(320, 180, {{0.4f, 0.7f, 0.6f, 0.9f, 0.01f}, {0.4f, 0.2f, 0.6f, 0.6f, 1.0f}}, kLines);
    const float A = 320.0f / 180.0f;
    EXPECT_FLOAT_EQ(l.blobTag[4], 0.4f * A);
    EXPECT_FLOAT_EQ(l.blobTag[5], 0.6f + 1.5f / 180.0f + 0.003f);
    EXPECT_EQ(l.blobTag[0], 0.0f);
    EXPECT_EQ(l.blobTag[1], 0.0f);
}
