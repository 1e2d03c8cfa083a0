// TestSupport.h - helpers of the tests that run programs: scratch folders,
// running ffgl-render (or any program) as a child process, and picture
// comparisons. The GL context they share is EnsureTestGL (TestGL.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "TestGL.h"

namespace testsupport {

// A fresh folder under the system temp folder, removed by the destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // Lines of standard error that start with "ffgl-render: ".
    std::vector<std::string> HostLines() const;
};

// Runs `exe args...` with extra environment variables, waits, collects
// standard output and error.
RunResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {});

// Largest per-channel difference, or 256 when the sizes differ.
int MaxDifference(const hostkit::Image& a, const hostkit::Image& b);

}  // namespace testsupport
