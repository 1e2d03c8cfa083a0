// ParamTable.h - a layer's parameters as members instead of names looked up
// every frame.
//
// Each layer (framework, tracker, brand kit) lists the parameters it reads as
// ParamRef members: a name and the value to use when no layer registered a
// parameter of that name. Resolve finds each by its exact name once, after
// every constructor has run (the layers' Init), wherever it was registered:
// the framework reads the effect's `Motion_Sens` this way. After that a frame
// reads a value through the member, with no search and no string compare.
// The host's parameter list is not touched.
#pragma once

#include "FFGLQuickstart.h"

namespace fx {

class ParamRef {
public:
    constexpr ParamRef(const char* name, float fallback) : name_(name), fallback_(fallback) {}

    // Finds the parameter of exactly this name (none: the fallback is read).
    void Resolve(const ffglqs::Plugin& plugin) { param_ = plugin.GetParam(name_).get(); }
    // Its current value, or the fallback when there is no such parameter.
    float Value() const { return param_ ? param_->GetValue() : fallback_; }
    // The parameter itself (text parameters), or nullptr.
    const ffglqs::Param* Param() const { return param_; }

    const char* Name() const { return name_; }
    float Fallback() const { return fallback_; }
    bool Found() const { return param_ != nullptr; }

private:
    const char* name_;
    float fallback_;
    // Owned by the plug-in's parameter list, which lives as long as the layer.
    const ffglqs::Param* param_ = nullptr;
};

}  // namespace fx
