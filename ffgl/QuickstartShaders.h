// QuickstartShaders.h - the fixed texts the quickstart layer compiles every
// effect program with: its vertex stage and the declarations put in front of
// the effect's fragment text (after the #version line, followed by one
// "uniform float <name>;" per parameter, in registration order).
// Plugin::EffectFragmentSource puts them together.
#pragma once

namespace ffglqs {

inline constexpr const char* kEffectVertexShader =
    "#version 410 core\n"
    "uniform vec2 maxUV;\n"
    "layout(location = 0) in vec4 vPosition;\n"
    "layout(location = 1) in vec2 vUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vPosition;\n"
    "    i_uv = vUV * maxUV;\n"
    "}\n";

inline constexpr const char* kFragmentDeclarations =
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n"
    "in vec2 i_uv;\n"
    "uniform sampler2D inputTexture;\n";

}  // namespace ffglqs
