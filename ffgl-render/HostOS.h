// HostOS.h - the few operating-system services of the host kit: loading a
// plug-in library, standard error's terminal check, Ctrl-C, and the command
// line as UTF-8. HostOSPosix.cpp implements them with dlopen, HostOSWin.cpp with
// LoadLibraryW and the UTF-16 command line. (The plug-in's own OS services
// are in platform/; the host kit does not use them.)
#pragma once

#include <string>
#include <vector>

namespace hostkit {

// Loads a plug-in library the way a host does: the file given (a bare name
// is taken from the current folder, not searched for), all symbols resolved
// at once, kept mapped once loaded (unless `unmapOnClose`: then the last
// close unmaps it, as hosts that really unload plug-ins do). nullptr and
// *error on failure.
void* OpenPluginLibrary(const std::string& path, std::string* error, bool unmapOnClose = false);
// An exported function, or nullptr.
void* LibrarySymbol(void* library, const char* name);
void ClosePluginLibrary(void* library);

// True when standard error is a terminal (for the progress bar).
bool StderrIsTerminal();

// Ctrl-C calls handler (with SIGINT) once; a second Ctrl-C ends the program
// as usual.
void CatchInterruptOnce(void (*handler)(int));

// The program's arguments in UTF-8 (on Windows read from the UTF-16 command
// line, so names outside the ANSI code page survive), argv[0] included.
std::vector<std::string> CommandLineUtf8(int argc, char** argv);

}  // namespace hostkit
