#include "download/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavrin::download {

namespace {

// Writes until everything is out or the system refuses more; returns the
// number of bytes written.
size_t WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

}  // namespace

bool LocalFile::Open(const std::string& path, bool keepPosition, int64_t startPos) {
    Close();
    Discard();
    path_ = path;
    if (startPos < 0) startPos = 0;

    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }

    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // A device, FIFO or terminal is written into, never created or emptied;
    // opening it for reading too would keep a pipe alive after its reader
    // has gone.
    const int flags = !exists                    ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC
                      : S_ISREG(info.st_mode)    ? O_RDWR | O_CLOEXEC
                                                 : O_WRONLY | O_CLOEXEC;
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) return false;

    off_t offset = 0;
    if (keepPosition) {
        if (::fstat(fd_, &info) != 0) {
            Close();
            return false;
        }
        // Bytes up to the start position must be in place (zeros where the
        // file is shorter) so the resumed body lands at its own offset.
        if (S_ISREG(info.st_mode) && info.st_size < startPos && ::ftruncate(fd_, startPos) != 0) {
            const int error = errno;
            Close();
            errno = error;
            return false;
        }
        offset = ::lseek(fd_, startPos, SEEK_SET);
    } else if (exists) {
        offset = ::lseek(fd_, 0, SEEK_END);
    }
    // Devices such as /dev/null cannot seek; they are written as they are.
    (void)offset;
    return true;
}

void LocalFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LocalFile::Write(const char* data, size_t size) {
    if (size == 0) return true;
    const off_t start = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    if (fd_ >= 0 && WriteAll(fd_, data, size) == size) return true;
    // Once more on a fresh handle, from where this block began.
    if (start < 0 || !Reopen(start)) return false;
    return WriteAll(fd_, data, size) == size;
}

bool LocalFile::Restart() {
    if (fd_ < 0) return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_size == 0 || !fresh_.empty()) {
        // Nothing to keep (or already a fresh copy): written again from the start.
        return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
    }
    std::string name = path_ + ".restart-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The copy takes the file's place later, so it takes its permissions.
    (void)::fchmod(fd, info.st_mode & 07777);
    Close();
    fd_ = fd;
    fresh_ = std::move(name);
    return true;
}

bool LocalFile::Commit() {
    if (fresh_.empty()) return true;
    if (::rename(fresh_.c_str(), path_.c_str()) != 0) return false;
    fresh_.clear();
    return true;
}

void LocalFile::Discard() {
    if (fresh_.empty()) return;
    ::unlink(fresh_.c_str());
    fresh_.clear();
}

bool LocalFile::Reopen(int64_t offset) {
    Close();
    fd_ = ::open(WritingPath().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    return ::lseek(fd_, offset, SEEK_SET) == offset;
}

}  // namespace tavrin::download
