// GLStateCheck.cpp - the FFGL exit-state comparison of GLStateCheck.h.
#include "GLStateCheck.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace hostkit {
namespace {

// Returns 0 when the query fails, because glGetIntegerv leaves `v` untouched on an error such as
// an enum the context does not know.
GLint GetInt(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

// Formats an enum as four or more uppercase hex digits, e.g. 6914 becomes "0x1B02"; 16 bytes hold
// even "0xFFFFFFFF" and its terminator.
std::string Hex(GLint v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
    return buf;
}

// Pairs a GL query or capability enum with the text that names it in a report line.
struct Named {
    GLenum name;
    const char* label;
};

}  // namespace

// Collects every mismatch instead of stopping at the first, in the order of the checks below; the
// result is empty only when all of them match.
std::vector<std::string> CheckFFGLState(GLuint hostFbo, const GLint hostViewport[4]) {
    std::vector<std::string> problems;
    auto report = [&](const std::string& line) { problems.push_back(line); };

    const GLint program = GetInt(GL_CURRENT_PROGRAM);
    if (program != 0) report("program " + std::to_string(program) + " is in use (expected 0)");

    const GLint activeUnit = GetInt(GL_ACTIVE_TEXTURE);
    // Reported as a unit index, e.g. GL_TEXTURE3 gives "3". This runs before the unit walk below,
    // which changes the active unit.
    if (activeUnit != GL_TEXTURE0)
        report("active texture unit is " + std::to_string(activeUnit - GL_TEXTURE0) + " (expected 0)");

    // Each entry is the binding query for one target, asked on the active unit; the label names
    // the target itself, not the query.
    static const Named kTextureTargets[] = {
        {GL_TEXTURE_BINDING_1D, "GL_TEXTURE_1D"},
        {GL_TEXTURE_BINDING_2D, "GL_TEXTURE_2D"},
        {GL_TEXTURE_BINDING_3D, "GL_TEXTURE_3D"},
        {GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
        {GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
        {GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
        {GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
        {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY"},
        {GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BUFFER"},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, "GL_TEXTURE_2D_MULTISAMPLE_ARRAY"},
    };
    // The driver's unit count limited to [16, 1024]: 192 walks 192 units, and a failed query (0)
    // still walks 16. Each unit costs eleven binding queries.
    const GLint units = std::clamp(GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 16, 1024);
    for (GLint unit = 0; unit < units; ++unit) {
        // Selecting the unit is what makes the binding queries below answer for it; this is the
        // one state change the function makes.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        for (const Named& target : kTextureTargets) {
            const GLint bound = GetInt(target.name);
            if (bound != 0)
                report("texture " + std::to_string(bound) + " is bound to " + target.label + " on unit " +
                       std::to_string(unit));
        }
        // Sampler bindings are checked on units 0..15 only, the same range ResetFFGLState clears.
        if (unit < 16) {
            const GLint sampler = GetInt(GL_SAMPLER_BINDING);
            if (sampler != 0)
                report("sampler " + std::to_string(sampler) + " is bound on unit " + std::to_string(unit));
        }
    }
    // Leaves unit 0 active, whatever unit was active on entry.
    glActiveTexture(GL_TEXTURE0);

    // The element-array binding read here belongs to whichever vertex array is bound at this
    // point.
    static const Named kBuffers[] = {
        {GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER"},
        {GL_ELEMENT_ARRAY_BUFFER_BINDING, "GL_ELEMENT_ARRAY_BUFFER"},
        {GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER"},
        {GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER"},
        {GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER"},
        {GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER"},
        {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, "GL_TRANSFORM_FEEDBACK_BUFFER"},
    };
    for (const Named& buffer : kBuffers) {
        const GLint bound = GetInt(buffer.name);
        if (bound != 0) report("buffer " + std::to_string(bound) + " is bound to " + buffer.label);
    }

    const GLint vao = GetInt(GL_VERTEX_ARRAY_BINDING);
    if (vao != 0) report("vertex array " + std::to_string(vao) + " is bound (expected 0)");
    const GLint feedback = GetInt(GL_TRANSFORM_FEEDBACK_BINDING);
    if (feedback != 0) report("transform feedback " + std::to_string(feedback) + " is bound (expected 0)");

    // Some drivers answer front and back, others one value for both.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    // The array starts as two GL_FILL values, so a driver that writes only one value still passes
    // when that value is GL_FILL.
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    if (polygonMode[0] != GL_FILL || polygonMode[1] != GL_FILL)
        report("polygon mode is " + Hex(polygonMode[0]) + " (expected GL_FILL)");

    // Each capability in this table must be disabled; glIsEnabled answers for each one.
    static const Named kMustBeOff[] = {
        {GL_CULL_FACE, "face culling"},
        {GL_BLEND, "blending"},
        {GL_DEPTH_TEST, "depth test"},
        {GL_SCISSOR_TEST, "scissor test"},
        {GL_STENCIL_TEST, "stencil test"},
        {GL_RASTERIZER_DISCARD, "rasterizer discard"},
        {GL_FRAMEBUFFER_SRGB, "sRGB framebuffer"},
    };
    for (const Named& cap : kMustBeOff)
        if (glIsEnabled(cap.name)) report(std::string(cap.label) + " is enabled");

    // Any value other than GL_CCW is reported, with the same text.
    if (GetInt(GL_FRONT_FACE) != GL_CCW) report("front face is GL_CW (expected GL_CCW)");

    // RGB and alpha are read separately, so a plug-in that set only one of them through the
    // separate blend calls is still caught.
    const GLint eqRgb = GetInt(GL_BLEND_EQUATION_RGB), eqAlpha = GetInt(GL_BLEND_EQUATION_ALPHA);
    if (eqRgb != GL_FUNC_ADD || eqAlpha != GL_FUNC_ADD)
        report("blend equation is " + Hex(eqRgb) + "/" + Hex(eqAlpha) + " (expected GL_FUNC_ADD)");
    // GL_ONE for the source and GL_ZERO for the destination, for both RGB and alpha, is the
    // blend-function default.
    const GLint srcRgb = GetInt(GL_BLEND_SRC_RGB), dstRgb = GetInt(GL_BLEND_DST_RGB);
    const GLint srcAlpha = GetInt(GL_BLEND_SRC_ALPHA), dstAlpha = GetInt(GL_BLEND_DST_ALPHA);
    if (srcRgb != GL_ONE || dstRgb != GL_ZERO || srcAlpha != GL_ONE || dstAlpha != GL_ZERO)
        report("blend factors are " + Hex(srcRgb) + "," + Hex(dstRgb) + " / " + Hex(srcAlpha) + "," + Hex(dstAlpha) +
               " (expected GL_ONE, GL_ZERO)");

    // The depth function is queried again only to build the message.
    if (GetInt(GL_DEPTH_FUNC) != GL_LESS) report("depth function is " + Hex(GetInt(GL_DEPTH_FUNC)) + " (expected GL_LESS)");
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    if (!depthMask) report("depth writes are off (expected on)");
    // Starts all true, so a query that writes nothing reports no problem. With blue writes off the
    // message reads "RG-A".
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    if (!colourMask[0] || !colourMask[1] || !colourMask[2] || !colourMask[3])
        report(std::string("colour write mask is ") + (colourMask[0] ? "R" : "-") + (colourMask[1] ? "G" : "-") +
               (colourMask[2] ? "B" : "-") + (colourMask[3] ? "A" : "-") + " (expected RGBA)");

    // Compared exactly, so even a tiny nonzero component is reported.
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    if (clear[0] != 0 || clear[1] != 0 || clear[2] != 0 || clear[3] != 0) {
        std::ostringstream s;
        s << "clear colour is " << clear[0] << "," << clear[1] << "," << clear[2] << "," << clear[3]
          << " (expected 0,0,0,0)";
        report(s.str());
    }

    // The same name-and-label pairing as Named, with the default each pixel-store value must have.
    static const struct {
        GLenum name;
        const char* label;
        GLint expected;
    } kPixelStore[] = {
        {GL_PACK_ALIGNMENT, "GL_PACK_ALIGNMENT", 4},
        {GL_UNPACK_ALIGNMENT, "GL_UNPACK_ALIGNMENT", 4},
        {GL_PACK_ROW_LENGTH, "GL_PACK_ROW_LENGTH", 0},
        {GL_UNPACK_ROW_LENGTH, "GL_UNPACK_ROW_LENGTH", 0},
    };
    for (const auto& p : kPixelStore) {
        const GLint v = GetInt(p.name);
        if (v != p.expected)
            report(std::string(p.label) + " is " + std::to_string(v) + " (expected " + std::to_string(p.expected) + ")");
    }

    // Both bindings must equal `hostFbo`, which is 0 when the host draws to the default
    // framebuffer.
    const GLint drawFbo = GetInt(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLint readFbo = GetInt(GL_READ_FRAMEBUFFER_BINDING);
    if (drawFbo != static_cast<GLint>(hostFbo))
        report("draw framebuffer is " + std::to_string(drawFbo) + " (expected the host's " + std::to_string(hostFbo) + ")");
    if (readFbo != static_cast<GLint>(hostFbo))
        report("read framebuffer is " + std::to_string(readFbo) + " (expected the host's " + std::to_string(hostFbo) + ")");

    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // `hostViewport` must point to four ints; all four (x, y, width, height) must match.
    if (!std::equal(viewport, viewport + 4, hostViewport)) {
        std::ostringstream s;
        s << "viewport is " << viewport[0] << "," << viewport[1] << "," << viewport[2] << "," << viewport[3]
          << " (expected the host's " << hostViewport[0] << "," << hostViewport[1] << "," << hostViewport[2] << ","
          << hostViewport[3] << ")";
        report(s.str());
    }
    return problems;
}

// Sets each state CheckFFGLState tests to the value it expects, so a check right after this
// reports nothing, provided the plug-in touched no state outside the check's list.
void ResetFFGLState(GLuint hostFbo, const GLint hostViewport[4]) {
    glUseProgram(0);
    // The same clamp as the check, so exactly the units it inspects are cleared.
    const GLint units = std::clamp(GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 16, 1024);
    static const GLenum kTargets[] = {GL_TEXTURE_1D,       GL_TEXTURE_2D,
                                      GL_TEXTURE_3D,       GL_TEXTURE_1D_ARRAY,
                                      GL_TEXTURE_2D_ARRAY, GL_TEXTURE_RECTANGLE,
                                      GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_ARRAY,
                                      GL_TEXTURE_BUFFER,   GL_TEXTURE_2D_MULTISAMPLE,
                                      GL_TEXTURE_2D_MULTISAMPLE_ARRAY};
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        for (GLenum target : kTargets) glBindTexture(target, 0);
        // glBindSampler takes the unit index itself, not GL_TEXTURE0 plus the index.
        if (unit < 16) glBindSampler(static_cast<GLuint>(unit), 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // The element-array binding belongs to the bound vertex array: unbind the
    // plug-in's vertex array first so its own binding is left alone.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    static const GLenum kBuffers[] = {GL_ARRAY_BUFFER,        GL_UNIFORM_BUFFER,      GL_DRAW_INDIRECT_BUFFER,
                                      GL_PIXEL_PACK_BUFFER,   GL_PIXEL_UNPACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER};
    for (GLenum target : kBuffers) glBindBuffer(target, 0);
    // Rebinds the default transform feedback object, which the check expects to read as 0.
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    // glBlendEquation and glBlendFunc each set RGB and alpha together, covering both halves the
    // check reads separately.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(0, 0, 0, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // GL_FRAMEBUFFER binds the draw and read framebuffers at once; the check tests both.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
}

}  // namespace hostkit
