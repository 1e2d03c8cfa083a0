// GLSpy.h - a stand-in for the GL timer-query entry points, so tests see
// every query call the diagnostics make and decide when results arrive.
//
// While a QuerySpy lives, glGenQueries, glDeleteQueries, glQueryCounter and
// the four glGetQueryObject* calls go to the spy instead of the driver (the
// glad entry points are swapped and restored by the destructor); glDrawArrays
// still draws but also moves the spy's GPU clock on by nsPerDraw. No context
// is needed unless something draws.
//
// A result becomes available only after its query was asked about `latency`
// times and answered "not yet" (latency < 0: never). Reading a result that
// was not reported available, asking about a query never recorded, or using
// an unknown name is a violation; tests expect none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GLEntrySwap.h"

namespace glspy {

class QuerySpy {
public:
    explicit QuerySpy(int latency = 1, uint64_t nsPerDraw = 0);
    ~QuerySpy();
    QuerySpy(const QuerySpy&) = delete;
    QuerySpy& operator=(const QuerySpy&) = delete;

    void AdvanceGpu(uint64_t ns);

    const std::vector<std::string>& Violations() const;
    int LiveNames() const;        // generated and not deleted
    int CountersRecorded() const; // glQueryCounter calls
    int ResultsRead() const;
    int Draws() const;

private:
    testsupport::GLEntrySwaps swaps_;
};

}  // namespace glspy
