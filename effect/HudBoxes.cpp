// HudBoxes.cpp - where the tags go, and the heads-up display's reach,
// element by element as hudLayer() draws them (pyroglimmer.glsl).
#include "HudBoxes.h"

#include <algorithm>
#include <cmath>

namespace pyro {

namespace {

constexpr int kMaxBlobs = 16;
constexpr int kMaxLines = 16;

// The box spanned by two corners in any order.
fx::OverlayBox Span(float xa, float ya, float xb, float yb) {
    fx::OverlayBox b;
    b.x0 = std::min(xa, xb);
    b.x1 = std::max(xa, xb);
    b.y0 = std::min(ya, yb);
    b.y1 = std::max(ya, yb);
    return b;
}

fx::OverlayBox Union(const fx::OverlayBox& a, const fx::OverlayBox& b) {
    return Span(std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1));
}

// brandW(k): the width of line k in line heights, 0 for a missing line.
float LineWidth(const HudLayout& l, int k) {
    return k >= 0 && k < l.lineCount && k < kMaxLines ? l.lineWidth[k] : 0.0f;
}

// Where brandInk(k, (P - org) / h) can be non-zero: q from (0, 0) to
// (brandW(k), 1) in line heights.
fx::OverlayBox TextBox(const HudLayout& l, int k, float orgX, float orgY, float h) {
    return Span(orgX, orgY, orgX + LineWidth(l, k) * h, orgY + h);
}

// The sizes hudLayer() works with, in P units.
struct Metrics {
    float aspect, px, lw;
    float th, tw;  // tag line height and width
    float h;       // read-out line height
    fx::OverlayBox frameBox;
};

Metrics MetricsOf(const HudLayout& l) {
    Metrics m;
    const float height = std::max(l.frame.height, 1.0f);
    m.aspect = l.frame.width / height;  // ASPECT()
    m.px = 1.0f / height;               // PX()
    m.lw = std::max(l.line, 0.5f) * m.px;
    m.th = 0.032f * l.textSize;
    m.tw = LineWidth(l, 3) * m.th;
    m.h = 0.048f * l.textSize;
    m.frameBox = Span(0.0f, 0.0f, m.aspect, 1.0f);
    return m;
}

// The read-out block: lines 0..2 top left with their backing.
bool ReadoutBox(const HudLayout& l, const Metrics& m, fx::OverlayBox* out) {
    const float h = m.h;
    const float ox = 0.035f, oy = 1.0f - 0.03f - 0.81f * h;
    const float bw = std::max(std::max(LineWidth(l, 0), LineWidth(l, 1)), LineWidth(l, 2)) * h;
    bool any = false;
    if (bw > 0.0f) {
        *out = Span(ox - 0.15f * h, oy - 1.46f * h, ox + bw + 0.1f * h, oy + 0.85f * h);
        any = true;
    }
    for (int k = 0; k < 3 && k < l.lineCount; ++k) {
        const fx::OverlayBox text = TextBox(l, k, ox, oy - 0.78f * h * static_cast<float>(k), h);
        *out = any ? Union(*out, text) : text;
        any = true;
    }
    return any;
}

// The logo after the first read-out (placement "With Text").
bool LogoBox(const HudLayout& l, const Metrics& m, fx::OverlayBox* out) {
    // int(placement + 0.5) == 1, without casting a float that may be huge.
    const float placement = l.logoInfo[2] + 0.5f;
    if (!(l.logoInfo[0] > 0.5f && placement >= 1.0f && placement < 2.0f)) return false;
    const float h = m.h;
    const float ox = 0.035f, oy = 1.0f - 0.03f - 0.81f * h;
    const float lh = h * 1.25f * l.logoPos[2];
    const float asp = std::max(l.logoInfo[1], 0.05f);
    const float gx = ox + LineWidth(l, 0) * h + h * 0.35f + l.logoPos[0] * h * 3.0f;
    const float gy = oy + (h - lh) * 0.5f + l.logoPos[1] * h * 3.0f;
    *out = Span(gx, gy, gx + lh * asp, gy + lh);
    return true;
}

// The status line: line 4, right-aligned 0.035 from the right edge.
bool StatusBox(const HudLayout& l, const Metrics& m, fx::OverlayBox* out) {
    if (!(4 < l.lineCount)) return false;
    const float h2 = 0.05f * l.textSize;
    const float right = m.aspect - 0.035f;
    *out = TextBox(l, 4, right - LineWidth(l, 4) * h2, 0.028f, h2);
    return true;
}

// What a tag with its origin at (ox, oy) covers: text and backing.
fx::OverlayBox TagBox(const Metrics& m, float ox, float oy) {
    return Span(ox - 0.1f * m.th, oy, ox + std::max(m.tw, 0.0f) + 0.1f * m.th, oy + m.th);
}

// Area of the overlap of two boxes; 0 for any NaN corner.
float OverlapArea(const fx::OverlayBox& a, const fx::OverlayBox& b) {
    const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

float Area(const fx::OverlayBox& a) { return std::max(a.x1 - a.x0, 0.0f) * std::max(a.y1 - a.y0, 0.0f); }

fx::OverlayBox Grow(const fx::OverlayBox& b, float by) { return Span(b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by); }

bool Drawn(const HudLayout& l, int i) { return l.blobInfo[4 * i] * l.hud >= 0.02f; }

}  // namespace

void PlaceTags(HudLayout* layout) {
    HudLayout& l = *layout;
    std::fill(l.blobTag, l.blobTag + 4 * kMaxBlobs, 0.0f);
    const Metrics m = MetricsOf(l);
    const float gap = m.lw + 0.003f;  // between a tag and its box's line

    // Text the tags keep clear of, with a little air around it.
    std::vector<fx::OverlayBox> fixed;
    fx::OverlayBox b;
    if (ReadoutBox(l, m, &b)) fixed.push_back(Grow(b, 0.004f));
    if (LogoBox(l, m, &b)) fixed.push_back(Grow(b, 0.004f));
    if (StatusBox(l, m, &b)) fixed.push_back(Grow(b, 0.004f));
    fx::OverlayBox placed[kMaxBlobs];
    int placedCount = 0;

    const int count = std::min(l.blobCount, kMaxBlobs);
    for (int i = 0; i < count; ++i) {
        if (!Drawn(l, i)) continue;
        const float* box = &l.blobBox[4 * i];
        const float loX = box[0] * m.aspect, loY = box[1], hiX = box[2] * m.aspect, hiY = box[3];
        // Where the tag may go, best first: above the box, inside its top
        // edge, below it, inside its bottom edge (each left- then
        // right-aligned with the box), beside it level with its top, and
        // last just above or below a piece of text next to the box.
        struct Place {
            float x, y;
        };
        Place places[10 + 4 * 3];
        int placeCount = 0;
        const float side = 0.1f * m.th + gap;
        const float ys[4] = {hiY + gap, hiY - gap - m.th, loY - gap - m.th, loY + gap};
        for (int row = 0; row < 4; ++row) {
            const float inset = row == 1 || row == 3 ? gap : 0.0f;
            places[placeCount++] = {loX + inset, ys[row]};
            places[placeCount++] = {hiX - inset - m.tw, ys[row]};
        }
        const float besideY = std::max(std::min(hiY - m.th, 1.0f - m.th - 0.004f), 0.004f);
        places[placeCount++] = {loX - side - m.tw, besideY};
        places[placeCount++] = {hiX + side, besideY};
        const fx::OverlayBox near = Grow(Span(loX, loY, hiX, hiY), 2.0f * m.th);
        for (const fx::OverlayBox& f : fixed) {
            if (!(OverlapArea(f, near) > 0.0f)) continue;  // text far from this box
            places[placeCount++] = {loX, f.y1};
            places[placeCount++] = {hiX - m.tw, f.y1};
            places[placeCount++] = {loX, f.y0 - m.th};
            places[placeCount++] = {hiX - m.tw, f.y0 - m.th};
        }
        const float xMin = 0.1f * m.th + 0.004f, xMax = m.aspect - m.tw - 0.1f * m.th - 0.004f;
        float bestX = loX, bestY = ys[0], bestCost = -1.0f;
        for (int p = 0; p < placeCount && bestCost != 0.0f; ++p) {
            // Slid onto the screen when it fits; the left edge wins when not.
            const float x = std::max(std::min(places[p].x, xMax), xMin);
            const float y = places[p].y;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            const fx::OverlayBox tag = TagBox(m, x, y);
            float cost = 4.0f * (Area(tag) - OverlapArea(tag, m.frameBox));
            for (const fx::OverlayBox& f : fixed) cost += 4.0f * OverlapArea(tag, f);
            for (int k = 0; k < placedCount; ++k) cost += OverlapArea(tag, placed[k]);
            if (bestCost < 0.0f || cost < bestCost) {
                bestCost = cost;
                bestX = x;
                bestY = y;
            }
        }
        l.blobTag[4 * i] = bestX;
        l.blobTag[4 * i + 1] = bestY;
        if (m.tw > 0.0f) placed[placedCount++] = Grow(TagBox(m, bestX, bestY), 0.002f);
    }
}

void HudBoxes(const HudLayout& l, std::vector<fx::OverlayBox>* boxes) {
    if (!(l.hud > 0.0f)) return;  // hudOver only runs for HUD above 0
    const Metrics m = MetricsOf(l);
    const float aspect = m.aspect, px = m.px, lw = m.lw;
    const bool hasLine3 = 3 < l.lineCount;

    // Target boxes.
    const float th = m.th, tw = m.tw;
    const int count = std::min(l.blobCount, kMaxBlobs);
    for (int i = 0; i < count; ++i) {
        if (!Drawn(l, i)) continue;  // a faded track is not drawn
        const float* b = &l.blobBox[4 * i];
        const float loX = b[0] * aspect, loY = b[1], hiX = b[2] * aspect, hiY = b[3];

        // Outline: non-zero where |max(d.x, d.y)| < lw, d the distance
        // outside the box per axis: within lw of its border.
        if (loX <= hiX && loY <= hiY) {
            boxes->push_back(Span(loX - lw, loY - lw, hiX + lw, loY + lw));  // bottom
            boxes->push_back(Span(loX - lw, hiY - lw, hiX + lw, hiY + lw));  // top
            boxes->push_back(Span(loX - lw, loY - lw, loX + lw, hiY + lw));  // left
            boxes->push_back(Span(hiX - lw, loY - lw, hiX + lw, hiY + lw));  // right
        } else {
            // An inverted box: |P - c| stays below lw + |half size| per axis.
            const fx::OverlayBox inner = Span(loX, loY, hiX, hiY);
            boxes->push_back(Span(inner.x0 - lw, inner.y0 - lw, inner.x1 + lw, inner.y1 + lw));
        }

        // Centre cross: both arms reach 0.16 of the smaller half size from
        // the centre and are non-zero within 1.2 pixels of their axis.
        const float cx = (loX + hiX) * 0.5f, cy = (loY + hiY) * 0.5f;
        const float arm = 0.16f * std::min((hiX - loX) * 0.5f, (hiY - loY) * 0.5f);
        if (arm >= 0.0f) {
            const float w = 1.2f * px;
            boxes->push_back(Span(cx - arm, cy - std::min(w, arm), cx + arm, cy + std::min(w, arm)));
            boxes->push_back(Span(cx - std::min(w, arm), cy - arm, cx + std::min(w, arm), cy + arm));
        }

        // Tag: backing (while line 3 is wider than 0) and text, at its placed origin.
        const float ox = l.blobTag[4 * i], oy = l.blobTag[4 * i + 1];
        if (hasLine3) {
            fx::OverlayBox tag = TextBox(l, 3, ox, oy, th);
            if (tw > 0.0f) tag = Union(tag, Span(ox - 0.1f * th, oy, ox + tw + 0.1f * th, oy + 0.95f * th));
            boxes->push_back(tag);
        }
    }

    fx::OverlayBox box;
    if (ReadoutBox(l, m, &box)) boxes->push_back(box);
    if (LogoBox(l, m, &box)) boxes->push_back(box);
    if (StatusBox(l, m, &box)) boxes->push_back(box);
}

}  // namespace pyro
