// ShaderUniformsTest.cpp - FFGLShader::Set remembers what each GL program
// holds, shared by every object holding that program: a value the program
// already holds is not sent again, a value another holder changed is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "FFGLGL.h"
#include "QuickstartShaders.h"
#include "TestGL.h"

TEST(ShaderUniforms, ValuesAreKnownPerProgramAcrossItsHolders) {
    std::string error;
    ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
    const std::string frag =
        "#version 410 core\nuniform float u;\nuniform int n;\nout vec4 c;\n"
        "void main() { c = vec4(u, float(n), 0.0, 1.0); }\n";
    ffglex::FFGLShader a, b;
    ASSERT_TRUE(a.Compile(ffglqs::kEffectVertexShader, frag));
    ASSERT_TRUE(b.Compile(ffglqs::kEffectVertexShader, frag));
    ASSERT_EQ(a.GetGLID(), b.GetGLID()) << "one program shared by both";
    const GLuint id = a.GetGLID();
    const GLint u = a.Location("u"), n = a.Location("n");
    ASSERT_GE(u, 0);
    ASSERT_GE(n, 0);
    auto readU = [&] {
        float v = 0.0f;
        glGetUniformfv(id, u, &v);
        return v;
    };
    glUseProgram(id);

    // Another holder's value is known: setting the first one again writes it.
    a.Set("u", 1.0f);
    b.Set("u", 2.0f);
    a.Set("u", 1.0f);
    EXPECT_EQ(readU(), 1.0f);

    // The value the program holds is not sent again (a direct write, which
    // the record cannot see, shows it).
    glUniform1f(u, 5.0f);
    a.Set("u", 1.0f);
    EXPECT_EQ(readU(), 5.0f);

    // A NaN is always sent again.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    a.Set("u", nan);
    glUniform1f(u, 3.0f);
    a.Set("u", nan);
    EXPECT_TRUE(std::isnan(readU()));

    // Ints compare exactly, also where floats could not tell them apart.
    a.Set("n", 16777216);
    a.Set("n", 16777217);
    GLint value = 0;
    glGetUniformiv(id, n, &value);
    EXPECT_EQ(value, 16777217);

    glUseProgram(0);
    a.Release();
    b.Release();
}
