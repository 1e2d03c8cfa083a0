// FFGLQuickstart.h - ffglqs::Plugin and ffglqs::Effect, the quick-start layer.
//
// Plugin owns the effect program and the screen quad and drives the GL life
// cycle: InitGL compiles the effect program (fixed header + one float uniform
// per parameter + the effect's fragment text), makes the quad and calls Init;
// every frame advances the clock, binds the frame's program (FrameProgram),
// sets the standard and parameter uniforms on it and calls Update and Render; DeInitGL releases both and
// calls Clean. Derived classes override the four hooks.
#pragma once

#include <memory>
#include <string>

#include "FFGLGL.h"
#include "FFGLPlugin.h"
#include "ShaderSource.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override;

    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* gl) override;

    // ---- quick-start hooks
    virtual FFResult Init() { return FF_SUCCESS; }
    virtual void Update() {}
    virtual FFResult Render(ProcessOpenGLStruct* gl);
    virtual void Clean() {}

    // ---- registration (constructors only)
    void AddParam(std::shared_ptr<Param> param) { AddParamInternal(std::move(param)); }
    // The parameter of exactly this name, or an empty handle.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    void SetParamDisplayName(size_t index, std::string text);
    void SetParamGroup(size_t index, std::string text);
    void SetFragmentShader(std::string text) { fragmentShaderText_ = std::move(text); }
    const std::string& GetFragmentShader() const { return fragmentShaderText_; }

    // The fragment source InitGL compiles: "#version", the quick-start
    // declarations, one uniform per parameter, the effect's text.
    ffglex::ShaderSource EffectFragmentSource() const;
    std::string BuildEffectFragmentSource() const;

protected:
    // The program this frame draws with, asked once per frame before its
    // standard and parameter uniforms are set; `shader` unless a layer keeps
    // cheaper variants of it. Every program it answers is built from the
    // same header and parameter list, so each gets the same uniforms.
    virtual ffglex::FFGLShader& FrameProgram() { return shader; }
    // Sets the standard uniforms (time .. phase) and one uniform per
    // parameter on `program`, which must be in use; the frame does this for
    // FrameProgram(), a layer drawing a second program does it again.
    void SetFrameUniforms(ffglex::FFGLShader& program);

    ffglex::FFGLShader shader;
    ffglex::FFGLScreenQuad quad;

private:
    std::string fragmentShaderText_;
    bool connected_ = false;
};

// A plug-in with one input that draws its program over the screen quad.
class Effect : public Plugin {
public:
    Effect();
    FFResult Render(ProcessOpenGLStruct* gl) override;
};

}  // namespace ffglqs
