// HudBoxes.cpp - the heads-up display's reach, element by element as
// hudLayer() draws them (pyroglimmer.glsl).
#include "HudBoxes.h"

#include <algorithm>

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

}  // namespace

void HudBoxes(const HudLayout& l, std::vector<fx::OverlayBox>* boxes) {
    if (!(l.hud > 0.0f)) return;  // hudOver only runs for HUD above 0
    const float height = std::max(l.frame.height, 1.0f);
    const float aspect = l.frame.width / height;  // ASPECT()
    const float px = 1.0f / height;               // PX()
    const float lw = std::max(l.line, 0.5f) * px;
    const bool hasLine3 = 3 < l.lineCount;

    // Target boxes.
    const float th = 0.032f * l.textSize;
    const float tw = LineWidth(l, 3) * th;
    const int count = std::min(l.blobCount, kMaxBlobs);
    for (int i = 0; i < count; ++i) {
        const float al = l.blobInfo[4 * i] * l.hud;
        if (!(al >= 0.02f)) continue;  // a faded track is not drawn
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

        // Tag: backing (while line 3 is wider than 0) and text, above the box.
        const float ox = loX, oy = hiY + lw + 0.003f;
        if (hasLine3) {
            fx::OverlayBox tag = TextBox(l, 3, ox, oy, th);
            if (tw > 0.0f) tag = Union(tag, Span(ox - 0.1f * th, oy, ox + tw + 0.1f * th, oy + 0.95f * th));
            boxes->push_back(tag);
        }
    }

    // Read-outs: lines 0..2 top left with their backing.
    const float h = 0.048f * l.textSize;
    const float ox = 0.035f, oy = 1.0f - 0.03f - 0.81f * h;
    const float bw = std::max(std::max(LineWidth(l, 0), LineWidth(l, 1)), LineWidth(l, 2)) * h;
    bool anyReadout = false;
    fx::OverlayBox readout;
    if (bw > 0.0f) {
        readout = Span(ox - 0.15f * h, oy - 1.46f * h, ox + bw + 0.1f * h, oy + 0.85f * h);
        anyReadout = true;
    }
    for (int k = 0; k < 3 && k < l.lineCount; ++k) {
        const fx::OverlayBox text = TextBox(l, k, ox, oy - 0.78f * h * static_cast<float>(k), h);
        readout = anyReadout ? Union(readout, text) : text;
        anyReadout = true;
    }
    if (anyReadout) boxes->push_back(readout);

    // The logo after the first read-out (placement "With Text").
    // int(placement + 0.5) == 1, without casting a float that may be huge.
    const float placement = l.logoInfo[2] + 0.5f;
    if (l.logoInfo[0] > 0.5f && placement >= 1.0f && placement < 2.0f) {
        const float lh = h * 1.25f * l.logoPos[2];
        const float asp = std::max(l.logoInfo[1], 0.05f);
        const float gx = ox + LineWidth(l, 0) * h + h * 0.35f + l.logoPos[0] * h * 3.0f;
        const float gy = oy + (h - lh) * 0.5f + l.logoPos[1] * h * 3.0f;
        boxes->push_back(Span(gx, gy, gx + lh * asp, gy + lh));
    }

    // Status: line 4, right-aligned 0.035 from the right edge.
    if (4 < l.lineCount) {
        const float h2 = 0.05f * l.textSize;
        const float right = aspect - 0.035f;
        boxes->push_back(TextBox(l, 4, right - LineWidth(l, 4) * h2, 0.028f, h2));
    }
}

}  // namespace pyro
