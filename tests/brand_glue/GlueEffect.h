// GlueEffect.h - small Branded<FXBase> effects for the brand-kit layer tests:
// one that declares its text lines like the real effect (own parameter, the
// three text specs, Font wanted, placement 1, font 7), and a configurable one
// for the variations.
#pragma once

#include "Branded.h"

#include <functional>
#include <string>
#include <vector>

namespace glue {

inline const char* kInfoDefault = "IR CAM ACTIVE|TEMP REF: 36.8C|DELTA: 14.2C";

inline std::vector<brand::TextLineSpec> RealSpecs() {
    return {{"Info", kInfoDefault, 3}, {"Box_Label", "PYROGLIMMER", 1}, {"Status", "THERMAL SCAN 89%", 1}};
}

// Uses every brand uniform, and brandRow with a run-time index, so that the
// compiler keeps all of them (and all 16 array entries) active.
inline const char* UniformBody() {
    return "void main()\n"
           "{\n"
           "    vec2 P = toP(i_uv / maxUV);\n"
           "    float ink = 0.0;\n"
           "    for (int k = 0; k < brandLines; ++k) ink += brandL(k, P, vec2(0.0, float(k) * 0.1), 0.1);\n"
           "    fragColor = vec4(vec3(ink), 1.0) + brandLogoBeside(P, vec2(0.5), 0.1);\n"
           "}\n";
}

// A base whose Clean reports when it runs, so tests can see the layer order.
class CleanProbeBase : public FXBase {
public:
    std::function<void()> onBaseClean;
    void Clean() override {
        if (onBaseClean) onBaseClean();
        FXBase::Clean();
    }
};

struct GlueConfig {
    bool ownParamFirst = true;     // registers "Gain" before the text lines
    bool preRegisterInfo = false;  // registers "Info" (and "Font") itself first
    std::vector<brand::TextLineSpec> specs = RealSpecs();
    bool withFont = true;
    int placementDefault = 1;
    int fontDefault = 7;
    bool declare = true;  // false: no DeclareTextLines at all (no brand parameters)
};

class GlueEffect : public Branded<CleanProbeBase> {
public:
    explicit GlueEffect(const GlueConfig& config = GlueConfig()) {
        if (config.ownParamFirst) AddParam(ffglqs::ParamRange::Create("Gain", 0.5f, {0.0f, 2.0f}));
        if (config.preRegisterInfo) {
            AddParam(ffglqs::ParamText::Create("Info", "mine"));
            AddParam(ffglqs::ParamOption::Create("Font", {{"One"}, {"Two"}}, 1));
        }
        if (config.declare) DeclareTextLines(config.specs, config.withFont, config.placementDefault, config.fontDefault);
        SetupFramework(UniformBody(), 1, 5, 2);
    }

    // Text lines as an effect that replaces GetTextLines would give them.
    bool overrideLines = false;
    std::vector<std::string> overriddenLines;
    void GetTextLines(std::vector<std::string>* lines) override {
        if (overrideLines)
            *lines = overriddenLines;
        else
            Branded<CleanProbeBase>::GetTextLines(lines);
    }

    bool IsBrandingOn() const { return BrandingOn(); }

    void SetText(const std::string& name, const std::string& text) {
        auto p = std::dynamic_pointer_cast<ffglqs::ParamText>(GetParam(name));
        if (p) p->SetText(text.c_str());
    }
    void SetValue(const std::string& name, float value) {
        auto p = GetParam(name);
        if (p) p->SetValue(value);
    }
};

}  // namespace glue
