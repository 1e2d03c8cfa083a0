// SharedTargets.h - process-wide render-size targets shared per GL context.
//
// Render-size scratch targets are large, and layers drawn one after another
// in one context at one size can all use the same one: each instance holds a
// handle on a reference-counted entry keyed by (context, width, height,
// format, kind). A shared target is written and read within one Render call,
// so no instance relies on its contents between frames.
//
// Kinds keep the scaled picture and the debris source picture apart: each is
// its own reference-counted entry, so an instance may hold both handles at one
// size (it drew scaled, then debris came on) and releasing one never touches
// the other.
//
// No lock: every instance must be driven from the host's one render thread.
#pragma once

#include <cstddef>

#include "FFGLGL.h"
#include "Platform.h"

namespace fx {

// What a shared target is for; targets of different kinds are never shared.
enum class SharedTargetKind { Scaled, DebrisSource };

struct SharedTarget {
    platform::ContextId context = nullptr;
    SharedTargetKind kind = SharedTargetKind::Scaled;
    int width = 0;
    int height = 0;
    GLenum internalFormat = GL_RGBA8;
    int references = 0;
    ffglex::FFGLFBO target;
};

// A handle names an entry or nothing (nullptr).
using SharedTargetHandle = SharedTarget*;

// Makes the handle name a valid RGBA8 target of this size and kind in the
// current context; false (and the handle names nothing) when none can be made.
bool AcquireSharedTarget(SharedTargetHandle& handle, int width, int height,
                         SharedTargetKind kind = SharedTargetKind::Scaled);
// Drops the handle's reference; the last one releases the target.
void ReleaseSharedTarget(SharedTargetHandle& handle);
// Entries alive in the registry (all contexts); for tests.
size_t SharedTargetCount();

}  // namespace fx
