// FFGLPluginInfo.cpp - the plug-in information record.
#include "FFGLPluginInfo.h"

#include <cstring>

namespace {
const CFFGLPluginInfo* g_pluginInfo = nullptr;

// Copies at most `size` characters, stopping at a terminator; the rest is NUL.
void CopyFixed(char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    if (!src) return;
    for (size_t i = 0; i < size && src[i]; ++i) dst[i] = src[i];
}
}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor,
                                 FFUInt32 pluginType, const char* description, const char* about,
                                 FFUInt32 extendedDataSize, void* extendedData)
    : factory_(factory) {
    std::memset(&info_, 0, sizeof(info_));
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    CopyFixed(info_.PluginUniqueID, sizeof(info_.PluginUniqueID), uniqueId);
    CopyFixed(info_.PluginName, sizeof(info_.PluginName), name);
    info_.PluginType = pluginType;
    std::memset(&extended_, 0, sizeof(extended_));
    extended_.PluginMajorVersion = pluginMajor;
    extended_.PluginMinorVersion = pluginMinor;
    extended_.Description = description ? description : "";
    extended_.About = about ? about : "";
    extended_.FreeFrameExtendedDataSize = extendedDataSize;
    extended_.FreeFrameExtendedDataBlock = extendedData;
    g_pluginInfo = this;
}

const CFFGLPluginInfo* GetRegisteredPluginInfo() { return g_pluginInfo; }
