// SharedTargets.cpp - the shared render-size target registry.
#include "SharedTargets.h"

#include <list>

namespace fx {
namespace {
// std::list keeps entry addresses stable, so handles stay valid.
std::list<SharedTarget>& Registry() {
    static std::list<SharedTarget> entries;
    return entries;
}

bool Matches(const SharedTarget& e, platform::ContextId context, int width, int height, SharedTargetKind kind) {
    // The format check is always true for entries made here, which set GL_RGBA8; IsValid keeps an
    // entry whose FBO is no longer valid from being handed out.
    return e.context == context && e.kind == kind && e.width == width && e.height == height &&
           e.internalFormat == GL_RGBA8 && e.target.IsValid();
}
}  // namespace

bool AcquireSharedTarget(SharedTargetHandle& handle, int width, int height, SharedTargetKind kind) {
    const platform::ContextId context = platform::CurrentGLContext();
    // The handle already names a matching entry, so the reference count stays unchanged.
    if (handle && Matches(*handle, context, width, height, kind)) return true;
    // The old reference is dropped before searching, so a size change can erase the old entry when
    // it was the last user.
    ReleaseSharedTarget(handle);
    // A width or height of zero or less leaves the handle null.
    if (width <= 0 || height <= 0) return false;
    for (SharedTarget& e : Registry()) {
        if (Matches(e, context, width, height, kind)) {
            ++e.references;
            handle = &e;
            return true;
        }
    }
    ffglex::FFGLFBO fbo;
    // If creation fails, nothing is added and the handle stays null.
    if (!fbo.Create(static_cast<GLuint>(width), static_cast<GLuint>(height), GL_RGBA8)) return false;
    Registry().emplace_back();
    SharedTarget& e = Registry().back();
    e.context = context;
    e.kind = kind;
    e.width = width;
    e.height = height;
    e.internalFormat = GL_RGBA8;
    e.references = 1;
    e.target = std::move(fbo);
    handle = &e;
    return true;
}

void ReleaseSharedTarget(SharedTargetHandle& handle) {
    if (!handle) return;
    SharedTarget* entry = handle;
    // The caller's handle is cleared before the count drops, so it never points at an erased
    // entry.
    handle = nullptr;
    if (--entry->references > 0) return;
    std::list<SharedTarget>& reg = Registry();
    for (auto it = reg.begin(); it != reg.end(); ++it) {
        if (&*it == entry) {
            // The entry is found by address, and its GL target is released before it is erased.
            it->target.Release();
            reg.erase(it);
            break;
        }
    }
}

size_t SharedTargetCount() { return Registry().size(); }

}  // namespace fx
