#pragma once
// OwnedFd: the owner of a descriptor a stand-in library keeps (a relay's
// pty and socket, a log file while it is written, the spare ends behind a
// Winsock handle). It closes the descriptor when it goes; it moves, never
// copies; release() hands the descriptor on as a handle the caller owns
// from then on (a Winsock socket or event handle is closed by the
// program's closesocket / WSACloseEvent, not by an OwnedFd).
//
// Why not the program's platform::UniqueFd: a stand-in is a leaf built the
// way a vendor's library is, against stackabi/ and this folder only. The
// program's platform/ folder is not on its include path (the build refuses
// it), and a stand-in must not depend on the program's internals, so it
// keeps this small owner of its own.
#include <unistd.h>

#include <utility>

namespace tavrin::standins {

class OwnedFd {
public:
    OwnedFd() noexcept = default;
    explicit OwnedFd(int fd) noexcept : fd_(fd) {}
    ~OwnedFd() { reset(); }

    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor (if any) and takes `fd`.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

private:
    int fd_ = -1;
};

}  // namespace tavrin::standins
