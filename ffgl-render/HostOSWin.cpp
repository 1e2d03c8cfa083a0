// HostOSWin.cpp - the host kit's OS services on Windows (see HostOS.h).
#include "HostOS.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace hostkit {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string Utf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n - 1));
    return utf8;
}

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = n && text ? Utf8(text) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

void* OpenPluginLibrary(const std::string& path, std::string* error, bool) {
    const bool bare = path.find('/') == std::string::npos && path.find('\\') == std::string::npos;
    const std::wstring wide = Wide(bare ? ".\\" + path : path);
    // The plug-in's own folder is searched for what it imports, as hosts do.
    HMODULE lib = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib && error) *error = SystemMessage(GetLastError());
    return reinterpret_cast<void*>(lib);
}

void* LibrarySymbol(void* library, const char* name) {
    const FARPROC p = GetProcAddress(static_cast<HMODULE>(library), name);
    void* address = nullptr;
    static_assert(sizeof address == sizeof p, "function pointer sizes");
    std::memcpy(&address, &p, sizeof address);
    return address;
}

// Kept mapped, like the POSIX build: hosts rarely unload plug-ins, and a
// library unloaded under a live pointer is a crash nobody can trace.
void ClosePluginLibrary(void*) {}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// The C runtime puts SIG_DFL back before it calls a SIGINT handler, so the
// handler runs once.
void CatchInterruptOnce(void (*handler)(int)) { std::signal(SIGINT, handler); }

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace hostkit
