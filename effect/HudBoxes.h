// HudBoxes.h - the effect's heads-up display on the CPU: where each box's
// tag goes (PlaceTags, sent to hudLayer() in pyroglimmer.glsl as blobTag),
// and the boxes (P space) outside which hudLayer() is exactly zero, worked
// out from the uniforms it reads. The main pass draws the overlay only inside
// them (FXBase::OverlayBoxes), so every box here must hold all of its
// element: change the two together.
//
// Tag placement, per drawn box in track order (older tracks choose first):
// above the box, left-aligned with it, else right-aligned; else inside its
// top edge; else below it; else inside its bottom edge; else beside it; else
// just above or below the text in the way. A place is taken only when the
// tag stays on screen and clear of the read-out block (with the logo after
// it), the status line and the tags placed before; when no place is clear,
// the one overlapping least wins. Tags are slid sideways onto the screen.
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
    float blobTag[16 * 4] = {};   // blobTag: P-space origin (x, y) of box i's tag; PlaceTags fills it
};

// Fills layout->blobTag for the boxes hudLayer() draws (others get 0).
void PlaceTags(HudLayout* layout);

// Appends the boxes: per drawn box its outline as four strips, the two arms
// of its centre cross and its tag; the read-out block; the logo after the
// first read-out; the status line. Nothing when HUD is not above 0.
void HudBoxes(const HudLayout& layout, std::vector<fx::OverlayBox>* boxes);

}  // namespace pyro
