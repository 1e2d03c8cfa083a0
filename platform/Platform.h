// Platform.h - the few operating-system services the plug-in needs.
//
// Everything OS-specific sits behind this interface: the identity of the
// current GL context, GL entry-point lookup, clocks, local time, the
// environment and the debugger output. PlatformPosix.cpp implements it for
// Linux and macOS, with the GL side in GLContextLinux.cpp and
// GLContextMac.cpp; PlatformWin.cpp implements it for Windows.
// No other file of the plug-in includes an OS header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Opaque identity of a GL context; only compared for equality.
using ContextId = const void*;

// The GL context current on this thread, or nullptr when none is.
// Linux: EGL first, then GLX, both looked up at run time (the plug-in links
// neither, so it works in whichever API the host created its context with).
// macOS: CGLGetCurrentContext. Windows: wglGetCurrentContext.
ContextId CurrentGLContext();

// Address of a GL entry point in the current context's API, or nullptr.
void* GetGLProcAddress(const char* name);

// System real-time clock in nanoseconds since the epoch.
int64_t RealtimeNanoseconds();

// Monotonic clock in seconds.
double MonotonicSeconds();

// Local wall-clock time of a time_t; false when it cannot be converted.
bool LocalTime(std::time_t t, std::tm* out);

// True when the variable exists (its value may be empty); value may be null.
// Values are UTF-8 (on Windows converted from the UTF-16 environment).
bool GetEnv(const char* name, std::string* value);

// The debugger output stream (OutputDebugString on Windows). POSIX has no
// such stream; the text is dropped there.
void DebugOutput(const char* text);

}  // namespace platform
