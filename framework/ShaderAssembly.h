// ShaderAssembly.h - turns an effect's GLSL body into the effect program's
// fragment text.
//
// The body is a fragment shader with its own `void main()` that writes
// fragColor and reads its texture coordinate as i_uv. The program text is
//
//   defines header, safe_maths.glsl, common.glsl, effect_body_begin.glsl,
//   the body, main_wrapper.glsl
//
// and the preprocessor does the rest: safe_maths.glsl ends with macros that
// send every later call of pow, sqrt, log, log2, atan, normalize and
// smoothstep to its NaN-safe fx version; effect_body_begin.glsl defines
// `main` as fxMainZub and `i_uv` as the framework's displaced fxUV for the
// body, and the wrapper undefines both before its own main. No text is
// rewritten: a name is replaced only as a whole preprocessor token, never in
// comments or inside longer identifiers.
#pragma once

#include <string>

#include "ShaderSource.h"

namespace fx {

// The framework's generic body lag (FX_GENERIC_INERTIA): an effect that
// drives the look with bodyVel/inertia itself says Off, one that wants the
// lag On. Unsaid, the body decides: WantsGenericInertia.
enum class GenericInertia { Unsaid, On, Off };

// True when no identifier of the body (comments left out) contains
// "bodyVel" or "inertia".
bool WantsGenericInertia(const std::string& body);
// "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_BRAND 1\n" plus
// the four global declarations, byte for byte.
std::string DefinesHeader(bool genericInertia, bool make3D, bool brand);

struct AssembledProgram {
    std::string text;            // the effect program's fragment text (no #version)
    bool genericInertia = false; // the FX_GENERIC_INERTIA decision
};
// An embedded body (its errors name its file) or a body given as text
// (named "effect body").
AssembledProgram AssembleProgramText(const ffglex::ShaderText& body, bool with3D, bool brand,
                                     GenericInertia inertia = GenericInertia::Unsaid);
AssembledProgram AssembleProgramText(const std::string& body, bool with3D, bool brand,
                                     GenericInertia inertia = GenericInertia::Unsaid);

// Embedded GLSL resources (include lines resolved, #line directives in).
const char* SafeMathsText();
const char* CommonLibraryText();
const char* MainWrapperText();

}  // namespace fx
