// FilesCommon.cpp - the file-system services that are the same on every
// system, written over the per-system parts (FilesPosix.cpp, FilesWin.cpp).
#include "Files.h"

#include <utility>

namespace platform {

namespace {
#ifdef _WIN32
constexpr const char* kSeparator = "\\";
// Windows accepts either slash, so a folder such as "C:/Fonts/" is not given a second separator.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr const char* kSeparator = "/";
bool IsSeparator(char c) { return c == '/'; }
#endif
}  // namespace

// For example, "fonts" with "a.ttf" gives "fonts/a.ttf", "fonts/" gives the same, and an empty
// folder gives "a.ttf".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (IsSeparator(folder.back())) return folder + name;
    return folder + kSeparator + name;
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::vector<unsigned char>* bytes) {
    // Clearing first means that every failed return leaves the vector empty.
    bytes->clear();
    RandomAccessFile file;
    if (!file.Open(path) || file.SizeBytes() > maxBytes) return false;
    bytes->resize(static_cast<size_t>(file.SizeBytes()));
    // An empty file is a success without any read; otherwise the size recorded at opening must be
    // read in full.
    if (!bytes->empty() && !file.ReadAt(0, bytes->size(), bytes->data())) {
        bytes->clear();
        return false;
    }
    return true;
}

RandomAccessFile::~RandomAccessFile() { Close(); }

// The moved-from object is left with handle -1, so it reports itself as not open.
RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), sizeBytes_(std::exchange(other.sizeBytes_, 0)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    // Without this check, a move onto itself would close the handle before taking it over.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        sizeBytes_ = std::exchange(other.sizeBytes_, 0);
    }
    return *this;
}

}  // namespace platform
