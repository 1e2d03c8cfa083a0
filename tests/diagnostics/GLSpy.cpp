// GLSpy.cpp - the timer-query stand-in.
#include "GLSpy.h"

#include <glad/gl.h>

#include <map>

namespace glspy {
namespace {

// The spy's record for one generated name: recorded is set by glQueryCounter, stamp is the spy's
// GPU clock at that moment, notYetAnswers counts availability polls answered 0, and saidAvailable
// latches once 1 was reported, which is what makes a later result read allowed.
struct Query {
    bool recorded = false;
    uint64_t stamp = 0;
    int notYetAnswers = 0;
    bool saidAvailable = false;
};

// All spy state sits in one heap object reached through g_state, because the swapped-in functions
// are plain GL function pointers that carry no context. gpuNs starts at 1e9 ns and names start at
// 1000.
struct State {
    int latency = 1;
    uint64_t nsPerDraw = 0;
    uint64_t gpuNs = 1000000000ull;
    GLuint nextName = 1000;
    std::map<GLuint, Query> live;
    std::vector<std::string> violations;
    int counters = 0, reads = 0, draws = 0;

    // Filled by the swaps in the constructor; only drawArrays is called again, so draws still
    // reach GL.
    PFNGLGENQUERIESPROC genQueries = nullptr;
    PFNGLDELETEQUERIESPROC deleteQueries = nullptr;
    PFNGLQUERYCOUNTERPROC queryCounter = nullptr;
    PFNGLGETQUERYOBJECTIVPROC getiv = nullptr;
    PFNGLGETQUERYOBJECTUIVPROC getuiv = nullptr;
    PFNGLGETQUERYOBJECTI64VPROC geti64v = nullptr;
    PFNGLGETQUERYOBJECTUI64VPROC getui64v = nullptr;
    PFNGLDRAWARRAYSPROC drawArrays = nullptr;
};

// Set by the constructor and cleared by the destructor; every function below dereferences it, so
// they may run only while a spy lives.
State* g_state = nullptr;

// Names never generated or already deleted are logged as a violation and give null, so callers
// return early with 0.
Query* Find(GLuint id, const char* call) {
    auto it = g_state->live.find(id);
    if (it == g_state->live.end()) {
        g_state->violations.push_back(std::string(call) + " on unknown query " + std::to_string(id));
        return nullptr;
    }
    return &it->second;
}

// The value one glGetQueryObject* call answers.
uint64_t Answer(GLuint id, GLenum pname, const char* call) {
    Query* q = Find(id, call);
    if (!q) return 0;
    if (!q->recorded) {
        g_state->violations.push_back(std::string(call) + " on query " + std::to_string(id) + " never recorded");
        return 0;
    }
    if (pname == GL_QUERY_RESULT_AVAILABLE) {
        if (q->saidAvailable) return 1;
        // With latency 1, the first poll finds notYetAnswers 0 < 1, counts it and answers 0; the
        // second finds 1 >= 1 and answers 1 from then on. Latency 0 answers 1 at once; a negative
        // latency always answers 0.
        if (g_state->latency >= 0 && q->notYetAnswers >= g_state->latency) {
            q->saidAvailable = true;
            return 1;
        }
        ++q->notYetAnswers;
        return 0;
    }
    // The stamp is still returned when read too early, but the read is logged as one that would
    // have waited.
    if (pname == GL_QUERY_RESULT) {
        if (!q->saidAvailable)
            g_state->violations.push_back(std::string(call) + " read query " + std::to_string(id) +
                                          " before it was reported available (a read that waits)");
        ++g_state->reads;
        return q->stamp;
    }
    g_state->violations.push_back(std::string(call) + " with an unexpected pname");
    return 0;
}

// Names come from a counter that only grows, so a deleted name is never handed out again.
void GLAD_API_PTR GenQueries(GLsizei n, GLuint* ids) {
    for (GLsizei i = 0; i < n; ++i) {
        ids[i] = g_state->nextName++;
        g_state->live[ids[i]] = Query();
    }
}

void GLAD_API_PTR DeleteQueries(GLsizei n, const GLuint* ids) {
    for (GLsizei i = 0; i < n; ++i)
        if (ids[i] && g_state->live.erase(ids[i]) == 0)
            g_state->violations.push_back("glDeleteQueries of unknown query " + std::to_string(ids[i]));
}

void GLAD_API_PTR QueryCounter(GLuint id, GLenum target) {
    if (target != GL_TIMESTAMP) g_state->violations.push_back("glQueryCounter with a target other than GL_TIMESTAMP");
    Query* q = Find(id, "glQueryCounter");
    if (!q) return;
    *q = Query();
    q->recorded = true;
    q->stamp = g_state->gpuNs;
    ++g_state->counters;
}

void GLAD_API_PTR GetIv(GLuint id, GLenum pname, GLint* out) {
    *out = static_cast<GLint>(Answer(id, pname, "glGetQueryObjectiv"));
}
void GLAD_API_PTR GetUiv(GLuint id, GLenum pname, GLuint* out) {
    *out = static_cast<GLuint>(Answer(id, pname, "glGetQueryObjectuiv"));
}
void GLAD_API_PTR GetI64v(GLuint id, GLenum pname, GLint64* out) {
    *out = static_cast<GLint64>(Answer(id, pname, "glGetQueryObjecti64v"));
}
void GLAD_API_PTR GetUi64v(GLuint id, GLenum pname, GLuint64* out) {
    *out = static_cast<GLuint64>(Answer(id, pname, "glGetQueryObjectui64v"));
}

// The clock moves after the draw, so a timestamp taken after N draws is N * nsPerDraw later; with
// 1e6 ns per draw, each draw reads as 1 ms.
void GLAD_API_PTR DrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (g_state->drawArrays) g_state->drawArrays(mode, first, count);
    g_state->gpuNs += g_state->nsPerDraw;
    ++g_state->draws;
}

}  // namespace

