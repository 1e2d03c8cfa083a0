// HostOSPosix.cpp - the host kit's OS services on Linux (see HostOS.h).
#include "HostOS.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

namespace hostkit {

void* OpenPluginLibrary(const std::string& path, std::string* error, bool unmapOnClose) {
    dlerror();
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NODELETE: like most hosts, keep a plug-in mapped once loaded. A
    // library with its own static C++ runtime allocates that runtime's
    // exception pool at load; unmapping would strand it.
    void* lib = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL | (unmapOnClose ? 0 : RTLD_NODELETE));
    if (!lib && error) {
        const char* why = dlerror();
        *error = why ? why : "unknown error";
    }
    return lib;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void ClosePluginLibrary(void* library) {
    if (library) dlclose(library);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void CatchInterruptOnce(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

std::vector<std::string> CommandLineUtf8(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace hostkit
