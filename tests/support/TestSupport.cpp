// TestSupport.cpp - see TestSupport.h.
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace testsupport {

// mkdtemp rewrites the trailing XXXXXX in place and creates the folder, hence the writable
// NUL-terminated copy; on failure path_ stays empty.
ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "render_cli_XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

// Removal errors go into ec and are ignored, so the destructor never throws; an empty path removes
// nothing.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// rfind with position 0 matches the prefix only at the start of a line.
std::vector<std::string> RunResult::HostLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("ffgl-render: ", 0) == 0) lines.push_back(line);
    return lines;
}

namespace {
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
}  // namespace

RunResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env) {
    ScratchDir scratch;
    const std::string outPath = scratch.File("stdout"), errPath = scratch.File("stderr");
    RunResult result;
    // Everything the child needs is prepared before fork: only async-signal
    // safe calls happen in the child of a process with GL threads.
    std::vector<std::string> envStrings;
    // An inherited variable whose name matches an override is dropped and the override appended,
    // so passing {"FX_DEMO_CLOCK", "0"} replaces an inherited FX_DEMO_CLOCK=1 instead of adding a
    // second entry.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& kv : env) replaced = replaced || entry.rfind(kv.first + "=", 0) == 0;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    // envp and argv point into envStrings, args and exe, which stay alive until execve has run.
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit code 126 from the child means a capture file could not be opened; 127 means execve
        // failed.
        const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0) _exit(126);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // A failed fork returns the default result: exitCode -1 and empty output.
    if (pid < 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, e.g. signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

// Identical images give 0; otherwise the result is the largest absolute difference over all
// channel values, compared as ints.
int MaxDifference(const hostkit::Image& a, const hostkit::Image& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

}  // namespace testsupport
