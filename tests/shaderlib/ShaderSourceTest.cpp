// ShaderSourceTest.cpp - how a stage's source is put together (version,
// defines, texts, the trailing table of file numbers) and how a driver's
// message about it is read back as program, stage and file:line.
#include <FrameworkShaders.h>
#include <ShaderSource.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Two embedded "files" of the kind embed_shaders.py writes.
const ffglex::ShaderFileName kPassFiles[] = {{7, "passes/pass.frag.glsl"}, {29, "framework/shaders/hash.glsl"}};
const ffglex::ShaderText kPass = {"#line 700001 7\nuniform float a;\n#line 2900001 29\nfloat h();\n#line 700003 7\n"
                                  "void main() {}\n",
                                  kPassFiles, 2};
const ffglex::ShaderFileName kHashFiles[] = {{29, "framework/shaders/hash.glsl"}};
const ffglex::ShaderText kHash = {"#line 2900001 29\nfloat h();\n", kHashFiles, 1};

TEST(ShaderSource, VersionThenDefinesThenTextsThenTheFileTable) {
    ffglex::ShaderSource source;
    source.Define("DEBRIS_SHAPE", "3").Add("float pre;\n").Add(kPass).Define("DEBRIS_LIT", "1").Add(kHash);
    source.Add("vec2 v;", "effect body");
    EXPECT_EQ(source.Text(),
              "#version 410 core\n#define DEBRIS_SHAPE 3\n#define DEBRIS_LIT 1\n"
              "float pre;\n" + std::string(kPass.text) + kHash.text +
              "#line 100000001 1000\nvec2 v;\n"
              "// program: passes/pass.frag.glsl [DEBRIS_SHAPE 3, DEBRIS_LIT 1]\n"
              "// file 7: passes/pass.frag.glsl\n// file 29: framework/shaders/hash.glsl\n// file 1000: effect body\n");
    // A body for another source: no version, defines or label.
    EXPECT_EQ(ffglex::ShaderSource("mine").Define("X", "1").Add(kHash).Body(),
              std::string(kHash.text) + "// file 29: framework/shaders/hash.glsl\n");
    EXPECT_EQ(ffglex::ProgramLabelOf(ffglex::ShaderSource("mine").Add(kHash).Text()), "mine");
}

TEST(ShaderSource, ADriverLogNamesProgramStageAndFileLine) {
    const std::string source = ffglex::ShaderSource(kPass).Add("x", "effect body").Text();
    const struct {
        const char* log;
        const char* expected;
    } cases[] = {
        // Mesa (no source-string number)
        {"0:700003(5): error: `b' undeclared", "passes/pass.frag.glsl:3(5): error: `b' undeclared"},
        // glslang
        {"ERROR: 29:2900001: 'h' : no match", "ERROR: framework/shaders/hash.glsl:1: 'h' : no match"},
        // NVIDIA
        {"7(700012) : error C1008: undefined", "passes/pass.frag.glsl:12 : error C1008: undefined"},
        {"1000:100000001(1): error: syntax error", "effect body:1(1): error: syntax error"},
        {"7:3(5): error: the source-string number", "passes/pass.frag.glsl:3(5): error: the source-string number"},
        {"0:4(2): error: in generated text", "0:4(2): error: in generated text"},  // no file 0 in the table
        {"3:4(2): error: unknown file", "3:4(2): error: unknown file"},
        {"error: linking failed", "error: linking failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ffglex::DescribeShaderLog("debris pieces", source, "Fragment Shader", c.log),
                  std::string("Fragment Shader error: debris pieces:\n") + c.expected)
            << c.log;
    EXPECT_EQ(ffglex::DescribeShaderLog("", source, "Program link", "a\nb\n"),
              "Program link error: unnamed program:\na\nb");
}

// The embedded files start at their line 1 and carry their includes' names.
TEST(ShaderSource, EmbeddedFilesResolveTheirIncludes) {
    const std::string text = fx::glsl::debris_combine_frag.text;
    ASSERT_EQ(fx::glsl::debris_combine_frag.fileCount, 2u);
    EXPECT_EQ(std::string(fx::glsl::debris_combine_frag.files[1].name), "framework/shaders/finite.glsl");
    const std::string own = ffglex::LineDirective(fx::glsl::debris_combine_frag.files[0].number, 1) + "\n";
    const std::string included = ffglex::LineDirective(fx::glsl::debris_combine_frag.files[1].number, 1) + "\n";
    EXPECT_EQ(text.rfind(own, 0), 0u);
    const size_t at = text.find(included);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.find("vec4 finiteOr0Below16k(vec4 v)", at), std::string::npos);
    EXPECT_EQ(text.find("#include"), std::string::npos);
    EXPECT_EQ(text.find("#version"), std::string::npos);
    // Back in the including file, numbering resumes after the include line.
    EXPECT_NE(text.find("#line ", text.find("finiteOr0Below16k", at)), std::string::npos);
}

}  // namespace
