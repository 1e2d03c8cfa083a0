// PlatformPosix.cpp - clocks, local time, the environment and the debugger
// output on Linux and macOS. The GL side is in GLContextLinux.cpp and
// GLContextMac.cpp.
#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

int64_t RealtimeNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool LocalTime(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

bool GetEnv(const char* name, std::string* value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    if (value) *value = v;
    return true;
}

void DebugOutput(const char*) {}

}  // namespace platform
