// FilesWin.cpp - the file-system services on Windows.
//
// Paths arrive as UTF-8 and are used in their UTF-16 form (WinText.h), so
// folders and files whose names lie outside the ANSI code page are listed and
// opened like any other. Names found in a folder are handed back as UTF-8.
#include "Files.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "Platform.h"
#include "WinText.h"

namespace platform {

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    const std::wstring pattern = WidePath(JoinPath(folder, "*"));
    if (pattern.empty()) return false;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.name = Utf8FromWide(name);
        entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!entry.name.empty()) entries->push_back(std::move(entry));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

bool GetFileStatus(const std::string& path, FileStatus* status) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    struct _stat64 st {};
    if (_wstat64(wide.c_str(), &st) != 0) return false;
    status->isFolder = (st.st_mode & _S_IFDIR) != 0;
    status->sizeBytes = static_cast<int64_t>(st.st_size);
    status->modifiedSeconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    FILE* file = _wfopen(wide.c_str(), L"ab");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool RandomAccessFile::Open(const std::string& path) {
    Close();
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    // Sharing everything: a font or logo being replaced must not be blocked by us.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // Only plain disk files: no pipes, consoles or devices that could block a read.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    sizeBytes_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

void RandomAccessFile::Close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    sizeBytes_ = 0;
}

bool RandomAccessFile::ReadAt(uint64_t offset, size_t count, unsigned char* out) const {
    if (handle_ == -1) return false;
    size_t done = 0;
    while (done < count) {
        const uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xffffffffu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const size_t left = count - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), out + done, chunk, &got, &position) || got == 0) return false;
        done += got;
    }
    return true;
}

std::vector<std::string> InstalledFontFolders() {
    std::vector<std::string> folders;
    std::string windows;
    if (!GetEnv("WINDIR", &windows) || windows.empty()) windows = "C:\\Windows";
    folders.push_back(windows + "\\Fonts");
    std::string localAppData;
    if (GetEnv("LOCALAPPDATA", &localAppData) && !localAppData.empty())
        folders.push_back(localAppData + "\\Microsoft\\Windows\\Fonts");
    return folders;
}

}  // namespace platform
