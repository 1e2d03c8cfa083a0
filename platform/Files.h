// Files.h - the file-system services of the platform layer.
//
// Folder listing, file status, whole-file and random-access reading, and the
// folders where the system keeps installed typefaces. Paths are UTF-8 byte
// strings; FilesPosix.cpp implements them with POSIX calls, FilesWin.cpp with
// the wide-path Windows calls. Nothing here interprets file contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FolderEntry {
    std::string name;          // the entry's own name, without the folder
    bool isFolder = false;     // a folder, or a link that leads to one
};

// The entries of a folder in the order the system enumerates them, without
// "." and "..". False (and an empty list) when the folder cannot be listed.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);

struct FileStatus {
    bool isFolder = false;
    int64_t sizeBytes = 0;
    int64_t modifiedSeconds = 0;  // last modification, seconds since the epoch
};

// False when nothing exists at the path (or it cannot be queried).
bool GetFileStatus(const std::string& path, FileStatus* status);

// Reads the whole file into *bytes. False (and *bytes empty) when the file
// cannot be opened, is larger than maxBytes, or cannot be read completely.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::vector<unsigned char>* bytes);

// Appends text to the file, creating it when missing (the folder must
// exist). False when it cannot be opened or not all of it was written.
// Opening never waits (a FIFO without a reader fails instead).
bool AppendToFile(const std::string& path, const std::string& text);

// folder + the separator ("/"; "\\" on Windows) + name (no separator is doubled).
std::string JoinPath(const std::string& folder, const std::string& name);

// A file opened for binary reading at arbitrary offsets. Move-only; the file
// is closed by Close or the destructor.
class RandomAccessFile {
public:
    RandomAccessFile() = default;
    ~RandomAccessFile();
    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;

    // Opens a regular file; false when it cannot be opened or is not one.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return handle_ != -1; }
    // Size in bytes at the time of opening.
    uint64_t SizeBytes() const { return sizeBytes_; }
    // Reads exactly count bytes at offset; false when fewer can be read.
    bool ReadAt(uint64_t offset, size_t count, unsigned char* out) const;

private:
    intptr_t handle_ = -1;  // a POSIX descriptor; a HANDLE on Windows
    uint64_t sizeBytes_ = 0;
};

// The folders that hold the typefaces installed on this machine, in scanning
// order, built from the environment. Folders that do not exist may be listed.
// Linux: /usr/share/fonts, /usr/local/share/fonts, $XDG_DATA_HOME/fonts (or
// ~/.local/share/fonts), ~/.fonts. macOS: /System/Library/Fonts,
// /Library/Fonts, ~/Library/Fonts. Windows: %WINDIR%\Fonts (C:\Windows\Fonts
// when WINDIR is not set), then %LOCALAPPDATA%\Microsoft\Windows\Fonts when
// LOCALAPPDATA is set.
std::vector<std::string> InstalledFontFolders();

}  // namespace platform
