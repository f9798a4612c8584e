#include "app/dataline/CopyEntry.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/UniqueFd.h"

namespace tavrin::dataline {
namespace {

// Bytes per step: a stop or a progress report waits at most this much I/O.
constexpr std::size_t kBlock = 4u << 20;
constexpr long kExfatMagic = 0x2011BAB0;

bool FatIllegal(unsigned char c) {
    return c < 0x20 || c == ':' || c == '?' || c == '*' || c == '"' || c == '<' || c == '>' || c == '|' ||
           c == '\\' || c == 0x7F;
}

// Copies the whole of `in` into `out`, in steps.
CopyError CopyBytes(int in, int out, std::int64_t size, const CopyProgress& progress, const std::atomic<bool>& stop,
                    int& error) {
    std::int64_t done = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    int lastPercent = -1;
    for (;;) {
        if (stop) return CopyError::Stopped;
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, kBlock, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
            if (n < 0) {
                // The kernel does not say which side failed; the source was
                // opened and checked, so it is the drive's.
                error = errno;
                return CopyError::WriteFailed;
            }
        } else {
            if (buffer.empty()) buffer.resize(kBlock);
            n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return CopyError::SourceUnreadable;
            }
            for (ssize_t put = 0; put < n;) {
                const ssize_t w = ::write(out, buffer.data() + put, static_cast<std::size_t>(n - put));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    error = errno;
                    return CopyError::WriteFailed;
                }
                put += w;
            }
        }
        if (n == 0) break;
        done += n;
        if (progress && size > 0) {
            const int percent = static_cast<int>(std::min<std::int64_t>(done, size) * 100 / size);
            if (percent != lastPercent) progress(lastPercent = percent);
        }
    }
    return CopyError::None;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string FatSafeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) out += FatIllegal(static_cast<unsigned char>(c)) ? '_' : c;
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "_" : out;
}

bool OnFatFileSystem(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    const long type = static_cast<long>(info.f_type);
    return type == MSDOS_SUPER_MAGIC || type == kExfatMagic;
}

std::string TargetName(const std::string& folder, std::string_view name) {
    return OnFatFileSystem(folder) ? FatSafeName(name) : std::string(name);
}

NameState StateOfName(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return NameState::Free;
    return S_ISREG(st.st_mode) ? NameState::RegularFile : NameState::Other;
}

CopyError CopyFileTo(const std::string& source, const std::string& target, bool overwrite,
                     const CopyProgress& progress, const std::atomic<bool>& stop, int* error) {
    int ignored = 0;
    int& err = error != nullptr ? *error : ignored;
    err = 0;
    switch (StateOfName(target)) {
        case NameState::Other: return CopyError::TargetNotRegular;
        case NameState::RegularFile:
            if (!overwrite) return CopyError::TargetExists;
            break;
        case NameState::Free: break;
    }
    platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err = errno;
        return CopyError::SourceUnreadable;
    }
    const std::string folder = FolderOf(target);
    std::string temp = folder + "/.tavrin-XXXXXX.part";
    platform::UniqueFd out(::mkostemps(temp.data(), 5, O_CLOEXEC));
    if (!out) {
        err = errno;
        return CopyError::WriteFailed;
    }
    ::fchmod(out.get(), 0644);
    // From here on a failure takes the temporary file away.
    CopyError result = CopyBytes(in.get(), out.get(), st.st_size, progress, stop, err);
    if (result == CopyError::None && ::fsync(out.get()) != 0) {
        err = errno;
        result = CopyError::WriteFailed;
    }
    if (result == CopyError::None && ::close(out.release()) != 0) {
        err = errno;
        result = CopyError::WriteFailed;
    }
    if (result == CopyError::None) {
        int renamed = overwrite ? ::rename(temp.c_str(), target.c_str())
                                : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && !overwrite && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: check, then rename.
            renamed = StateOfName(target) == NameState::Free ? ::rename(temp.c_str(), target.c_str()) : -1;
            if (renamed != 0) errno = EEXIST;
        }
        if (renamed != 0) {
            err = errno;
            result = errno == EEXIST ? CopyError::TargetExists : CopyError::WriteFailed;
        }
    }
    if (result != CopyError::None) {
        out.reset();
        ::unlink(temp.c_str());
        return result;
    }
    // The new name is on the device too.
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return CopyError::None;
}

}  // namespace tavrin::dataline
