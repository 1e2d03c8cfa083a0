// FFGLPluginInfo.cpp - the plug-in information record.
#include "FFGLPluginInfo.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
// Only a pointer is kept, and the last record constructed wins, so the record must outlive every
// lookup.
const CFFGLPluginInfo* g_pluginInfo = nullptr;

// Plain arrays and flags: nothing here has a destructor that could run at
// library unload.
constexpr int kMaxHooks = 8;
std::mutex g_hookMutex;
void (*g_hooks[kMaxHooks])() = {};
int g_hookCount = 0;
std::atomic<bool> g_deinitialised{false};

// Copies at most `size` characters, stopping at a terminator; the rest is NUL.
void CopyFixed(char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    if (!src) return;
    // Nothing reserves a terminator: with size 4 and "ABCDEF", all four bytes are filled and none
    // is NUL. A shorter source leaves the rest zero from the memset.
    for (size_t i = 0; i < size && src[i]; ++i) dst[i] = src[i];
}
}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor,
                                 FFUInt32 pluginType, const char* description, const char* about,
                                 FFUInt32 extendedDataSize, void* extendedData)
    : factory_(factory) {
    // Zeroing first leaves every field not set below, and the padding, at 0.
    std::memset(&info_, 0, sizeof(info_));
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    CopyFixed(info_.PluginUniqueID, sizeof(info_.PluginUniqueID), uniqueId);
    CopyFixed(info_.PluginName, sizeof(info_.PluginName), name);
    info_.PluginType = pluginType;
    std::memset(&extended_, 0, sizeof(extended_));
    extended_.PluginMajorVersion = pluginMajor;
    extended_.PluginMinorVersion = pluginMinor;
    // The strings are not copied; the record keeps the caller's pointers, and a null becomes an
    // empty literal.
    extended_.Description = description ? description : "";
    extended_.About = about ? about : "";
    extended_.FreeFrameExtendedDataSize = extendedDataSize;
    extended_.FreeFrameExtendedDataBlock = extendedData;
    g_pluginInfo = this;
}

const CFFGLPluginInfo* GetRegisteredPluginInfo() { return g_pluginInfo; }

bool AddLibraryDeinitialiseHook(void (*hook)()) {
    if (!hook) return false;
    std::lock_guard<std::mutex> lock(g_hookMutex);
    // Registering the same hook twice counts as success and takes no second slot.
    for (int i = 0; i < g_hookCount; ++i)
        if (g_hooks[i] == hook) return true;
    // Once all kMaxHooks slots are used, further new hooks are refused with false.
    if (g_hookCount == kMaxHooks) return false;
    g_hooks[g_hookCount++] = hook;
    return true;
}

void RunLibraryDeinitialiseHooks() {
    // The flag is set before any hook runs, so hooks already see LibraryDeinitialised() as true.
    g_deinitialised = true;
    void (*hooks[kMaxHooks])() = {};
    int count = 0;
    {
        // Copied out: a hook may register another one without deadlocking.
        std::lock_guard<std::mutex> lock(g_hookMutex);
        count = g_hookCount;
        for (int i = 0; i < count; ++i) hooks[i] = g_hooks[i];
    }
    // Hooks run in reverse order of registration, with the mutex released. Hooks added during this
    // run are not in the copy and wait for the next one.
    for (int i = count - 1; i >= 0; --i) hooks[i]();
}

bool LibraryDeinitialised() { return g_deinitialised; }

// The hook table is not cleared, so hooks registered earlier run again at the next
// deinitialisation.
void MarkLibraryInitialised() { g_deinitialised = false; }
