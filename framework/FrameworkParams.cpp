// FrameworkParams.cpp - the framework's block listed with the host.
#include "FrameworkParams.h"

namespace fx {

// Rows are matched by address, so only the table's own rows in framework_params get the
// mask-setting override. Setting 2 gives Scope option 0 ("Full Frame"), and setting 1 gives
// Mask_Source option 1 ("Luma Key").
float FrameworkDefault(const ParamRow& row, int maskDefault) {
    if (&row == &framework_params::kScope) return maskDefault == 2 ? 0.0f : row.defaultValue;
    if (&row == &framework_params::kMaskSource) return maskDefault == 1 ? 1.0f : row.defaultValue;
    return row.defaultValue;
}

void RegisterFrameworkBlock(ffglqs::Plugin& plugin, bool with3D, int maskDefault) {
    for (const ParamRow* row : framework_params::kBlock) {
        // Rows are added in kBlock order, skipping only Studio_3D when the effect has no 3D
        // finish.
        if (row == &framework_params::kStudio3D && !with3D) continue;
        plugin.AddParam(MakeParam(*row, FrameworkDefault(*row, maskDefault)));
    }
}

}  // namespace fx
