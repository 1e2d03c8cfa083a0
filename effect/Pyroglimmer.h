// Pyroglimmer.h - Orvo_Pyroglimmer, the Zub Pyroglimmer effect: a thermal
// camera look with target boxes over every tracked person.
//
// Most of its work happens in the constructor: it registers the effect's
// thirteen parameters, declares its three text lines (which registers the
// brand kit's parameters), switches the motion field on and hands the
// framework its shader body; `Body_Heat` is registered after the framework's
// parameters, so every earlier index stays where hosts saved it. At run time
// the frame pipeline comes from FXBase, the tracker hooks from BlobFX, the
// text/logo hooks from Branded; of its own the effect measures the person's
// luma levels for the body heat colouring (BodyHeat.h) while Body_Heat is up.
#pragma once

#include <vector>

#include "BlobFX.h"
#include "BodyHeat.h"
#include "Branded.h"
#include "HudBoxes.h"
#include "PyroglimmerParams.h"

class Orvo_Pyroglimmer : public Branded<BlobFX> {
public:
    Orvo_Pyroglimmer();
    ~Orvo_Pyroglimmer() override;

    // Finds the parameters the overlay is placed by, then the base layers'.
    FFResult Init() override;
    // The tracker's update, then the body heat measurement.
    void UpdateFromFields(const fx::FieldsFrame& fields) override;
    // The blob uniforms, then blobTag (where each box's tag goes this frame)
    // and `bodyHeatLevels`.
    void SetEffectUniforms(fx::FrameContext& frame) override;
    // The body heat read-back, then the base layers' objects.
    void Clean() override;

    // ---- read-outs for tests and benchmarks
    const pyro::BodyLevelFilter& BodyHeatLevels() const { return bodyLevels_; }
    const pyro::BodyStatsCounters& BodyStatsCounters() const { return bodyStats_.Counters(); }

protected:
    // The heads-up display's reach this frame (HudBoxes.h).
    void OverlayBoxes(const fx::OverlayFrame& frame, std::vector<fx::OverlayBox>* boxes) override;

private:
    // The uniforms hudLayer() reads, tags placed, for a main pass drawn at `frame`.
    pyro::HudLayout MakeHudLayout(const fx::OverlayFrame& frame) const;

    fx::ParamRef hud_{pyro::params::kHud};
    fx::ParamRef line_{pyro::params::kLine};
    fx::ParamRef textSize_{pyro::params::kTextSize};
    fx::ParamRef bodyHeat_{pyro::params::kBodyHeat};

    pyro::BodyStatsReadback bodyStats_;
    pyro::BodyLevelFilter bodyLevels_;
};
