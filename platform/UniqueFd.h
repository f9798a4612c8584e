#pragma once
// UniqueFd: the one owner of a POSIX descriptor (socket, tty, pipe, eventfd,
// file). Closes it when it goes; moves, never copies. Every place that opens
// a descriptor and keeps it beyond one statement holds it in one of these, so
// an early return or an exception cannot leak it and nothing closes it twice.
//
// Close() closes at once and reports close()'s result, for the few callers
// that must see a delayed write error (a file that is about to be renamed
// into place). release() hands the descriptor to an owner that is not a
// UniqueFd (a C interface that closes it itself).
#include <unistd.h>

#include <utility>

namespace tavrin::platform {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Close(); }

    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor (if any) and takes `fd`.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }
    // Closes now; 0, or -1 with errno from close(). Does nothing (0) when empty.
    int Close() noexcept {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

}  // namespace tavrin::platform
