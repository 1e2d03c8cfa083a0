// HudBoxes.h - where the effect's heads-up display can show: the boxes (P
// space) outside which hudLayer() in pyroglimmer.glsl is exactly zero, worked
// out on the CPU from the uniforms it reads. The main pass draws the overlay
// only inside them (FXBase::OverlayBoxes), so every box here must hold all of
// its element: change the two together.
#pragma once

#include <vector>

#include "OverlayRects.h"

namespace pyro {

// The uniforms hudLayer() reads, as sent this frame.
struct HudLayout {
    fx::OverlayFrame frame;  // resolution
    float hud = 1.0f;        // HUD
    float line = 1.5f;       // Line
    float textSize = 1.0f;   // Text_Size
    int blobCount = 0;       // blobCount
    float blobBox[16 * 4] = {};   // blobBox: uv (x0, y0, x1, y1)
    float blobInfo[16 * 4] = {};  // blobInfo: (alpha, id, area, age)
    int lineCount = 0;            // brandLines
    float lineWidth[16] = {};     // brandRow[k].w
    float logoInfo[4] = {};       // brandLogoInfo
    float logoPos[4] = {};        // brandLogoPos
};

// Appends the boxes: per drawn box its outline as four strips, the two arms
// of its centre cross and its tag; the read-out block; the logo after the
// first read-out; the status line. Nothing when HUD is not above 0.
void HudBoxes(const HudLayout& layout, std::vector<fx::OverlayBox>* boxes);

}  // namespace pyro
