// FrameworkParams.h - the framework's parameter table: one row per parameter
// every effect of the family has, and the members the frame reads them by.
//
// The block (kBlock) is what SetupFramework lists with the host after the
// effect's and the brand kit's parameters, in this order; `Studio_3D` only
// when the effect has the 3D finish, and `Scope` and `Mask_Source` with the
// defaults the effect's mask setting picks (FrameworkDefault).
// Motion_Sens and Motion_Decay drive the framework's motion pass but are not
// in the block: an effect with a motion field lists them among its own,
// where it wants them, and the framework finds them wherever they are.
#pragma once

#include "ParamTable.h"

namespace fx {
namespace framework_params {

inline constexpr const char* kMaterialLabels[] = {"None",    "Auto",     "Fragment", "Solid",  "Leaf Paper", "Water",
                                                  "Viscous", "Gas Fire", "Light",    "Sparks", "Sand Dust",  "Digital"};
inline constexpr const char* kScopeLabels[] = {"Full Frame", "Person"};
inline constexpr const char* kMaskSourceLabels[] = {"Alpha (ZubAlpha)", "Luma Key", "Person Matte"};
inline constexpr const char* kRenderScaleLabels[] = {"Auto", "Full", "75%", "50%"};

inline constexpr ParamRow kStudio3D = RangeParam("Studio_3D", 0.0f, 0.0f, 1.0f);
// Registered, debris starts at 0.35; a layer that finds no Debris runs none.
inline constexpr ParamRow kDebris = RangeParam("Debris", 0.35f, 0.0f, 1.0f).WithFallback(0.0f);
inline constexpr ParamRow kCollide = RangeParam("Collide", 1.0f, 0.0f, 1.0f);
inline constexpr ParamRow kGround = RangeParam("Ground", 1.0f, 0.0f, 1.0f);
inline constexpr ParamRow kMaterial = OptionParam("Material", kMaterialLabels, 0);
inline constexpr ParamRow kEdgeSmooth = RangeParam("Edge_Smooth", 0.8f, 0.0f, 1.0f);
inline constexpr ParamRow kInertia = RangeParam("Inertia", 1.0f, 0.0f, 2.0f);
// "Person"; the effect's mask setting 2 registers "Full Frame" instead. A
// reader without it takes "Person": the mask follows Mask_Source.
inline constexpr ParamRow kScope = OptionParam("Scope", kScopeLabels, 1);
// "Alpha (ZubAlpha)"; the effect's mask setting 1 registers "Luma Key" instead.
inline constexpr ParamRow kMaskSource = OptionParam("Mask_Source", kMaskSourceLabels, 0);
inline constexpr ParamRow kLumaKey = RangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
inline constexpr ParamRow kRenderScale = OptionParam("Render_Scale", kRenderScaleLabels, 0);

// Registered by an effect with a motion field: 0.6 then; without it the
// motion pass reads 0.5.
inline constexpr ParamRow kMotionSens = RangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f).WithFallback(0.5f);
inline constexpr ParamRow kMotionDecay = RangeParam("Motion_Decay", 0.9f, 0.0f, 0.99f);

// The block, in the order the host lists it.
inline constexpr const ParamRow* kBlock[] = {&kStudio3D,  &kDebris, &kCollide,    &kGround,  &kMaterial,    &kEdgeSmooth,
                                             &kInertia,   &kScope,  &kMaskSource, &kLumaKey, &kRenderScale};

}  // namespace framework_params

// The default a block row is registered with under the effect's mask setting
// (SetupFramework's maskDefault): 2 starts `Scope` on "Full Frame", 1 starts
// `Mask_Source` on "Luma Key"; every other row keeps its own.
float FrameworkDefault(const ParamRow& row, int maskDefault);

// Lists the block with the host (with3D: `Studio_3D` too).
void RegisterFrameworkBlock(ffglqs::Plugin& plugin, bool with3D, int maskDefault);

// The parameters the framework reads every frame, resolved once in Init.
struct FrameworkParams {
    ParamRef scope{framework_params::kScope};
    ParamRef maskSource{framework_params::kMaskSource};
    ParamRef lumaKey{framework_params::kLumaKey};
    ParamRef renderScale{framework_params::kRenderScale};
    ParamRef edgeSmooth{framework_params::kEdgeSmooth};
    ParamRef inertia{framework_params::kInertia};
    ParamRef material{framework_params::kMaterial};
    ParamRef debris{framework_params::kDebris};
    ParamRef collide{framework_params::kCollide};
    ParamRef ground{framework_params::kGround};
    ParamRef motionSens{framework_params::kMotionSens};
    ParamRef motionDecay{framework_params::kMotionDecay};

    static constexpr int kCount = 12;
    ParamRef* Rows[kCount] = {&scope,    &maskSource, &lumaKey, &renderScale, &edgeSmooth, &inertia,
                              &material, &debris,     &collide, &ground,      &motionSens, &motionDecay};
    FrameworkParams() = default;
    FrameworkParams(const FrameworkParams&) = delete;
    FrameworkParams& operator=(const FrameworkParams&) = delete;
    void Resolve(const ffglqs::Plugin& plugin) {
        for (ParamRef* row : Rows) row->Resolve(plugin);
    }
};

}  // namespace fx
