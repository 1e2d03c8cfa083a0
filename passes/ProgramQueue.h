// ProgramQueue.h - programs compiled ahead of need, so that choosing a look
// never makes a live frame wait for the driver's compiler.
//
// Two ways to run:
// - Inline: a program is compiled by the first frame that wants it, and that
//   frame waits for it. The demo clock's offline rendering runs this way:
//   every frame draws what it asked for, so runs repeat exactly. Ahead does
//   nothing.
// - Ahead (live): the owner queues every program a parameter can switch to
//   (Ahead) and each frame's Step starts the first one waiting. A program
//   wanted now (Want) that is not ready goes to the front of the queue and
//   the frame draws without it. With background compiling
//   (GL_KHR/ARB_parallel_shader_compile) a started program is only asked
//   whether it is complete (COMPLETION_STATUS) and read once it is; a
//   program wanted now is started at once. Without it, a frame's Step
//   compiles one program to the end: at most one compile per frame, never
//   in the frame that first wants it, once the queue has run dry.
//
// The queue holds pointers to QueuedProgram objects it does not own: their
// owner calls Clear before releasing or moving them. GL context current for
// every call but Configure and the read-outs.
#pragma once

#include "FFGLGL.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace fx {

// A program and what the queue needs of it.
struct QueuedProgram {
    ffglex::FFGLShader program;
    bool failed = false;  // not tried again before Release
    bool queued = false;  // waiting in the queue, not started
    bool pending = false; // started, the driver still compiling (background only)
    std::string vertexText, fragmentText;  // kept while queued
    // The linked program (FFGLShader::Id) its owner last set up after the
    // link (block bindings, which a link resets); 0: none yet.
    uint64_t attachedId = 0;

    bool Ready() const { return program.IsReady(); }
    // Frees the program and forgets its failure (the queue must not hold it).
    void Release();
};

enum class ProgramStatus { Ready, Waiting, Failed };

class ProgramQueue {
public:
    enum class Mode { Inline, Ahead };

    // The way to run and whether the driver compiles in the background.
    // Forgets the queue.
    void Configure(Mode mode, bool parallel);
    Mode GetMode() const { return mode_; }
    bool Parallel() const { return parallel_; }

    // The program is wanted by this frame: Ready when it can draw now.
    // Inline compiles it here; Ahead never waits (see above).
    ProgramStatus Want(QueuedProgram& p, const std::string& vertexText, const std::string& fragmentText);
    // Queues the program at the back (Ahead only; nothing when it is ready,
    // failed, started or queued already).
    void Ahead(QueuedProgram& p, const std::string& vertexText, const std::string& fragmentText);
    // One frame's work: collects finished background compiles and starts the
    // first program waiting (without background compiling, finishes it too).
    void Step();
    // Forgets every queued and started program (they stay as they are; their
    // owner releases them).
    void Clear();

    // Programs queued or started and not yet finished.
    size_t Outstanding() const { return queue_.size() + pending_.size(); }

private:
    // Starts (without background compiling: finishes) the program; false
    // when it came from the shared cache without a compile.
    bool Start(QueuedProgram& p);
    // Reads a started program's result when the driver reports it complete.
    void Collect(QueuedProgram& p);
    void Unqueue(QueuedProgram& p);

    Mode mode_ = Mode::Inline;
    bool parallel_ = false;
    std::deque<QueuedProgram*> queue_;
    std::vector<QueuedProgram*> pending_;
};

}  // namespace fx
