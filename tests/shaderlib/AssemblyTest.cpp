// AssemblyTest.cpp - the effect program's text assembly on the CPU: the
// guarded-maths and body macros (seen through glslangValidator's
// preprocessor), the generic-inertia decision, the defines header and the
// order of the pieces (including the library's own layout).
#include <ShaderAssembly.h>
#include <QuickstartShaders.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The effect program's text through a preprocessor (glslangValidator -E):
// what the compiler sees once the macros have done their work, with all
// white space removed. Empty when the tool failed.
#ifdef ZUB_GLSLANG_VALIDATOR
std::string Squeezed(const std::string& text) {
    // Removes spaces, tabs and line breaks, so results compare regardless of how the preprocessor
    // spaces or splits lines. "x = fxPow\t (a, b);" becomes "x=fxPow(a,b);".
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

std::string Preprocessed(const std::string& text) {
    // The 5 passed to mkstemps keeps the ".frag" suffix intact. glslangValidator picks the shader
    // stage from that extension.
    char path[] = "/tmp/zub_preprocess_XXXXXX.frag";
    const int fd = mkstemps(path, 5);
    if (fd < 0) return "";
    close(fd);
    // A #version line goes first, because glslang requires it before any other code.
    std::ofstream(path) << "#version 410 core\n" << text;
    const std::string out = std::string(path) + ".out";
    const std::string command = std::string(ZUB_GLSLANG_VALIDATOR) + " -E " + path + " > " + out + " 2>&1";
    // The tool's output and errors both go to the .out file. A nonzero status discards the text.
    const int status = std::system(command.c_str());
    std::ifstream file(out);
    const std::string result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path);
    std::remove(out.c_str());
    if (status != 0) return "";
    // Everything up to and including the version line is dropped; 17 is the length of "#version
    // 410 core".
    const size_t version = result.find("#version 410 core");
    return Squeezed(version == std::string::npos ? result : result.substr(version + 17));
}

// The text after the safe maths' macros, preprocessed.
std::string AfterSafeMaths(const std::string& text) {
    // The safe maths alone, then the same maths plus a comment line and the text. If the first is
    // a prefix of the second, the rest is the text as the macros leave it; otherwise the whole
    // output is returned in angle brackets so the mismatch shows.
    const std::string maths = Preprocessed(fx::SafeMathsText());
    const std::string all = Preprocessed(std::string(fx::SafeMathsText()) + "\n// --\n" + text);
    return all.compare(0, maths.size(), maths) == 0 ? all.substr(maths.size()) : "<" + all + ">";
}

struct MacroCase {
    const char* input;
    const char* expected;
};

// The macros replace whole tokens: calls however they are spaced, never a
// part of a longer name, never inside a comment.
TEST(SafeMathMacros, SendOnlyTheBuiltInsToTheGuardedVersions) {
    // Each expected text is squeezed before comparing. A comment alone preprocesses to nothing, so
    // it expects "".
    const MacroCase cases[] = {
        {"x = pow (a, b);", "x = fxPow (a, b);"},
        {"x = pow\t (a, b);", "x = fxPow\t (a, b);"},
        {"pow(a, b)", "fxPow(a, b)"},
        {"x = pow\n(a, b);", "x = fxPow(a, b);"},  // a call across lines is a call
        {"mypow(a, b)", "mypow(a, b)"},
        {"_pow(a, b)", "_pow(a, b)"},
        {"powder(x)", "powder(x)"},
        {"inversesqrt(x)", "inversesqrt(x)"},
        {"// uses pow( x )", ""},  // comments are not code
        {"log2(x)", "fxLog2(x)"},
        {"log(x)", "fxLog(x)"},
        {"log10(x) + atan2(y)", "log10(x) + atan2(y)"},
        {"fxLog2(x) + fxLog(x)", "fxLog2(x) + fxLog(x)"},
        {"a*sqrt(b)+log2 (c)-log(d)", "a*fxSqrt(b)+fxLog2 (c)-fxLog(d)"},
        {"pow(pow(a, b), sqrt(c))", "fxPow(fxPow(a, b), fxSqrt(c))"},
        {"smoothstep(0.0, 1.0, normalize(v).x)", "fxSmoothstep(0.0, 1.0, fxNormalize(v).x)"},
        {"atan(y, x) + atan(t)", "fxAtan(y, x) + fxAtan(t)"},
        {"(pow(a,b))", "(fxPow(a,b))"},
        {"", ""},
    };
    for (const MacroCase& c : cases) EXPECT_EQ(AfterSafeMaths(c.input), Squeezed(c.expected)) << "input: " << c.input;
}

