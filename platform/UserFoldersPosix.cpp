// UserFoldersPosix.cpp - user folders, file signatures and whole-file reads
// on Linux and other POSIX systems.
#include "UserFolders.h"

#include "Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

const char kSubfolder[] = "ZubFX/";
// user-dirs.dirs is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxUserDirsBytes = 1 << 16;

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string JoinFolder(const std::string& base, const char* child) {
    std::string joined = WithoutTrailingSlashes(base);
    if (joined.empty() || joined.back() != '/') joined += '/';
    return joined + child;
}

// The value of one assignment in user-dirs.dirs, as the shell would see it
// for the quoting the file uses: "..." with backslash escapes, or a bare word.
std::string ParseAssignedValue(const std::string& text, size_t pos) {
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
            if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
            value += text[pos];
        }
        return value;
    }
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '#') value += text[pos++];
    return value;
}

// XDG_DOCUMENTS_DIR from the contents of a user-dirs.dirs file, with $HOME
// expanded; empty when unset, relative (not allowed by the format) or
// pointing at the home folder itself (the format's way to disable it).
std::string DocumentsFromUserDirs(const std::string& contents, const std::string& home) {
    static const char kKey[] = "XDG_DOCUMENTS_DIR";
    std::string raw;
    bool found = false;
    size_t lineStart = 0;
    while (lineStart < contents.size()) {
        size_t lineEnd = contents.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = contents.size();
        const std::string line = contents.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        size_t pos = line.find_first_not_of(" \t");
        if (pos == std::string::npos || line[pos] == '#') continue;
        if (line.compare(pos, sizeof(kKey) - 1, kKey) != 0) continue;
        pos += sizeof(kKey) - 1;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') continue;
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        raw = ParseAssignedValue(line, pos);  // the last assignment wins, as in the shell
        found = true;
    }
    if (!found) return std::string();

    std::string expanded;
    for (const char* homeToken : {"${HOME}", "$HOME"}) {
        const size_t n = std::char_traits<char>::length(homeToken);
        if (raw.compare(0, n, homeToken) == 0 && (raw.size() == n || raw[n] == '/')) {
            if (home.empty()) return std::string();
            expanded = home + raw.substr(n);
            break;
        }
    }
    if (expanded.empty()) {
        if (raw.empty() || raw[0] != '/') return std::string();
        expanded = raw;
    }
    if (!home.empty() && WithoutTrailingSlashes(expanded) == WithoutTrailingSlashes(home)) return std::string();
    return expanded;
}

bool ReadSmallTextFile(const std::string& path, std::string* text) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeRegularFile(path, kMaxUserDirsBytes, &bytes)) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

std::vector<std::string> UserFoldersFrom(const char* home, const char* xdgConfigHome) {
    const std::string homeDir = home ? home : "";
    std::vector<std::string> folders;
    auto add = [&folders](const std::string& folder) {
        for (const std::string& f : folders)
            if (f == folder) return;
        folders.push_back(folder);
    };

    std::string configDir;
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        configDir = xdgConfigHome;  // the XDG rules ignore a relative value
    } else if (!homeDir.empty()) {
        configDir = JoinFolder(homeDir, ".config");
    }
    std::string userDirs;
    if (!configDir.empty() && ReadSmallTextFile(JoinFolder(configDir, "user-dirs.dirs"), &userDirs)) {
        const std::string documents = DocumentsFromUserDirs(userDirs, homeDir);
        if (!documents.empty()) add(JoinFolder(documents, kSubfolder));
    }
    if (!homeDir.empty()) add(JoinFolder(JoinFolder(homeDir, "Documents"), kSubfolder));
    return folders;
}

std::vector<std::string> UserFolders() {
    static std::mutex mutex;
    static std::vector<std::string> folders;
    std::lock_guard<std::mutex> lock(mutex);
    if (folders.empty()) {
        std::string home, xdgConfigHome;
        const bool hasHome = GetEnv("HOME", &home);
        const bool hasXdg = GetEnv("XDG_CONFIG_HOME", &xdgConfigHome);
        folders = UserFoldersFrom(hasHome ? home.c_str() : nullptr, hasXdg ? xdgConfigHome.c_str() : nullptr);
    }
    return folders;
}

int64_t FileSignature(const std::string& path) {
    if (path.empty()) return 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    // Unsigned arithmetic: a file dated far in the future must not overflow.
    const uint64_t signature = static_cast<uint64_t>(st.st_mtime) * 1000003u + static_cast<uint64_t>(st.st_size) + 1u;
    return static_cast<int64_t>(signature);
}

bool ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>* bytes) {
    bytes->clear();
    if (path.empty()) return false;
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 &&
              static_cast<uint64_t>(st.st_size) <= static_cast<uint64_t>(maxBytes);
    if (ok) {
        const size_t size = static_cast<size_t>(st.st_size);
        bytes->resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t got = read(fd, bytes->data() + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        ok = done == size;
    }
    close(fd);
    if (!ok) bytes->clear();
    return ok;
}

}  // namespace platform
