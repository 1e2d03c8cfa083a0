// PlatformWin.cpp - the platform layer on Windows (x64, built with mingw-w64).
//
// GL context identity and entry points come from opengl32.dll: core 1.1
// functions are exported by it, everything newer comes from
// wglGetProcAddress in the current context. Environment values are read as
// UTF-16 and handed out as UTF-8.
#include "Platform.h"

#include <windows.h>

#include <ctime>
#include <vector>

#include "WinText.h"

namespace platform {

std::wstring WidePath(const std::string& text) {
    if (text.empty() || text.size() > 0x7fffffff) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(codePage, flags, text.data(), bytes, nullptr, 0);
        if (n <= 0) continue;
        std::wstring wide(static_cast<size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage, flags, text.data(), bytes, &wide[0], n) == n) return wide;
    }
    return std::wstring();
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
    if (length == 0 || length > 0x7fffffff) return std::string();
    const int units = static_cast<int>(length);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

ContextId CurrentGLContext() { return wglGetCurrentContext(); }

void* GetGLProcAddress(const char* name) {
    // wglGetProcAddress answers only for entry points beyond GL 1.1, and some
    // drivers return small integers instead of null for names they lack.
    PROC p = wglGetProcAddress(name);
    const intptr_t value = reinterpret_cast<intptr_t>(p);
    if (value >= -1 && value <= 3) {
        HMODULE gl = GetModuleHandleW(L"opengl32.dll");
        p = gl ? GetProcAddress(gl, name) : nullptr;
    }
    return reinterpret_cast<void*>(p);
}

int64_t RealtimeNanoseconds() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // FILETIME counts 100 ns ticks since 1601-01-01; the epoch is 1970-01-01.
    return (ticks - 116444736000000000LL) * 100;
}

double MonotonicSeconds() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : int64_t{1};
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart;
    // Whole seconds and the remainder apart, so large counters keep their precision.
    return static_cast<double>(ticks / frequency) + static_cast<double>(ticks % frequency) / static_cast<double>(frequency);
}

bool LocalTime(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

bool GetEnv(const char* name, std::string* value) {
    const std::wstring wideName = WidePath(name);
    if (wideName.empty()) return false;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // 0 is also the length of a variable that exists with an empty value.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
            if (value) value->clear();
            return true;
        }
        if (n < buffer.size()) {
            if (value) *value = Utf8FromWide(buffer.data(), n);
            return true;
        }
        buffer.resize(n);  // n counts the terminator when the buffer was too small
    }
}

void DebugOutput(const char* text) {
    if (!text || !*text) return;
    const std::wstring wide = WidePath(text);
    if (!wide.empty()) OutputDebugStringW(wide.c_str());
}

}  // namespace platform
