// FilesPosix.cpp - the file-system services on Linux and other POSIX systems.
#include "Files.h"

#include "Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace platform {

// Clears entries first, so a folder that cannot be opened returns false with an empty list;
// otherwise every name except "." and ".." is added in readdir order.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry;
        entry.name = name;
        // known stays false for links, DT_UNKNOWN and other entry types, which sends them to stat
        // below.
        bool known = false;
#ifdef DT_DIR
        if (d->d_type == DT_DIR) {
            entry.isFolder = true;
            known = true;
        } else if (d->d_type == DT_REG) {
            known = true;
        }
#endif
        if (!known) {
            // Links and file systems without a type in the entry: follow it.
            struct stat st;
            // stat follows links, so a link to a folder counts as a folder; when stat fails the
            // entry is still listed, as a non-folder.
            if (stat(JoinPath(folder, name).c_str(), &st) == 0) entry.isFolder = S_ISDIR(st.st_mode);
        }
        entries->push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

bool GetFileStatus(const std::string& path, FileStatus* status) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    status->isFolder = S_ISDIR(st.st_mode);
    status->sizeBytes = static_cast<int64_t>(st.st_size);
    status->modifiedSeconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    // O_NONBLOCK keeps open from waiting on a FIFO that has no reader; a new file gets mode 0644,
    // less the umask.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; any other error or a zero-byte write ends the loop, and
        // the function returns false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    // Empty text still opens or creates the file and returns true.
    return done == text.size();
}

bool RandomAccessFile::Open(const std::string& path) {
    // Closing first means a second Open never leaves the earlier descriptor open.
    Close();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files are kept, so sizeBytes_ is always a real file length.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return false;
    }
    handle_ = fd;
    sizeBytes_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void RandomAccessFile::Close() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
    sizeBytes_ = 0;
}

bool RandomAccessFile::ReadAt(uint64_t offset, size_t count, unsigned char* out) const {
    if (handle_ < 0) return false;
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(static_cast<int>(handle_), out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A read past the end returns 0 and fails the call; out may already hold part of the data.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform
