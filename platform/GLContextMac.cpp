// GLContextMac.cpp - the GL context identity and entry points on macOS.
//
// The plug-in links no Apple framework (it is built without Apple's SDK and
// loads only libSystem): the system OpenGL framework, which every GL host on
// macOS has loaded already, is opened with dlopen once per process and kept
// open. GL entry points of the 4.1 core profile are plain exports of that
// framework, so dlsym finds each one; the context identity is the CGL context
// current on this thread (CGLGetCurrentContext).
#include "Platform.h"

#include <dlfcn.h>

namespace platform {
namespace {

const char kOpenGLFramework[] = "/System/Library/Frameworks/OpenGL.framework/OpenGL";

using GetCurrentContextFn = void* (*)();

struct OpenGLFramework {
    void* handle = nullptr;
    GetCurrentContextFn cglGetCurrentContext = nullptr;
};

// Opened on first use (never in a constructor, never closed: unloading a
// system framework under a running host gains nothing). A thread-safe static.
const OpenGLFramework& Framework() {
    static const OpenGLFramework framework = [] {
        OpenGLFramework f;
        f.handle = dlopen(kOpenGLFramework, RTLD_LAZY | RTLD_LOCAL);
        if (f.handle) {
            f.cglGetCurrentContext = reinterpret_cast<GetCurrentContextFn>(dlsym(f.handle, "CGLGetCurrentContext"));
        }
        return f;
    }();
    return framework;
}

}  // namespace

ContextId CurrentGLContext() {
    const OpenGLFramework& f = Framework();
    return f.cglGetCurrentContext ? f.cglGetCurrentContext() : nullptr;
}

void* GetGLProcAddress(const char* name) {
    const OpenGLFramework& f = Framework();
    return f.handle ? dlsym(f.handle, name) : nullptr;
}

}  // namespace platform
