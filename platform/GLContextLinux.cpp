// GLContextLinux.cpp - the GL context identity and entry points on Linux.
//
// The GL window-system APIs are looked up with dlopen(RTLD_NOLOAD)/dlsym so
// the plug-in never loads or links libEGL or libGLX itself: it uses whichever
// of the two the host has already loaded.
#include "Platform.h"

#include <dlfcn.h>

namespace platform {
namespace {

using GetCurrentContextFn = void* (*)();
using GetProcAddressFn = void* (*)(const char*);

// Looks a symbol up in the process, then in the named libraries if they are
// already loaded. Returns nullptr when none provides it.
void* FindLoadedSymbol(const char* symbol, const char* const* libs) {
    if (void* p = dlsym(RTLD_DEFAULT, symbol)) return p;
    for (const char* const* lib = libs; *lib; ++lib) {
        void* handle = dlopen(*lib, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        void* p = dlsym(handle, symbol);
        dlclose(handle);  // drops only the reference RTLD_NOLOAD took
        if (p) return p;
    }
    return nullptr;
}

const char* const kEglLibs[] = {"libEGL.so.1", "libEGL.so", nullptr};
const char* const kGlxLibs[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};
const char* const kGlLibs[] = {"libOpenGL.so.0", "libGL.so.1", "libGL.so", nullptr};

struct WindowSystem {
    GetCurrentContextFn eglGetCurrentContext = nullptr;
    GetProcAddressFn eglGetProcAddress = nullptr;
    GetCurrentContextFn glXGetCurrentContext = nullptr;
    GetProcAddressFn glXGetProcAddressARB = nullptr;

    // A library the host loads after us is picked up on a later call.
    void Resolve() {
        if (!eglGetCurrentContext) {
            eglGetCurrentContext = reinterpret_cast<GetCurrentContextFn>(FindLoadedSymbol("eglGetCurrentContext", kEglLibs));
            eglGetProcAddress = reinterpret_cast<GetProcAddressFn>(FindLoadedSymbol("eglGetProcAddress", kEglLibs));
        }
        if (!glXGetCurrentContext) {
            glXGetCurrentContext = reinterpret_cast<GetCurrentContextFn>(FindLoadedSymbol("glXGetCurrentContext", kGlxLibs));
            glXGetProcAddressARB = reinterpret_cast<GetProcAddressFn>(FindLoadedSymbol("glXGetProcAddressARB", kGlxLibs));
        }
    }
};

WindowSystem& Ws() {
    static WindowSystem ws;
    ws.Resolve();
    return ws;
}

}  // namespace

ContextId CurrentGLContext() {
    WindowSystem& ws = Ws();
    if (ws.eglGetCurrentContext) {
        if (void* c = ws.eglGetCurrentContext()) return c;
    }
    if (ws.glXGetCurrentContext) {
        if (void* c = ws.glXGetCurrentContext()) return c;
    }
    return nullptr;
}

void* GetGLProcAddress(const char* name) {
    WindowSystem& ws = Ws();
    if (ws.eglGetCurrentContext && ws.eglGetProcAddress && ws.eglGetCurrentContext()) {
        if (void* p = ws.eglGetProcAddress(name)) return p;
    }
    if (ws.glXGetCurrentContext && ws.glXGetProcAddressARB && ws.glXGetCurrentContext()) {
        if (void* p = ws.glXGetProcAddressARB(name)) return p;
    }
    return FindLoadedSymbol(name, kGlLibs);
}

}  // namespace platform
