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

// Library-wide work the host's de-initialise (code 2) must end, such as
// threads the plug-in started: each hook runs once per de-initialise, on the
// host's thread that sent it (never from library unload, so a hook may join a
// thread). Registering the same hook again does nothing; at most 8 hooks.
// Returns false when there is no room.
bool AddLibraryDeinitialiseHook(void (*hook)());
// Runs the hooks (newest first) and marks the library de-initialised.
void RunLibraryDeinitialiseHooks();
// True from a de-initialise until the host initialises (code 34) or
// instantiates again: library-wide work must not start again meanwhile.
bool LibraryDeinitialised();
void MarkLibraryInitialised();