// The body's entry point and texture coordinate, as the body sees them.
TEST(BodyMacros, RenameTheEntryPointAndRedirectTheTexCoordAsWholeNames) {
    const MacroCase cases[] = {
        {"void main() {}\nvoid main() {}", "void fxMainZub() {} void fxMainZub() {}"},  // two: the compile fails
        {"void main( ) {}", "void fxMainZub( ) {}"},
        {"void main(void) {}", "void fxMainZub(void) {}"},
        {"vec2 pi_uv = i_uv;", "vec2 pi_uv = fxUV;"},
        {"vec2 i_uvScale = i_uv * 2.0; // i_uv", "vec2 i_uvScale = fxUV * 2.0;"},
        {"float f() { return 1.0; }", "float f() { return 1.0; }"},
    };
    // An empty body still gets the two body macros; the cases below apply them on their own.
    const fx::AssembledProgram empty = fx::AssembleProgramText("", false, false);
    const std::string begin = "#define main fxMainZub\n#define i_uv fxUV\n";
    ASSERT_NE(empty.text.find(begin), std::string::npos) << "the body opens with the two macros";
    for (const MacroCase& c : cases)
        EXPECT_EQ(Preprocessed(begin + c.input), Squeezed(c.expected)) << "body: " << c.input;
    // The wrapper undoes both before its own main.
    EXPECT_NE(Preprocessed(begin + fx::MainWrapperText()).find("voidmain(){vec2uv0=i_uv/maxUV;fxUV=i_uv;fxUV0=i_uv;"),
              std::string::npos);
}
#endif

