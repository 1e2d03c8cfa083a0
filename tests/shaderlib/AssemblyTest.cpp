// AssemblyTest.cpp - the effect program's text assembly on the CPU: the
// guarded-maths rewrite, body preparation, the generic-inertia decision, the
// defines header and the order of the pieces (including the library's own
// layout), optionally checked by glslangValidator.
#include <ShaderAssembly.h>
#include <QuickstartShaders.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct RewriteCase {
    const char* input;
    const char* expected;
};

TEST(SafeMathRewrite, RewritesOnlyCallsOfTheBuiltIns) {
    const RewriteCase cases[] = {
        {"x = pow (a, b);", "x = fxPow (a, b);"},
        {"x = pow\t (a, b);", "x = fxPow\t (a, b);"},
        {"pow(a, b)", "fxPow(a, b)"},                       // at the very start
        {"x = pow\n(a, b);", "x = pow\n(a, b);"},            // newline before "("
        {"mypow(a, b)", "mypow(a, b)"},
        {"_pow(a, b)", "_pow(a, b)"},
        {"2pow(a, b)", "2pow(a, b)"},
        {"q.sqrt(x)", "q.sqrt(x)"},
        {"powder(x)", "powder(x)"},
        {"inversesqrt(x)", "inversesqrt(x)"},
        {"y = sqrt", "y = sqrt"},                            // text ends after the name
        {"y = sqrt  ", "y = sqrt  "},
        {"// uses pow( x )", "// uses fxPow( x )"},
        {"log2(x)", "fxLog2(x)"},
        {"log(x)", "fxLog(x)"},
        {"log10(x) + atan2(y)", "log10(x) + atan2(y)"},
        {"fxLog2(x) + fxLog(x)", "fxLog2(x) + fxLog(x)"},  // "L" is not "l"
        {"a*sqrt(b)+log2 (c)-log(d)", "a*fxSqrt(b)+fxLog2 (c)-fxLog(d)"},
        {"pow(pow(a, b), sqrt(c))", "fxPow(fxPow(a, b), fxSqrt(c))"},
        {"smoothstep(0.0, 1.0, normalize(v).x)", "fxSmoothstep(0.0, 1.0, fxNormalize(v).x)"},
        {"atan(y, x) + atan(t)", "fxAtan(y, x) + fxAtan(t)"},
        {"(pow(a,b))", "(fxPow(a,b))"},
        {"\xc3\xa9pow(a, b)", "\xc3\xa9" "fxPow(a, b)"},    // bytes above 127 are not letters
        {"", ""},
    };
    for (const RewriteCase& c : cases) EXPECT_EQ(fx::SafeMathRewrite(c.input), c.expected) << "input: " << c.input;
}

TEST(SafeMathRewrite, RewrittenTextIsAFixedPoint) {
    const std::string once = fx::SafeMathRewrite(
        "float a = smoothstep(0., 1., x) + pow(b, c) + sqrt(d) + log2(e) + log(f) + atan(g, h);\n"
        "vec3 n = normalize(v);\n");
    EXPECT_EQ(fx::SafeMathRewrite(once), once);
    EXPECT_EQ(once,
              "float a = fxSmoothstep(0., 1., x) + fxPow(b, c) + fxSqrt(d) + fxLog2(e) + fxLog(f) + fxAtan(g, h);\n"
              "vec3 n = fxNormalize(v);\n");
}

TEST(BodyPreparation, OnlyTheFirstExactEntryPointIsRenamed) {
    EXPECT_EQ(fx::ReplaceEntryPoint("void main() {}\nvoid main() {}"), "void fxMainZub() {}\nvoid main() {}");
    EXPECT_EQ(fx::ReplaceEntryPoint("void main( ) {}"), "void main( ) {}");
    EXPECT_EQ(fx::ReplaceEntryPoint("void main(void) {}"), "void main(void) {}");
    EXPECT_EQ(fx::ReplaceEntryPoint("float f() { return 1.0; }"), "float f() { return 1.0; }");
}

TEST(BodyPreparation, EveryTexCoordSubstringIsRedirected) {
    EXPECT_EQ(fx::RedirectTexCoord("vec2 pi_uv = i_uv;"), "vec2 pfxUV = fxUV;");
    EXPECT_EQ(fx::RedirectTexCoord("i_uvi_uv // i_uv"), "fxUVfxUV // fxUV");
    EXPECT_EQ(fx::RedirectTexCoord("i_u v"), "i_u v");
}

