// SharedTargets.h - process-wide render-size targets shared per GL context.
//
// Render-size scratch targets are large, and layers drawn one after another
// in one context at one size can all use the same one: each instance holds a
// handle on a reference-counted entry keyed by (context, width, height,
// format). A shared target is written and read within one Render call, so no
// instance relies on its contents between frames.
//
// No lock: every instance must be driven from the host's one render thread.
#pragma once

#include <cstddef>

#include "FFGLGL.h"
#include "Platform.h"

namespace fx {

struct SharedTarget {
    platform::ContextId context = nullptr;
    int width = 0;
    int height = 0;
    GLenum internalFormat = GL_RGBA8;
    int references = 0;
    ffglex::FFGLFBO target;
};

// A handle names an entry or nothing (nullptr).
using SharedTargetHandle = SharedTarget*;

// Makes the handle name a valid RGBA8 target of this size in the current
// context; false (and the handle names nothing) when none can be made.
bool AcquireSharedTarget(SharedTargetHandle& handle, int width, int height);
// Drops the handle's reference; the last one releases the target.
void ReleaseSharedTarget(SharedTargetHandle& handle);
// Entries alive in the registry (all contexts); for tests.
size_t SharedTargetCount();

}  // namespace fx
