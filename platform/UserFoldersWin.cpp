// UserFoldersWin.cpp - user folders, file signatures and whole-file reads on
// Windows.
//
// shell32.dll is loaded only for the one Documents query, so the plug-in's
// import table names only libraries every Windows process already has.
#include "UserFolders.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "Platform.h"
#include "WinText.h"

namespace platform {
namespace {

const char kSubfolder[] = "ZubFX\\";

// SHGetFolderPathW's signature; CSIDL_PERSONAL (5) is the Documents folder,
// SHGFP_TYPE_CURRENT (0) its current location.
using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
constexpr int kDocumentsFolderId = 5;

// The user's Documents folder as the shell reports it, in UTF-8; false when
// shell32 or the query is not available or fails.
bool QueryDocumentsFolder(std::string* documents) {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    bool ok = false;
    // The cast goes through FARPROC's generic function type on purpose.
    const FARPROC found = GetProcAddress(shell, "SHGetFolderPathW");
    if (found) {
        GetFolderPathFn getFolderPath;
        static_assert(sizeof getFolderPath == sizeof found, "function pointer sizes");
        std::memcpy(&getFolderPath, &found, sizeof getFolderPath);
        wchar_t path[MAX_PATH + 1] = {};
        if (getFolderPath(nullptr, kDocumentsFolderId, nullptr, 0, path) == S_OK && path[0] != L'\0') {
            *documents = Utf8FromWide(path, wcslen(path));
            ok = !documents->empty();
        }
    }
    FreeLibrary(shell);
    return ok;
}

std::string Folder(const std::string& base, const char* below) {
    std::string folder = base;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder + below;
}

bool StatWide(const std::string& path, struct _stat64* st) {
    const std::wstring wide = WidePath(path);
    return !wide.empty() && _wstat64(wide.c_str(), st) == 0;
}

}  // namespace

std::vector<std::string> UserFoldersFrom(const char* documents, const char* oneDrive, const char* userProfile,
                                         const char* publicFolder) {
    std::vector<std::string> folders;
    if (documents) folders.push_back(Folder(documents, kSubfolder));
    for (const char* base : {oneDrive, userProfile, publicFolder})
        if (base) folders.push_back(Folder(Folder(base, "Documents"), kSubfolder));
    return folders;
}

std::vector<std::string> UserFolders() {
    static std::mutex mutex;
    static std::vector<std::string> folders;
    static bool documentsAsked = false;
    static bool haveDocuments = false;
    static std::string documents;
    std::lock_guard<std::mutex> lock(mutex);
    if (folders.empty()) {
        if (!documentsAsked) {
            documentsAsked = true;
            haveDocuments = QueryDocumentsFolder(&documents);
        }
        // An empty variable names no folder: it would make the folder
        // \Documents\ZubFX\ on whatever drive is current.
        std::string oneDrive, userProfile, publicFolder;
        const bool hasOneDrive = GetEnv("OneDrive", &oneDrive) && !oneDrive.empty();
        const bool hasUserProfile = GetEnv("USERPROFILE", &userProfile) && !userProfile.empty();
        const bool hasPublic = GetEnv("PUBLIC", &publicFolder) && !publicFolder.empty();
        folders = UserFoldersFrom(haveDocuments ? documents.c_str() : nullptr, hasOneDrive ? oneDrive.c_str() : nullptr,
                                  hasUserProfile ? userProfile.c_str() : nullptr,
                                  hasPublic ? publicFolder.c_str() : nullptr);
    }
    return folders;
}

int64_t FileSignature(const std::string& path) {
    if (path.empty()) return 0;
    struct _stat64 st {};
    if (!StatWide(path, &st)) return 0;
    // Unsigned arithmetic: a file dated far in the future must not overflow.
    const uint64_t signature = static_cast<uint64_t>(st.st_mtime) * 1000003u + static_cast<uint64_t>(st.st_size) + 1u;
    return static_cast<int64_t>(signature);
}

bool ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>* bytes) {
    bytes->clear();
    if (path.empty()) return false;
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 1 &&
              static_cast<uint64_t>(size.QuadPart) <= static_cast<uint64_t>(maxBytes);
    if (ok) {
        const size_t total = static_cast<size_t>(size.QuadPart);
        bytes->resize(total);
        size_t done = 0;
        while (done < total) {
            const size_t left = total - done;
            const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD got = 0;
            if (!ReadFile(h, bytes->data() + done, chunk, &got, nullptr) || got == 0) break;
            done += got;
        }
        ok = done == total;
    }
    CloseHandle(h);
    if (!ok) bytes->clear();
    return ok;
}

}  // namespace platform
