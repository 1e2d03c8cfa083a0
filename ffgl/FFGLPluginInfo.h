// FFGLPluginInfo.h - the plug-in information record and its registration.
//
// A plug-in library defines one static CFFGLPluginInfo; its constructor runs
// at library load, before the host calls anything, and registers the record
// that codes 0 and 13 answer from, plus the factory that creates instances.
#pragma once

#include "FFGLABI.h"

class CFFGLPlugin;

// Creates one instance into *instance and answers FF_SUCCESS. May throw; the
// caller frees nothing then (the factory owns its allocation until it returns).
typedef FFResult (*FPCREATEINSTANCEGL)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
public:
    CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name, FFUInt32 apiMajor,
                    FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor, FFUInt32 pluginType,
                    const char* description, const char* about, FFUInt32 extendedDataSize = 0,
                    void* extendedData = nullptr);

    const PluginInfoStruct* GetPluginInfo() const { return &info_; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
    FPCREATEINSTANCEGL GetFactory() const { return factory_; }

private:
    PluginInfoStruct info_;
    PluginExtendedInfoStruct extended_;
    FPCREATEINSTANCEGL factory_;
};

// The record registered by this library, or nullptr.
const CFFGLPluginInfo* GetRegisteredPluginInfo();
