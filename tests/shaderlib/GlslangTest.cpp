// GlslangTest.cpp - every shader file and every variant the code compiles,
// checked by a second front end (glslangValidator, stricter than Mesa about
// GLSL 4.10): the support passes with each combination of their defines,
// the effect program of the plug-in with each combination of its program
// switches.
#include <FrameworkShaders.h>
#include <ProgramVariants.h>
#include <QuickstartShaders.h>
#include <ShaderSource.h>

#include "Pyroglimmer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef ZUB_GLSLANG_VALIDATOR
namespace {

// One shader file to check. The vertex flag picks the .vert or .frag suffix, and glslangValidator
// chooses the stage by that suffix.
struct Stage {
    std::string name;
    std::string source;
    bool vertex;
};

// Runs the validator once over all the files, with stdout and stderr redirected into a fresh
// temporary log. Returns an empty string on exit status 0; otherwise it returns the log, or
// "failed" if the tool printed nothing.
std::string RunGlslang(const std::vector<std::string>& files) {
    char logPath[] = "/tmp/zub_glslang_XXXXXX";
    const int fd = mkstemp(logPath);
    if (fd < 0) return "cannot make a temporary file";
    // Only the unique name is needed here, because the shell reopens the file by name to write the
    // log.
    close(fd);
    std::string command = ZUB_GLSLANG_VALIDATOR;
    for (const std::string& file : files) command += " " + file;
    const int status = std::system((command + " > " + logPath + " 2>&1").c_str());
    std::ifstream in(logPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(logPath);
    // Success is the empty string, so callers test with empty() or compare against "".
    return status == 0 ? std::string() : text.empty() ? "failed" : text;
}

// Checks the stages with one run of the tool (each file is compiled on its
// own); when it fails, each stage again on its own, so a failure is named.
void ExpectAllCompile(const std::vector<Stage>& stages) {
    // Each stage gets its own temporary folder, so every file can be named s.vert or s.frag
    // without clashing.
    std::vector<std::string> files;
    for (size_t i = 0; i < stages.size(); ++i) {
        char dir[] = "/tmp/zub_glslang_XXXXXX";
        if (!mkdtemp(dir)) FAIL() << "cannot make a temporary folder";
        files.push_back(std::string(dir) + "/s." + (stages[i].vertex ? "vert" : "frag"));
        std::ofstream(files.back()) << stages[i].source;
    }
    // The single combined run is the fast path. Only when it fails does each file run alone, so
    // that the failing stage's name reaches the message.
    if (!RunGlslang(files).empty()) {
        for (size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(RunGlslang({files[i]}), "") << stages[i].name;
    }
    for (const std::string& file : files) {
        std::remove(file.c_str());
        // Cutting at the last '/' turns ".../s.frag" back into its folder, which is empty once the
        // file is removed.
        rmdir(file.substr(0, file.rfind('/')).c_str());
    }
}

// The defines go into the source before the shader text is added, so they precede its body. Each
// integer value is written with to_string, so {"DEBRIS_LIT", 1} becomes the value "1".
std::string WithDefines(const ffglex::ShaderText& text, const std::vector<std::pair<std::string, int>>& defines) {
    ffglex::ShaderSource source;
    for (const auto& d : defines) source.Define(d.first, std::to_string(d.second));
    return source.Add(text).Text();
}

// Gathers the plain passes (4 vertex, 16 fragment) and then every define combination of the debris
// fragment programs.
std::vector<Stage> SupportStages() {
    using namespace fx::glsl;
    using ffglex::SourceText;
    std::vector<Stage> stages;
    for (const auto& [name, text] : std::vector<std::pair<const char*, const ffglex::ShaderText*>>{
             {"support.vert", &support_vert}, {"debris_piece.vert", &debris_piece_vert},
             {"debris_tiles.vert", &debris_tiles_vert}, {"matte_input.vert", &matte_input_vert}})
        stages.push_back({name, SourceText(*text), true});
    for (const auto& [name, text] : std::vector<std::pair<const char*, const ffglex::ShaderText*>>{
             {"blit", &blit_frag}, {"stabilize", &stabilize_frag}, {"mask", &mask_frag}, {"blur", &blur_frag},
             {"field_smooth", &field_smooth_frag}, {"physics", &physics_frag}, {"flow_pyramid", &flow_pyramid_frag},
             {"flow_lk", &flow_lk_frag}, {"flow_gather", &flow_gather_frag}, {"body_motion", &body_motion_frag},
             {"inertia_prefilter", &inertia_prefilter_frag}, {"debris_sim", &debris_sim_frag},
             {"debris_atlas", &debris_atlas_frag}, {"debris_clear", &debris_clear_frag},
             {"debris_cover", &debris_cover_frag}, {"matte_input", &matte_input_frag}})
        stages.push_back({name, SourceText(*text), false});
    // The debris programs' defines, every combination (DebrisRender.cpp).
    for (int shape = 0; shape <= 8; ++shape)
        for (int lit = 0; lit <= 1; ++lit)
            for (int side = 0; side <= 1; ++side) {
                std::vector<std::pair<std::string, int>> d = {{"DEBRIS_SHAPE", shape}, {"DEBRIS_LIT", lit}};
                // For side 0, DEBRIS_SIDE is left undefined rather than defined as 0.
                if (side) d.push_back({"DEBRIS_SIDE", 1});
                // The name's digits are shape, lit and side, so "debris_piece 810" means shape 8,
                // lit 1, side 0.
                stages.push_back({"debris_piece " + std::to_string(shape) + std::to_string(lit) + std::to_string(side),
                                  WithDefines(debris_piece_frag, d), false});
            }
    for (int layers = 0; layers <= 3; ++layers) {
        // DEBRIS_SCALED takes only these six listed values, not a continuous range.
        for (int scaled : {0, 1, 2, 3, 5, 7})
            for (int fetch = 0; fetch <= 1; ++fetch)
                stages.push_back({"debris_resolve " + std::to_string(layers) + std::to_string(scaled) +
                                      std::to_string(fetch),
                                  WithDefines(debris_resolve_frag,
                                              {{"DEBRIS_LAYERS", layers}, {"DEBRIS_SCALED", scaled}, {"DEBRIS_FETCH", fetch}}),
                                  false});
        // Each layer count also gets one combine variant, giving 4 x (6 x 2 + 1) = 52 stages from
        // this loop.
        stages.push_back({"debris_combine " + std::to_string(layers),
                          WithDefines(debris_combine_frag, {{"DEBRIS_LAYERS", layers}}), false});
    }
    for (int band = 0; band <= 1; ++band)
        stages.push_back({"debris_shadow " + std::to_string(band),
                          WithDefines(debris_shadow_frag, {{"DEBRIS_SHADOW_BAND", band}}), false});
    return stages;
}

TEST(Glslang, EverySupportShaderAndDefineCombinationCompiles) {
    const std::vector<Stage> stages = SupportStages();
    // The lists give 4 + 16 + 36 + 52 + 2 = 110 stages, so a count of 100 or fewer means a list
    // lost entries.
    ASSERT_GT(stages.size(), 100u);
    ExpectAllCompile(stages);
}

// The plug-in's own effect program as its constructor assembles it, with
// every combination of its program switches off (each combination is a
// variant the frame may draw with).
TEST(Glslang, TheEffectProgramAndEveryVariantCompile) {
    Orvo_Pyroglimmer effect;
    const ffglex::ShaderSource full = effect.EffectFragmentSource();
    const std::vector<std::string>& switches = effect.ProgramSwitches();
    // Bounding the switch count to 5..8 keeps the loop below between 32 and 256 fragment variants.
    ASSERT_GE(switches.size(), 5u);
    ASSERT_LE(switches.size(), 8u);
    std::vector<Stage> stages = {{"vertex", ffglqs::kEffectVertexShader, true}};
    // off runs through every bitmask over the switches, 2^n values. With 5 switches that is 32
    // fragment stages plus the one vertex stage.
    for (uint32_t off = 0; off < (1u << switches.size()); ++off)
        stages.push_back({"effect, switches off " + std::to_string(off), fx::VariantSource(full, switches, off), false});
    ExpectAllCompile(stages);
}

}  // namespace
#endif
