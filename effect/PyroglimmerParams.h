// PyroglimmerParams.h - the effect's parameter table: the rows of its own
// parameters and the order in which it lists them with the host.
//
// Its first thirteen (kFirst, indices 0 to 12) mix its own rows with the
// tracker's (Blob_Source .. Blob_Smooth) and the framework's motion pass's
// (Motion_Sens, Motion_Decay), which the effect lists where it wants them.
// Then come the text lines (kTextLines) and the brand kit's parameters, the
// framework's block, and last the rows added after it (kAfterFramework), so
// that no earlier index, and no value a host saved by index, moves.
#pragma once

#include "BlobFX.h"
#include "TextCompose.h"

namespace pyro {
namespace params {

inline constexpr fx::ParamRow kTint = fx::RangeParam("Tint", 0.8f, 0.0f, 1.0f);
inline constexpr fx::ParamRow kHud = fx::RangeParam("HUD", 1.0f, 0.0f, 1.0f);
inline constexpr fx::ParamRow kLine = fx::RangeParam("Line", 1.5f, 0.5f, 5.0f);
inline constexpr fx::ParamRow kBackground = fx::RangeParam("Background", 0.0f, 0.0f, 1.0f);
inline constexpr fx::ParamRow kTextSize = fx::RangeParam("Text_Size", 1.0f, 0.3f, 3.0f);
inline constexpr fx::ParamRow kVolume3D = fx::RangeParam("Volume_3D", 0.0f, 0.0f, 1.0f);
inline constexpr fx::ParamRow kMix = fx::RangeParam("Mix", 1.0f, 0.0f, 1.0f);
// Thermal-camera gain for the people (BodyHeat.h).
inline constexpr fx::ParamRow kBodyHeat = fx::RangeParam("Body_Heat", 0.0f, 0.0f, 1.0f);

// Before the text lines, in the host's order.
inline constexpr const fx::ParamRow* kFirst[] = {
    &fx::tracker_params::kBlobSource, &fx::tracker_params::kThreshold, &fx::tracker_params::kMaxBlobs,
    &fx::tracker_params::kBlobSmooth, &kTint, &kHud, &kLine, &kBackground, &kTextSize,
    &fx::framework_params::kMotionSens, &fx::framework_params::kMotionDecay, &kVolume3D, &kMix};
// The text lines, right after kFirst. Lines 0-2 are the read-outs, line 3
// the box tag, line 4 the status: the shader body addresses them by these
// numbers.
inline constexpr brand::TextLineSpec kTextLines[] = {{"Info", "IR CAM ACTIVE|TEMP REF: 36.8C|DELTA: 14.2C", 3},
                                                     {"Box_Label", "PYROGLIMMER", 1},
                                                     {"Status", "THERMAL SCAN 89%", 1}};
// The brand kit's defaults this effect chooses: the logo "With Text", the
// VT323 face.
inline constexpr int kLogoPlaceDefault = 1;
inline constexpr int kFontDefault = 7;

// After the framework's block.
inline constexpr const fx::ParamRow* kAfterFramework[] = {&kBodyHeat};

}  // namespace params
}  // namespace pyro
