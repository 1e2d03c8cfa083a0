// Pyroglimmer.h - Orvo_Pyroglimmer, the Zub Pyroglimmer effect: a thermal
// camera look with target boxes over every tracked person.
//
// All of its work happens in the constructor: it registers the effect's
// thirteen parameters, declares its three text lines (which registers the
// brand kit's parameters), switches the motion field on and hands the
// framework its shader body. Everything at run time is inherited: the frame
// pipeline from FXBase, the tracker hooks from BlobFX, the text/logo hooks and
// Clean from Branded.
#pragma once

#include <vector>

#include "BlobFX.h"
#include "Branded.h"
#include "HudBoxes.h"

class Orvo_Pyroglimmer : public Branded<BlobFX> {
public:
    Orvo_Pyroglimmer();
    ~Orvo_Pyroglimmer() override;

    // Finds the parameters the overlay is placed by, then the base layers'.
    FFResult Init() override;

protected:
    // The blob uniforms, then blobTag: where each box's tag goes this frame.
    void SetEffectUniforms() override;
    // The heads-up display's reach this frame (HudBoxes.h).
    void OverlayBoxes(const fx::OverlayFrame& frame, std::vector<fx::OverlayBox>* boxes) override;

private:
    // The uniforms hudLayer() reads, tags placed, for a main pass drawn at `frame`.
    pyro::HudLayout MakeHudLayout(const fx::OverlayFrame& frame) const;

    fx::ParamRef hud_{"HUD", 1.0f};
    fx::ParamRef line_{"Line", 1.5f};
    fx::ParamRef textSize_{"Text_Size", 1.0f};
};
