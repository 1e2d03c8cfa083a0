// ShaderAssembly.cpp - the effect program's text (see ShaderAssembly.h).
#include "ShaderAssembly.h"

#include "FrameworkShaders.h"

namespace fx {

const char* SafeMathsText() { return glsl::safe_maths.text; }
const char* CommonLibraryText() { return glsl::common.text; }
const char* MainWrapperText() { return glsl::main_wrapper.text; }

namespace {

// The text without its comments (each replaced by a space, newlines kept).
std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // A line comment is skipped up to its newline but not past it, so the newline is copied on
        // the next pass: "a//x\nb" becomes "a \nb".
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += ' ';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            for (size_t k = i; k < (end == std::string::npos ? text.size() : end); ++k)
                if (text[k] == '\n') out += '\n';
            out += ' ';
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool Decide(GenericInertia inertia, const std::string& body) {
    // Only Unsaid looks at the body; On gives true and Off gives false whatever the body says.
    return inertia == GenericInertia::Unsaid ? WantsGenericInertia(body) : inertia == GenericInertia::On;
}

// Everything in front of the body.
ffglex::ShaderSource Opening(bool genericInertia, bool with3D, bool brand) {
    ffglex::ShaderSource source;
    // The defines come first, so every later piece sees the FX_ switches and the four globals;
    // safe_maths comes next, so its macros cover all text after it.
    source.Add(DefinesHeader(genericInertia, with3D, brand));
    source.Add(glsl::safe_maths).Add(glsl::common).Add(glsl::effect_body_begin);
    return source;
}

}  // namespace

bool WantsGenericInertia(const std::string& body) {
    const std::string code = WithoutComments(body);
    // This is a plain substring search on the comment-free text, so "myInertiaGain" or "bodyVelX"
    // also turns the generic lag off, while a mention inside a comment does not.
    return code.find("bodyVel") == std::string::npos && code.find("inertia") == std::string::npos;
}

std::string DefinesHeader(bool genericInertia, bool make3D, bool brand) {
    std::string h = "#define FX_GENERIC_INERTIA ";
    h += genericInertia ? "1" : "0";
    h += "\n#define FX_MAKE_3D ";
    h += make3D ? "1" : "0";
    h += "\n#define FX_BRAND ";
    h += brand ? "1" : "0";
    h += "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
    return h;
}

AssembledProgram AssembleProgramText(const ffglex::ShaderText& body, bool with3D, bool brand,
                                     GenericInertia inertia) {
    AssembledProgram result;
    // The decision is made before the text is built, because the defines header needs it, and it
    // is returned so the caller knows which one was used.
    result.genericInertia = Decide(inertia, body.text);
    result.text = Opening(result.genericInertia, with3D, brand).Add(body).Add(glsl::main_wrapper).Body();
    return result;
}

AssembledProgram AssembleProgramText(const std::string& body, bool with3D, bool brand, GenericInertia inertia) {
    AssembledProgram result;
    result.genericInertia = Decide(inertia, body);
    result.text =
        Opening(result.genericInertia, with3D, brand).Add(body, "effect body").Add(glsl::main_wrapper).Body();
    return result;
}

}  // namespace fx
