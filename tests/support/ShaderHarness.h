// ShaderHarness.h - compiles a fragment program, feeds it uniforms and float
// textures, draws one full-screen quad into a small RGBA32F target and reads
// the texels back, so GPU tests can compare them with a CPU evaluation.
//
// BuildEffect compiles an effect program exactly as the quickstart layer does
// (its vertex stage; its fragment header + "uniform float <name>;" per
// parameter + the framework-assembled text, branding off). BuildProgram takes
// any vertex/fragment pair, for the support passes.
//
// Drawing: the quad covers clip space with position at attribute 0 (x, y, z)
// and uv at attribute 1, uv (0,0) at the bottom-left; read-back row 0 is the
// bottom row, so texel (x, y) is drawn at uv ((x + 0.5) / w, (y + 0.5) / h)
// (i_uv = uv * maxUV). Before each draw `maxUV` is set to (1, 1) and
// `resolution` to the draw size unless the test set them. Every GL state the
// draw touches is restored, and units used for textures are unbound again.
//
// Usage:
//   testsupport::ShaderHarness h;
//   ASSERT_TRUE(h.BuildEffect(testsupport::kLibraryParams, body, false)) << h.Log();
//   h.SetFloat("Scope", 1.0f);
//   h.BindTexture("maskField", 1, image);
//   testsupport::FloatImage out;
//   ASSERT_TRUE(h.Draw(8, 8, &out)) << h.Log();
#pragma once

#include "TestGL.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The parameter uniforms the common library and the main wrapper name.
extern const std::vector<std::string> kLibraryParams;

class ShaderHarness {
public:
    ShaderHarness() = default;
    ~ShaderHarness() { Release(); }
    ShaderHarness(const ShaderHarness&) = delete;
    ShaderHarness& operator=(const ShaderHarness&) = delete;

    // The effect program for `body` as the quickstart layer compiles it.
    // False on a compile or link failure, with the driver's log in Log().
    bool BuildEffect(const std::vector<std::string>& paramNames, const std::string& body, bool with3D);
    // Any program (e.g. a support pass with its own vertex stage).
    bool BuildProgram(const std::string& vertexSource, const std::string& fragmentSource);

    // Values are kept and applied at every Draw; a name the program does not
    // have (or that the compiler removed) is ignored.
    void SetFloat(const std::string& name, float v);
    void SetVec2(const std::string& name, float x, float y);
    void SetVec3(const std::string& name, float x, float y, float z);
    void SetVec4(const std::string& name, float x, float y, float z, float w);
    void SetInt(const std::string& name, int v);
    // A vec4 array uniform; `xyzw` holds 4 floats per element.
    void SetVec4Array(const std::string& name, const std::vector<float>& xyzw);

    // Makes an owned RGBA32F texture from `image` and binds it to `sampler`
    // on texture `unit` at every draw (replacing what that sampler had).
    bool BindTexture(const std::string& sampler, int unit, const FloatImage& image, GLint filter = GL_LINEAR);
    // Binds a texture the test owns (e.g. another harness's output); never
    // deleted here.
    void BindExternalTexture(const std::string& sampler, int unit, GLuint texture);
    void UnbindTexture(const std::string& sampler);

    // Draws into a width x height RGBA32F target (cleared to 0 first) and,
    // when out is given, reads it back. False with the reason in Log().
    bool Draw(int width, int height, FloatImage* out);

    // The target of the last draw (valid until the next draw of another size
    // or Release), so a following pass can sample it.
    GLuint OutputTexture() const { return target_.Texture(); }
    GLuint Program() const { return program_; }
    bool HasUniform(const std::string& name) const;
    const std::string& Log() const { return log_; }
    // The fragment text of the last BuildEffect/BuildProgram.
    const std::string& FragmentSource() const { return fragmentSource_; }

    // Deletes every GL object the harness made; keeps nothing bound.
    void Release();

private:
    enum class Kind { Float, Vec2, Vec3, Vec4, Int, Vec4Array };
    struct UniformValue {
        Kind kind = Kind::Float;
        std::vector<float> floats;
        int integer = 0;
    };
    struct TextureBinding {
        int unit = 0;
        FloatTexture owned; // empty for an external texture
        GLuint external = 0;
        GLuint Id() const { return owned.Id() ? owned.Id() : external; }
    };

    bool EnsureQuad();
    void ApplyUniforms(int width, int height);

    GLuint program_ = 0;
    GLuint quadVao_ = 0;
    GLuint quadVbo_ = 0;
    FloatTarget target_;
    std::map<std::string, UniformValue> uniforms_;
    std::map<std::string, TextureBinding> textures_;
    std::string log_;
    std::string fragmentSource_;
};

}  // namespace testsupport
