// ShaderAssembly.h - turns an effect's GLSL body into the effect program's
// fragment text.
//
// The body is a fragment shader with its own `void main()` that writes
// fragColor. Assembly renames that entry point to fxMainZub, points the body's
// texture coordinate at the framework's displaced fxUV, writes three
// compile-time switches, and wraps everything in the framework's own main:
//
//   defines header + safe maths + Rewrite(common library + body + main wrapper)
//
// Rewrite sends calls of pow, sqrt, log, log2, atan, normalize and smoothstep
// to NaN-safe fx versions. All functions here are pure text transforms.
#pragma once

#include <string>

namespace fx {

// First "void main()" becomes "void fxMainZub()"; later ones are left alone.
std::string ReplaceEntryPoint(const std::string& body);
// Every "i_uv" becomes "fxUV" (plain substring match, left to right).
std::string RedirectTexCoord(const std::string& body);
// True when the body mentions neither "bodyVel" nor "inertia".
bool WantsGenericInertia(const std::string& body);
// The guarded-maths rewrite over a whole text.
std::string SafeMathRewrite(const std::string& text);
// "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_BRAND 1\n" plus
// the four global declarations, byte for byte.
std::string DefinesHeader(bool genericInertia, bool make3D, bool brand);

struct AssembledProgram {
    std::string text;            // the effect program's fragment text
    bool genericInertia = false; // the FX_GENERIC_INERTIA decision
};
AssembledProgram AssembleProgramText(const std::string& body, bool with3D, bool brand);

// Embedded GLSL resources.
const char* SafeMathsText();
const char* CommonLibraryText();
const char* MainWrapperText();

}  // namespace fx