// Uses of inertiaD, bodyVelP or bodyVel in code turn the generic inertia off. Comments are
// ignored, matching is case-sensitive, and a line comment ends at its newline, as the last case
// shows.
TEST(BodyPreparation, GenericInertiaIsOffWhenTheBodyHandlesMotionItself) {
    const struct {
        const char* body;
        bool generic;
    } cases[] = {
        {"void main() { fragColor = srcPM(i_uv); }", true},
        {"vec2 d = inertiaD(p);", false},
        {"vec2 v = bodyVelP(p);", false},
        {"// no inertia here", true},     // comments do not count
        {"/* bodyVel(p)\n */ x", true},
        {"float k = Inertia * 2.0;", true},
        {"vec2 v = bodyvel(p);", true},
        {"x = 1.0; // bodyVel\nvec2 d = inertiaD(p);", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fx::WantsGenericInertia(c.body), c.generic) << c.body;
}

// An explicit On or Off overrides the body scan. Unsaid falls back to it, so the same body gives
// opposite results in the first and third cases.
TEST(BodyPreparation, AnEffectThatSaysSoDecidesTheGenericInertia) {
    using fx::GenericInertia;
    const struct {
        const char* body;
        GenericInertia said;
        bool generic;
    } cases[] = {
        {"vec2 d = inertiaD(p);", GenericInertia::On, true},
        {"void main() {}", GenericInertia::Off, false},
        {"vec2 d = inertiaD(p);", GenericInertia::Unsaid, false},
        {"void main() {}", GenericInertia::Unsaid, true},
    };
    for (const auto& c : cases) {
        const fx::AssembledProgram program = fx::AssembleProgramText(c.body, false, false, c.said);
        EXPECT_EQ(program.genericInertia, c.generic) << c.body;
        // The text opens with the header for the decision actually taken, with the 3D and brand
        // flags off as passed.
        EXPECT_EQ(program.text.rfind(fx::DefinesHeader(c.generic, false, false), 0), 0u) << c.body;
    }
}

// Three flags in fixed order, each written as 1 or 0, then the same four declarations whatever the
// flags.
TEST(DefinesHeader, IsExactBytes) {
    const std::string decls = "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
    EXPECT_EQ(fx::DefinesHeader(true, true, true),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_BRAND 1\n" + decls);
    EXPECT_EQ(fx::DefinesHeader(false, true, false),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_BRAND 0\n" + decls);
    EXPECT_EQ(fx::DefinesHeader(true, false, true),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_BRAND 1\n" + decls);
}

// A miss records a failure and returns npos. Later searches starting from npos also return npos,
// so one missing piece fails the rest.
size_t MustFind(const std::string& text, const std::string& what, size_t from = 0) {
    const size_t pos = text.find(what, from);
    EXPECT_NE(pos, std::string::npos) << "missing: " << what;
    return pos;
}

TEST(AssembleProgramText, PiecesComeInOrderWithTheirFileNumbers) {
    const std::string body =
        "// reads the body velocity\n"
        "void main() {\n"
        "    vec2 q = i_uv;\n"
        "    fragColor = vec4(pow(q.x, 2.0), sqrt(q.y), 0.0, 1.0);\n"
        "}\n";
    // The second argument is the 3D flag: true here, matching DefinesHeader(true, true, false)
    // below.
    const fx::AssembledProgram program = fx::AssembleProgramText(body, true, false);
    EXPECT_TRUE(program.genericInertia); // "body velocity" is neither "bodyVel" nor "inertia"
    const std::string& text = program.text;

    const std::string header = fx::DefinesHeader(true, true, false);
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << "text must open with the defines header";
    size_t at = header.size();
    // The safe maths and then the common library must follow the header byte for byte, with no
    // macro applied to them.
    for (const std::string piece : {fx::SafeMathsText(), fx::CommonLibraryText()}) {
        ASSERT_EQ(text.compare(at, piece.size(), piece), 0) << "the safe maths, then the library, unchanged";
        at += piece.size();
    }
    // The body follows with a #line directive naming file 1000, the number the trailing table
    // gives the effect body.
    const size_t bodyAt = MustFind(text, "#line 100000001 1000\n" + body, at);
    const size_t wrapper = MustFind(text, fx::MainWrapperText(), bodyAt);
    const size_t wrapperMain = MustFind(text, "void main()", wrapper);
    // Exactly one "void main()" remains, the wrapper's. The body's main was renamed by its macro.
    EXPECT_EQ(text.find("void main()", wrapperMain + 1), std::string::npos);
    // No fx-prefixed name was prefixed a second time.
    EXPECT_EQ(text.find("fxfx"), std::string::npos);
    // The table of file numbers trails the text; the library's includes are in it.
    const size_t table = wrapper + std::strlen(fx::MainWrapperText());
    for (const char* entry : {"// file 1: framework/shaders/safe_maths.glsl\n", "// file 2: framework/shaders/common.glsl\n",
                              "framework/shaders/hash.glsl\n", "framework/shaders/colour.glsl\n",
                              "// file 1000: effect body\n"})
        MustFind(text, entry, table);
    EXPECT_EQ(text.find("// program:"), std::string::npos) << "the quick-start layer names the program";
}

TEST(CommonLibrary, DefinesEverythingInTheDocumentedOrder) {
    std::string lib = fx::CommonLibraryText();
    // The library starts with a #line directive naming file 2, the table's number for common.glsl.
    // That line is then removed so the next check sees the file's own first line.
    ASSERT_EQ(lib.rfind("#line 200001 2\n", 0), 0u) << "the embedded text starts at its file's line 1";
    lib.erase(0, lib.find('\n') + 1);
    const size_t firstNewline = lib.find('\n');
    ASSERT_NE(firstNewline, std::string::npos);
    const std::string firstLine = lib.substr(0, firstNewline);
    EXPECT_EQ(firstLine.rfind("//", 0), 0u) << firstLine;
    EXPECT_EQ(firstLine.substr(firstLine.size() - 12), "ZubFX common");

    const std::vector<std::string> inOrder = {
        "uniform vec2 maxUV;", "uniform sampler2D maskField;", "uniform vec2 fieldTexel;", "uniform float beatClock;",
        "uniform sampler2D motionField;", "uniform sampler2D physField;", "#define PI 3.14159265359",
        "#define TAU 6.28318530718", "vec4 motionAt(vec2 p)", "vec2 bodyVel(vec2 p)", "vec2 inertiaD(vec2 p)",
        "float ASPECT()", "float PX()", "vec2 toP(vec2 uv)", "vec2 toUV(vec2 P)", "mat2 rot2(float a)",
        "float hash11(float p)", "float hash21(vec2 p)", "vec2 hash22(vec2 p)", "vec3 hash32(vec2 p)",
        "float vnoise(vec2 p)", "vec3 _m289(vec3 x)", "vec4 _m289(vec4 x)", "vec4 _perm(vec4 x)", "vec4 _tis(vec4 r)",
        "float snoise(vec3 v)", "float fbm2(vec2 p)", "float fbm3(vec3 p)", "float luma(vec3 c)",
        "vec4 srcPM(vec2 p)", "vec3 srcRGB(vec2 p)", "float maskAt(vec2 p)", "vec4 field(vec2 p)",
        "vec3 vol3D(vec3 col, vec2 uv, float amt)", "vec4 vol3DPM(vec4 pm, vec2 uv, float amt)",
        "vec2 fieldGrad(vec2 p, int ch)", "vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)", "vec3 hex(int h)",
        "vec4 outPM(vec3 c, float a)", "vec4 safePM(vec4 c)", "vec4 over(vec4 top, vec4 under)", "end common\n",
        "vec2 bodyVelP(vec2 p)", "vec2 inertiaP(vec2 p)", "vec4 rimTube3(vec2 uv, float width,",
        "vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)",
        "void hudOver(inout vec3 col, inout float alpha, vec4 hud)",
    };
    size_t at = 0;
    // Each search starts after the previous match, so an item that is present but out of order
    // fails as well. The items after "end common" must come after that marker.
    for (const std::string& item : inOrder) {
        const size_t pos = lib.find(item, at);
        ASSERT_NE(pos, std::string::npos) << "\"" << item << "\" missing or out of order";
        at = pos + item.size();
    }
    // The "end common" line is a comment line of its own.
    const size_t end = lib.find("end common\n");
    // The start of the line holding "end common" must open with "//", so it is a comment line.
    const size_t lineStart = lib.rfind('\n', end) + 1;
    EXPECT_EQ(lib.compare(lineStart, 2, "//"), 0);
    // The library leaves the real varying to the wrapper.
    EXPECT_EQ(lib.find("i_uv"), std::string::npos);
}

#ifdef ZUB_GLSLANG_VALIDATOR
// A second, stricter front end: the assembled text must be valid GLSL 4.10
// for glslang too, not just for Mesa.
TEST(AssembleProgramText, PassesGlslangValidator) {
    // Uniforms declared ahead of the assembled text, next to the quick-start fragment
    // declarations.
    const char* params = "uniform float Scope;\nuniform float Mask_Source;\nuniform float Luma_Key;\n"
                         "uniform float Inertia;\nuniform float Studio_3D;\n";
    const std::string body = "void main() { fragColor = vol3DPM(srcPM(i_uv), i_uv, 0.5); }\n";
    // The text is validated both with and without the 3D part.
    for (bool with3D : {false, true}) {
        const std::string source = ffglex::ShaderSource()
                                       .Add(std::string(ffglqs::kFragmentDeclarations) + params)
                                       .Add(fx::AssembleProgramText(body, with3D, false).text)
                                       .Text();
        char path[] = "/tmp/zub_shaderlib_XXXXXX.frag";
        const int fd = mkstemps(path, 5);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(path) << source;
        // The stage comes from the .frag extension. The tool's messages go to a .log file, which
        // is shown when the status is nonzero.
        const std::string command = std::string(ZUB_GLSLANG_VALIDATOR) + " " + path + " > " + path + ".log 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream logFile(std::string(path) + ".log");
        const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        std::remove(path);
        std::remove((std::string(path) + ".log").c_str());
        EXPECT_EQ(status, 0) << "with3D " << with3D << ":\n" << log;
    }
}
#endif

}  // namespace
