// FFGLQuickstart.cpp - the quick-start GL life cycle and frame.
#include "FFGLQuickstart.h"

#include "QuickstartShaders.h"

namespace ffglqs {

Plugin::Plugin() = default;
Plugin::~Plugin() = default;

// Linear search by exact name; the first match wins, so a duplicate name shadows the later ones.
std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    for (const std::shared_ptr<Param>& p : GetParams())
        if (p->GetName() == name) return p;
    return nullptr;
}

void Plugin::SetParamDisplayName(size_t index, std::string text) {
    if (Param* p = GetParamAt(index)) p->SetDisplayName(std::move(text));
}

void Plugin::SetParamGroup(size_t index, std::string text) {
    if (Param* p = GetParamAt(index)) p->SetGroup(std::move(text));
}

// Adds one float uniform per parameter, named after it, between the fixed declarations and the
// effect text: parameters "gain" and "hue" add "uniform float gain;\nuniform float hue;\n", so
// names must be valid GLSL identifiers.
ffglex::ShaderSource Plugin::EffectFragmentSource() const {
    std::string declarations = kFragmentDeclarations;
    for (const std::shared_ptr<Param>& p : GetParams()) {
        declarations += "uniform float ";
        declarations += p->GetName();
        declarations += ";\n";
    }
    ffglex::ShaderSource source("effect program");
    source.Add(std::move(declarations)).Add(fragmentShaderText_);
    return source;
}

std::string Plugin::BuildEffectFragmentSource() const { return EffectFragmentSource().Text(); }

// Every failure calls DeInitGL to release whatever was made, and the viewport is stored only on
// success.
FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
    if (!viewport) return FF_FAIL;
    if (!shader.Compile(kEffectVertexShader, BuildEffectFragmentSource())) {
        DeInitGL();
        return FF_FAIL;
    }
    if (!quad.Create()) {
        DeInitGL();
        return FF_FAIL;
    }
    if (Init() != FF_SUCCESS) {
        DeInitGL();
        return FF_FAIL;
    }
    viewport_ = *viewport;
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
    shader.Release();
    quad.Release();
    Clean();
    return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* gl) {
    // Connect runs on the first frame if it has not yet, and the flag keeps it from running again.
    if (!connected_) {
        Connect();
        connected_ = true;
    }
    // The clock advances before the uniforms are set so time reflects this frame; the program is
    // put in use before SetFrameUniforms and released after Render.
    clock_.Advance();
    ffglex::FFGLShader& program = FrameProgram();
    glUseProgram(program.GetGLID());
    SetFrameUniforms(program);
    Update();
    FFResult result = Render(gl);
    glUseProgram(0);
    return result;
}

void Plugin::SetFrameUniforms(ffglex::FFGLShader& program) {
    program.Set("time", clock_.Time());
    program.Set("deltaTime", clock_.DeltaTime());
    program.Set("frame", static_cast<int>(clock_.Frame()));
    // resolution comes from the viewport stored by InitGL.
    program.Set("resolution", static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    program.Set("bpm", clock_.Bpm());
    program.Set("phase", clock_.BarPhase());
    for (const std::shared_ptr<Param>& p : GetParams()) program.Set(p->GetName().c_str(), p->GetValue());
}

FFResult Plugin::Render(ProcessOpenGLStruct*) { return FF_SUCCESS; }

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

FFResult Effect::Render(ProcessOpenGLStruct* gl) {
    // Fails without a first input texture or with a zero hardware size, which would divide by zero
    // in maxUV below.
    if (!gl || gl->numInputTextures < 1 || !gl->inputTextures || !gl->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& input = *gl->inputTextures[0];
    if (!input.HardwareWidth || !input.HardwareHeight) return FF_FAIL;
    ffglex::ScopedSamplerActivation unit0(0);
    ffglex::Scoped2DTextureBinding bind(input.Handle);
    // The sampler uniform names unit 0, the unit activated above.
    shader.Set("inputTexture", 0);
    // maxUV is the part of the texture the image fills: a 640x360 image in a 1024x512 texture
    // gives 0.625, 0.703125.
    shader.Set("maxUV", static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
               static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    quad.Draw();
    return FF_SUCCESS;
}

}  // namespace ffglqs
