// Landing received objects safely in one folder.
#include "obex/server/ReceiveFolder.h"

#include "obex/server/ObexName.h"
#include "obex/server/ObjectSink.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tavrin::obexserver {
namespace {

// Writes all of `data`; 0, or the answer to a failed write.
std::uint8_t WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    // Loops over partial writes; a full disk, an exceeded quota and a file too big give
    // kObexTooLarge, and other errors kObexInternalError.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? kObexTooLarge : kObexInternalError;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Commit tries the plain name, then "(1)" up to "(9999)", and gives up after that.
constexpr int kMaxNumberedNames = 9999;

std::string RandomPart() {
    // Eight bytes become 16 characters, two per byte from overlapping bits. Example: 0x2A gives
    // 'a' (its low five bits) and '5' (bits three to seven).
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<std::uint64_t> counter{0};
        // When getrandom fails, the process id and a counter keep names distinct; the exclusive
        // create in Begin still retries on a clash.
        const std::uint64_t value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
        std::memcpy(bytes, &value, sizeof bytes);
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b & 31];
        out += kDigits[(b >> 3) & 31];
    }
    return out;
}

// Renames within the folder without ever replacing: EEXIST when `to` is
// taken by anything.
int RenameNoReplace(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; other errors,
    // EEXIST among them, go back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without RENAME_NOREPLACE: a hard link fails on any
    // existing name as well.
    if (::linkat(folder, from, folder, to, 0) != 0) return -1;
    ::unlinkat(folder, from, 0);
    return 0;
}

}  // namespace

// Example: ("a.tar.gz", 1) gives "a.tar(1).gz", and (".profile", 2) gives ".profile(2)".
std::string ReceiveFolder::NumberedName(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + "(" + std::to_string(n) + ")" + extension;
}

std::unique_ptr<ReceiveFolder> ReceiveFolder::Open(const std::string& path, std::uint64_t maxObjectBytes,
                                                   std::string& error) {
    // Only the last level is made; an existing path is accepted here and checked by the open
    // below.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot make " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // O_NOFOLLOW with O_DIRECTORY makes the open fail when the path is a link or not a folder.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        error = path + " is no folder: " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ReceiveFolder>(new ReceiveFolder(path, std::move(fd), maxObjectBytes));
}

ReceiveFolder::Begun ReceiveFolder::Begin(const std::string& name, std::optional<std::uint64_t> declaredLength) const {
    Begun begun;
    // Only a declared length is checked here; an undeclared size meets the bound in
    // IncomingFile::Write. When fstatvfs fails, only the bound applies.
    if (declaredLength) {
        struct statvfs space {};
        const bool tooLarge = *declaredLength > maxObjectBytes_ ||
                              (::fstatvfs(fd_.get(), &space) == 0 &&
                               *declaredLength > static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize);
        if (tooLarge) {
            begun.refusal = kObexTooLarge;
            return begun;
        }
    }
    // Retries only when a random name already exists, up to 8 times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string tempName = std::string(kIncomingPrefix) + RandomPart();
        platform::UniqueFd file(::openat(fd_.get(), tempName.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file) {
            // The file keeps the folder's descriptor as a plain int, so the ReceiveFolder must
            // outlive it.
            begun.file.reset(new IncomingFile(fd_.get(), std::move(file), std::move(tempName), name, maxObjectBytes_));
            return begun;
        }
        if (errno != EEXIST) break;
    }
    begun.refusal = kObexInternalError;
    return begun;
}

IncomingFile::IncomingFile(int folder, platform::UniqueFd fd, std::string tempName, std::string name,
                           std::uint64_t bound)
    : folder_(folder), fd_(std::move(fd)), tempName_(std::move(tempName)), name_(std::move(name)), bound_(bound) {}

IncomingFile::~IncomingFile() {
    // Closed before the temporary name is removed.
    fd_.reset();
    if (!committed_) ::unlinkat(folder_, tempName_.c_str(), 0);
}

std::uint8_t IncomingFile::Write(const std::uint8_t* data, std::size_t size) {
    // A failed write sticks: every later Write and Flush returns its code.
    if (failed_ != 0) return failed_;
    // Checked before counting. Example: with a bound of 100 and 90 bytes taken, a 20-byte piece is
    // refused and the size stays 90.
    if (size_ + size > bound_) return kObexTooLarge;
    size_ += size;
    // Pieces are gathered into one 64 KiB buffer, which is flushed when it is exactly full.
    if (gathered_.size() + size <= kWriteChunk) {
        if (gathered_.capacity() < kWriteChunk) gathered_.reserve(kWriteChunk);
        gathered_.insert(gathered_.end(), data, data + size);
        return gathered_.size() == kWriteChunk ? Flush() : 0;
    }
    // What is gathered goes out first to keep the byte order. Example: with 60000 gathered and a
    // 10000-byte piece, 60000 are written and the 10000 start a new gather.
    if (const std::uint8_t code = Flush(); code != 0) return code;
    if (size >= kWriteChunk) return failed_ = WriteAll(fd_.get(), data, size);
    gathered_.assign(data, data + size);
    return 0;
}

std::uint8_t IncomingFile::Flush() {
    if (failed_ != 0 || gathered_.empty()) return failed_;
    failed_ = WriteAll(fd_.get(), gathered_.data(), gathered_.size());
    gathered_.clear();
    return failed_;
}

std::optional<std::string> IncomingFile::Commit() {
    if (Flush() != 0) return std::nullopt;
    // Close() reports a delayed write error before the name is given.
    const bool permitted = ::fchmod(fd_.get(), 0644) == 0;
    if (fd_.Close() != 0 || !permitted) return std::nullopt;
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const std::string candidate = n == 0 ? name_ : ReceiveFolder::NumberedName(name_, n);
        // Each attempt is one atomic rename that never replaces, so two objects with the same name
        // end up with different names.
        if (RenameNoReplace(folder_, tempName_.c_str(), candidate.c_str()) == 0) {
            committed_ = true;
            return candidate;
        }
        // Any error other than a taken name ends the naming, and the temporary file is removed
        // later by the destructor.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tavrin::obexserver
