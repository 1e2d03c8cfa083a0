// UserFolders.h - the user's own folders and the little file access the
// brand kit and the diagnostics need.
//
// User folders are the candidate "ZubFX" subfolders of the user's documents
// folder where the logo files, the "perf_on" switch and "perf.log" live. They
// are an ordered list of paths, each ending in the path separator; they are
// not checked for existence.
//
// Linux: the XDG documents folder when configured (XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs, with $HOME
// expanded), then ~/Documents, each followed by "ZubFX/", without duplicates.
// macOS follows the same rules; a Mac has no user-dirs.dirs, so its list is
// ~/Documents/ZubFX/.
//
// Windows: the Documents folder the shell reports (SHGetFolderPathW, looked up
// in shell32.dll at run time, asked once per process), then
// %OneDrive%\Documents, %USERPROFILE%\Documents and %PUBLIC%\Documents, each
// followed by "ZubFX\" and each only when its source is available (a
// variable set and not empty); not de-duplicated.
//
// Paths are UTF-8 (on POSIX: the bytes the file system uses; on Windows
// converted to UTF-16 for every file call, or read in the ANSI code page
// when they are not valid UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The process-wide user folder list, built on first use from the environment.
// Once it holds a folder it is never rebuilt; while it is empty (no HOME)
// every call tries again. Safe to call from several threads.
std::vector<std::string> UserFolders();

#ifdef _WIN32
// The list UserFolders() builds, from explicit values: documents is the
// shell's Documents folder, the others the environment variables of the same
// names; nullptr means not available.
std::vector<std::string> UserFoldersFrom(const char* documents, const char* oneDrive, const char* userProfile,
                                         const char* publicFolder);
#else
// The list UserFolders() builds, from explicit values instead of the
// environment: home is $HOME, xdgConfigHome is $XDG_CONFIG_HOME; nullptr
// means the variable is not set.
std::vector<std::string> UserFoldersFrom(const char* home, const char* xdgConfigHome);
#endif

// File signature by which files are watched: when the file exists, its
// modification time in seconds * 1000003 + its size in bytes + 1; 0 when the
// path is empty or nothing exists there. Changes when the file is replaced,
// touched or resized.
int64_t FileSignature(const std::string& path);

// Reads a whole regular file into *bytes: the reader for files named by the
// user (logo files). Fails (and leaves *bytes empty) when the path is not a
// regular file, its size is 0 or above maxBytes, or it cannot be read
// completely. Unlike Files.h's ReadWholeFile, opening never waits on a FIFO
// (on Windows: on a pipe or device).
bool ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>* bytes);

}  // namespace platform
