// GLStateCheck.h - does the context look the way FFGL requires after a
// plug-in call?
//
// FFGL hands the context back and forth: after instantiation, parameter
// setting, time, beat, processing and deinstantiation the plug-in must leave
// every state at the OpenGL default except that the host's framebuffer is
// bound and the host's viewport is set. CheckFFGLState compares the current
// context with that list (program, texture unit, textures on every unit,
// samplers on units 0..15, buffer bindings, vertex array, transform
// feedback, polygon mode, culling, blending, depth, colour mask, scissor,
// stencil, rasterizer discard, sRGB writes, clear colour, pixel store,
// framebuffers and viewport).
//
// Needs a current GL context with glad loaded. It reads state only, except
// that it leaves texture unit 0 active when it returns (it walks the units).
#pragma once

#include <glad/gl.h>

#include <string>
#include <vector>

namespace hostkit {

// One human-readable line per violation; empty when the state is clean.
std::vector<std::string> CheckFFGLState(GLuint hostFbo, const GLint hostViewport[4]);

// Puts every state CheckFFGLState looks at back to the FFGL default, with
// `hostFbo` bound (draw and read) and `hostViewport` set. Unbinds textures
// on all units and samplers on units 0..15.
void ResetFFGLState(GLuint hostFbo, const GLint hostViewport[4]);

}  // namespace hostkit
