// CompileSpy.h - watches every GL call through which a frame could wait for
// the driver: compiles and links, the status reads that wait for a compile,
// glFinish, glClientWaitSync with a timeout, and read-backs into client
// memory.
//
// While a CompileSpy lives the glad entry points are swapped (the destructor
// puts them back); every call still reaches the driver except the
// completion query (GL_COMPLETION_STATUS of a program), which the spy
// answers itself: "not yet" for the first `latency` questions about a linked
// program, then "complete" (latency < 0: never). A LINK_STATUS or
// COMPILE_STATUS read on a program or shader not reported complete counts as
// a wait. Counts are cumulative; tests take differences around a frame.
#pragma once

#include "GLEntrySwap.h"

namespace compilespy {

struct Counts {
    int compiles = 0;      // glCompileShader
    int links = 0;         // glLinkProgram
    int statusWaits = 0;   // LINK_STATUS / COMPILE_STATUS before completion was reported
    int completionPolls = 0;
    int otherWaits = 0;    // glFinish, glClientWaitSync with a timeout, client-memory read-backs
};

Counts operator-(const Counts& a, const Counts& b);

class CompileSpy {
public:
    explicit CompileSpy(int latency);
    ~CompileSpy();
    CompileSpy(const CompileSpy&) = delete;
    CompileSpy& operator=(const CompileSpy&) = delete;

    // From now on (also for programs already linked and not yet reported).
    void SetLatency(int latency);
    Counts Now() const;

private:
    testsupport::GLEntrySwaps swaps_;
};

}  // namespace compilespy
