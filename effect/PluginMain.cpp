// PluginMain.cpp - the plug-in information and factory of Zub Pyroglimmer,
// registered when the library is loaded.
#include "FFGLPluginInfo.h"
#include "Pyroglimmer.h"
#include "ZubVersion.h"

namespace {

FFResult CreateInstance(CFFGLPlugin** instance) {
    *instance = new Orvo_Pyroglimmer();
    return FF_SUCCESS;
}

// ID "K7W2", API 2.1, the product's version (ZubVersion.h), an effect; no
// description or about text.
CFFGLPluginInfo g_info(CreateInstance, "K7W2", "Zub Pyroglimmer", 2, 1, zub::kVersionMajor, zub::kVersionMinor, FF_EFFECT,
                       "", "");

}  // namespace
