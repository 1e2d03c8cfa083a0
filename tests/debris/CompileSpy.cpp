// CompileSpy.cpp - the compile and wait watcher (see CompileSpy.h).
#include "CompileSpy.h"

#include <glad/gl.h>

#include <map>
#include <set>

namespace compilespy {
namespace {

// Completion-status queries with this token are answered by GetProgramiv below and never reach the
// driver.
constexpr GLenum kCompletionStatus = 0x91B1;  // GL_COMPLETION_STATUS_KHR / _ARB

// One record per program, reset on each link: notYetAnswers counts the "not yet" replies given so
// far, and reported turns true once "complete" has been returned.
struct Program {
    int notYetAnswers = 0;
    bool reported = false;
    std::set<GLuint> shaders;  // attached when it was linked
};

// The wrappers are plain functions that GL calls without a user pointer, so they reach their
// counts and the driver's original entry points through this one global record.
struct State {
    int latency = 0;
    Counts counts;
    std::map<GLuint, Program> programs;
    // A later attach of the same shader overwrites the program it maps to.
    std::map<GLuint, GLuint> attached;  // shader -> program it is attached to

    PFNGLCOMPILESHADERPROC compileShader = nullptr;
    PFNGLLINKPROGRAMPROC linkProgram = nullptr;
    PFNGLATTACHSHADERPROC attachShader = nullptr;
    PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
    PFNGLGETSHADERIVPROC getShaderiv = nullptr;
    PFNGLFINISHPROC finish = nullptr;
    PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
    PFNGLREADPIXELSPROC readPixels = nullptr;
    PFNGLGETBUFFERSUBDATAPROC getBufferSubData = nullptr;
    PFNGLGETTEXIMAGEPROC getTexImage = nullptr;
};

// Created by the CompileSpy constructor and deleted by its destructor; a second spy alive at once
// would replace it.
State* g_state = nullptr;

void GLAD_API_PTR CompileShader(GLuint shader) {
    ++g_state->counts.compiles;
    g_state->compileShader(shader);
}

void GLAD_API_PTR AttachShader(GLuint program, GLuint shader) {
    g_state->attached[shader] = program;
    g_state->attachShader(program, shader);
}

void GLAD_API_PTR LinkProgram(GLuint program) {
    ++g_state->counts.links;
    // Linking again resets the record, so a relinked program is once more answered "not yet" for
    // `latency` questions.
    g_state->programs[program] = Program();
    g_state->linkProgram(program);
}

// Whether a status read on this program waits for the driver.
bool Waits(GLuint program) {
    auto it = g_state->programs.find(program);
    return it != g_state->programs.end() && !it->second.reported;
}

void GLAD_API_PTR GetProgramiv(GLuint program, GLenum pname, GLint* out) {
    if (pname == kCompletionStatus) {
        ++g_state->counts.completionPolls;
        auto it = g_state->programs.find(program);
        // Programs unknown to the spy, such as ones linked before it existed, are answered
        // complete at once.
        if (it == g_state->programs.end()) {
            *out = GL_TRUE;
            return;
        }
        Program& p = it->second;
        // With latency 2 the first two polls reply GL_FALSE (notYetAnswers goes 0, 1, 2) and the
        // third sees 2 >= 2 and replies GL_TRUE, as every later poll does. Latency 0 completes on
        // the first poll; a negative latency never completes.
        if (!p.reported && g_state->latency >= 0 && p.notYetAnswers >= g_state->latency) p.reported = true;
        if (!p.reported) ++p.notYetAnswers;
        *out = p.reported ? GL_TRUE : GL_FALSE;
        return;
    }
    // A LINK_STATUS read before completion was reported counts as a wait, but is still passed to
    // the driver.
    if (pname == GL_LINK_STATUS && Waits(program)) ++g_state->counts.statusWaits;
    g_state->getProgramiv(program, pname, out);
}

void GLAD_API_PTR GetShaderiv(GLuint shader, GLenum pname, GLint* out) {
    if (pname == GL_COMPILE_STATUS) {
        auto it = g_state->attached.find(shader);
        // A shader not attached to any program seen by the spy counts as a wait, as does one whose
        // program has not reported completion.
        if (it == g_state->attached.end() || Waits(it->second)) ++g_state->counts.statusWaits;
    }
    g_state->getShaderiv(shader, pname, out);
}

void GLAD_API_PTR Finish() {
    ++g_state->counts.otherWaits;
    g_state->finish();
}

GLenum GLAD_API_PTR ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    // A zero timeout only polls the fence, so only a positive timeout counts as a wait.
    if (timeout > 0) ++g_state->counts.otherWaits;
    return g_state->clientWaitSync(sync, flags, timeout);
}

void GLAD_API_PTR ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data) {
    GLint packBuffer = 0;
    // With a pixel pack buffer bound the pixels go to buffer memory; only a read into client
    // memory counts as a wait.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    if (packBuffer == 0) ++g_state->counts.otherWaits;
    g_state->readPixels(x, y, w, h, format, type, data);
}

void GLAD_API_PTR GetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
    // Every call counts, since each copies buffer contents into client memory.
    ++g_state->counts.otherWaits;
    g_state->getBufferSubData(target, offset, size, data);
}

void GLAD_API_PTR GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* data) {
    GLint packBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    if (packBuffer == 0) ++g_state->counts.otherWaits;
    g_state->getTexImage(target, level, format, type, data);
}

}  // namespace

// Field-by-field difference; tests subtract Now() taken before a frame from Now() taken after it.
Counts operator-(const Counts& a, const Counts& b) {
    Counts d;
    d.compiles = a.compiles - b.compiles;
    d.links = a.links - b.links;
    d.statusWaits = a.statusWaits - b.statusWaits;
    d.completionPolls = a.completionPolls - b.completionPolls;
    d.otherWaits = a.otherWaits - b.otherWaits;
    return d;
}

CompileSpy::CompileSpy(int latency) {
    // The state is created before any swap so that each wrapper finds g_state in place as soon as
    // it is installed; each Swap keeps the previous entry point in State for the wrapper to
    // forward to.
    g_state = new State();
    g_state->latency = latency;
    swaps_.Swap(glad_glCompileShader, &CompileShader, &g_state->compileShader);
    swaps_.Swap(glad_glLinkProgram, &LinkProgram, &g_state->linkProgram);
    swaps_.Swap(glad_glAttachShader, &AttachShader, &g_state->attachShader);
    swaps_.Swap(glad_glGetProgramiv, &GetProgramiv, &g_state->getProgramiv);
    swaps_.Swap(glad_glGetShaderiv, &GetShaderiv, &g_state->getShaderiv);
    swaps_.Swap(glad_glFinish, &Finish, &g_state->finish);
    swaps_.Swap(glad_glClientWaitSync, &ClientWaitSync, &g_state->clientWaitSync);
    swaps_.Swap(glad_glReadPixels, &ReadPixels, &g_state->readPixels);
    swaps_.Swap(glad_glGetBufferSubData, &GetBufferSubData, &g_state->getBufferSubData);
    swaps_.Swap(glad_glGetTexImage, &GetTexImage, &g_state->getTexImage);
}

CompileSpy::~CompileSpy() {
    // The entry points are put back before the state is deleted, so no wrapper runs with g_state
    // cleared.
    swaps_.Restore();
    delete g_state;
    g_state = nullptr;
}

// Takes effect at the next poll, also for programs linked earlier and not yet reported.
void CompileSpy::SetLatency(int latency) { g_state->latency = latency; }

Counts CompileSpy::Now() const { return g_state->counts; }

}  // namespace compilespy
