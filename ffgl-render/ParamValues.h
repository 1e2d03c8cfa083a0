// ParamValues.h - finding a parameter by the name a user typed and turning
// the typed value into what SET_PARAMETER carries.
//
// Names match exactly, first against parameter names, then against display
// names. Values by type:
//   range/integer/colour/... (numeric)  a float; with a reported range it
//                                        must lie inside it
//   bool                                 a float, or true/false/on/off/yes/no
//   option                               an element label (case-insensitive),
//                                        an element value, or an element index
//   text, file                           the text as typed
#pragma once

#include <string>
#include <vector>

#include "PluginHost.h"

namespace hostkit {

struct ParamValue {
    bool isText = false;
    float number = 0;
    std::string text;
};

// Index into `params`, or -1.
int FindParameter(const std::vector<ParamInfo>& params, const std::string& name);

// Up to `count` parameter names closest to `name` by edit distance (case
// folded, each parameter scored by the better of its name and display name;
// a name containing `name` scores 1), closest first, ties in index order.
std::vector<std::string> ClosestParameterNames(const std::vector<ParamInfo>& params, const std::string& name,
                                               size_t count);

// "no parameter named 'X' (did you mean 'A', 'B', 'C'?)".
std::string UnknownParameterMessage(const std::vector<ParamInfo>& params, const std::string& name);

// On failure *error reads e.g. "bad value 'abc' for parameter 'Level'
// (a number from 0 to 10)".
bool ParseParamValue(const ParamInfo& param, const std::string& text, ParamValue* out, std::string* error);

}  // namespace hostkit