TEST(BodyPreparation, GenericInertiaIsOffWhenTheBodyHandlesMotionItself) {
    const struct {
        const char* body;
        bool generic;
    } cases[] = {
        {"void main() { fragColor = srcPM(i_uv); }", true},
        {"vec2 d = inertiaD(p);", false},
        {"vec2 v = bodyVelP(p);", false},
        {"// no inertia here", false}, // comments count
        {"float k = Inertia * 2.0;", true},
        {"vec2 v = bodyvel(p);", true},
    };
    for (const auto& c : cases) EXPECT_EQ(fx::WantsGenericInertia(c.body), c.generic) << c.body;
}

TEST(DefinesHeader, IsExactBytes) {
    const std::string decls = "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
    EXPECT_EQ(fx::DefinesHeader(true, true, true),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_BRAND 1\n" + decls);
    EXPECT_EQ(fx::DefinesHeader(false, true, false),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_BRAND 0\n" + decls);
    EXPECT_EQ(fx::DefinesHeader(true, false, true),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_BRAND 1\n" + decls);
}

size_t MustFind(const std::string& text, const std::string& what, size_t from = 0) {
    const size_t pos = text.find(what, from);
    EXPECT_NE(pos, std::string::npos) << "missing: " << what;
    return pos;
}

TEST(AssembleProgramText, PiecesComeInOrderAndOnlyTheLastIsRewritten) {
    const std::string body =
        "// reads the body velocity\n"
        "void main() {\n"
        "    vec2 q = i_uv;\n"
        "    fragColor = vec4(pow(q.x, 2.0), sqrt(q.y), 0.0, 1.0);\n"
        "}\n";
    const fx::AssembledProgram program = fx::AssembleProgramText(body, true, false);
    EXPECT_TRUE(program.genericInertia); // "body velocity" is neither "bodyVel" nor "inertia"
    const std::string& text = program.text;

    const std::string header = fx::DefinesHeader(true, true, false);
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << "text must open with the defines header";
    const std::string safe = fx::SafeMathsText();
    ASSERT_EQ(text.compare(header.size(), safe.size(), safe), 0) << "the safe maths follow, not rewritten";

    const size_t rest = header.size() + safe.size();
    const size_t libStart = MustFind(text, "ZubFX common", rest);
    EXPECT_LT(libStart, text.find('\n', rest)) << "the library starts right after the safe maths";
    const size_t libEnd = MustFind(text, "end common", libStart);
    const size_t entry = MustFind(text, "void fxMainZub() {", libEnd);
    MustFind(text, "vec2 q = fxUV;", entry);
    MustFind(text, "fragColor = vec4(fxPow(q.x, 2.0), fxSqrt(q.y), 0.0, 1.0);", entry);
    const size_t wrapper = MustFind(text, "void main()", entry);
    MustFind(text, "vec2 uv0 = i_uv / maxUV;", wrapper); // the wrapper keeps the real varying
    EXPECT_EQ(text.find("fxMainZub();", wrapper) != std::string::npos, true);
    EXPECT_EQ(text.find("void main()", wrapper + 1), std::string::npos);
    // The library's and the wrapper's built-in calls went through the rewrite.
    EXPECT_NE(text.find("fxNormalize(", libStart), std::string::npos);
    EXPECT_NE(text.find("fxSmoothstep(0.0015, 0.005, dl)", wrapper), std::string::npos);
    EXPECT_EQ(text.find("fxfx"), std::string::npos);
}

TEST(CommonLibrary, DefinesEverythingInTheDocumentedOrder) {
    const std::string lib = fx::CommonLibraryText();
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
    for (const std::string& item : inOrder) {
        const size_t pos = lib.find(item, at);
        ASSERT_NE(pos, std::string::npos) << "\"" << item << "\" missing or out of order";
        at = pos + item.size();
    }
    // The "end common" line is a comment line of its own.
    const size_t end = lib.find("end common\n");
    const size_t lineStart = lib.rfind('\n', end) + 1;
    EXPECT_EQ(lib.compare(lineStart, 2, "//"), 0);
    // The library leaves the real varying to the wrapper.
    EXPECT_EQ(lib.find("i_uv"), std::string::npos);
}

#ifdef ZUB_GLSLANG_VALIDATOR
// A second, stricter front end: the assembled text must be valid GLSL 4.10
// for glslang too, not just for Mesa.
TEST(AssembleProgramText, PassesGlslangValidator) {
    const char* params = "uniform float Scope;\nuniform float Mask_Source;\nuniform float Luma_Key;\n"
                         "uniform float Inertia;\nuniform float Studio_3D;\n";
    const std::string body = "void main() { fragColor = vol3DPM(srcPM(i_uv), i_uv, 0.5); }\n";
    for (bool with3D : {false, true}) {
        const std::string source =
            std::string(ffglqs::kFragmentHeader) + params + fx::AssembleProgramText(body, with3D, false).text;
        char path[] = "/tmp/zub_shaderlib_XXXXXX.frag";
        const int fd = mkstemps(path, 5);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(path) << source;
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