// The state exists before any swap, so no replaced entry point can run without it.
QuerySpy::QuerySpy(int latency, uint64_t nsPerDraw) {
    g_state = new State();
    g_state->latency = latency;
    g_state->nsPerDraw = nsPerDraw;
    swaps_.Swap(glad_glGenQueries, &GenQueries, &g_state->genQueries);
    swaps_.Swap(glad_glDeleteQueries, &DeleteQueries, &g_state->deleteQueries);
    swaps_.Swap(glad_glQueryCounter, &QueryCounter, &g_state->queryCounter);
    swaps_.Swap(glad_glGetQueryObjectiv, &GetIv, &g_state->getiv);
    swaps_.Swap(glad_glGetQueryObjectuiv, &GetUiv, &g_state->getuiv);
    swaps_.Swap(glad_glGetQueryObjecti64v, &GetI64v, &g_state->geti64v);
    swaps_.Swap(glad_glGetQueryObjectui64v, &GetUi64v, &g_state->getui64v);
    swaps_.Swap(glad_glDrawArrays, &DrawArrays, &g_state->drawArrays);
}

// Entry points are restored before the state is freed, so no spy function runs on freed state.
QuerySpy::~QuerySpy() {
    swaps_.Restore();
    delete g_state;
    g_state = nullptr;
}

void QuerySpy::AdvanceGpu(uint64_t ns) { g_state->gpuNs += ns; }
const std::vector<std::string>& QuerySpy::Violations() const { return g_state->violations; }
int QuerySpy::LiveNames() const { return static_cast<int>(g_state->live.size()); }
int QuerySpy::CountersRecorded() const { return g_state->counters; }
int QuerySpy::ResultsRead() const { return g_state->reads; }
int QuerySpy::Draws() const { return g_state->draws; }

}  // namespace glspy
