// ShaderAssembly.cpp - effect body preparation, defines and the safe-maths rewrite.
#include "ShaderAssembly.h"

#include <cstring>

namespace fx {
namespace shaders {
extern const char safe_maths[];
extern const char common[];
extern const char main_wrapper[];
}  // namespace shaders

const char* SafeMathsText() { return shaders::safe_maths; }
const char* CommonLibraryText() { return shaders::common; }
const char* MainWrapperText() { return shaders::main_wrapper; }

namespace {

// C-locale classification: GLSL identifiers are ASCII.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One rewrite rule: `name` followed by spaces/tabs and "(" and not preceded by
// an identifier character or "." becomes `replacement`.
std::string RewriteCalls(const std::string& text, const char* name, const char* replacement) {
    const size_t nameLen = std::strlen(name);
    std::string out;
    out.reserve(text.size() + 64);
    size_t copied = 0;
    size_t pos = text.find(name, 0);
    while (pos != std::string::npos) {
        bool startOk = pos == 0;
        if (!startOk) {
            char before = text[pos - 1];
            startOk = !IsAsciiAlnum(before) && before != '.' && before != '_';
        }
        bool callOk = false;
        if (startOk) {
            size_t k = pos + nameLen;
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
            callOk = k < text.size() && text[k] == '(';
        }
        if (callOk) {
            out.append(text, copied, pos - copied);
            out.append(replacement);
            copied = pos + nameLen;
            pos = text.find(name, copied);
        } else {
            pos = text.find(name, pos + 1);
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace

std::string ReplaceEntryPoint(const std::string& body) {
    static const char kEntry[] = "void main()";
    std::string out = body;
    size_t pos = out.find(kEntry);
    if (pos != std::string::npos) out.replace(pos, sizeof(kEntry) - 1, "void fxMainZub()");
    return out;
}

std::string RedirectTexCoord(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    size_t copied = 0;
    for (size_t pos = body.find("i_uv"); pos != std::string::npos; pos = body.find("i_uv", copied)) {
        out.append(body, copied, pos - copied);
        out.append("fxUV");
        copied = pos + 4;
    }
    out.append(body, copied, std::string::npos);
    return out;
}

bool WantsGenericInertia(const std::string& body) {
    return body.find("bodyVel") == std::string::npos && body.find("inertia") == std::string::npos;
}

std::string SafeMathRewrite(const std::string& text) {
    static const char* const kRules[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
        {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
    };
    std::string out = text;
    for (const auto& rule : kRules) out = RewriteCalls(out, rule[0], rule[1]);
    return out;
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

AssembledProgram AssembleProgramText(const std::string& body, bool with3D, bool brand) {
    AssembledProgram result;
    result.genericInertia = WantsGenericInertia(body);
    const std::string prepared = RedirectTexCoord(ReplaceEntryPoint(body));
    std::string rewritable = CommonLibraryText();
    rewritable += prepared;
    rewritable += MainWrapperText();
    result.text = DefinesHeader(result.genericInertia, with3D, brand);
    result.text += SafeMathsText();
    result.text += SafeMathRewrite(rewritable);
    return result;
}

}  // namespace fx
