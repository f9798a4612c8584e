// Linux calls behind the Winsock stand-in.
#include "standins/WinsockNative.h"

#include "standins/Endpoint.h"
#include "standins/OwnedFd.h"

#include <cerrno>
#include <sys/socket.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::standins {
namespace {

// Linux IrDA constants (the kernel header that had them is gone with IrDA).
constexpr long kLinuxAfIrDA = 23;
constexpr long kLinuxSockStream = 1;
constexpr long kLinuxSolIrLMP = 266;
constexpr long kLinuxIrLMPEnumDevices = 1;

}  // namespace

// Opens /dev/null only to hold a descriptor number. On failure the -1 is returned as it is; a
// number above 2 is returned as it is.
int OpenPlaceholderDescriptor() {
    OwnedFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // A result of 0, 1 or 2 means a standard stream was closed. That number is copied to the
    // lowest free number of at least 3, and OwnedFd closes the low one when it goes out of scope.
    // For example, with stdin closed, open gives 0, the copy becomes 3, and 0 is free again.
    if (!fd || fd.get() > 2) return fd.release();
    return ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
}

int OpenLinuxIrDASocket() {
    // SOCK_CLOEXEC has the value of O_CLOEXEC on Linux.
    return static_cast<int>(::syscall(SYS_socket, kLinuxAfIrDA, kLinuxSockStream | O_CLOEXEC, 0L));
}

// Returns false without any call for a null or negative length.
bool EnumerateLinuxIrDA(int fd, char* buffer, int* length) {
    if (length == nullptr || *length < 0) return false;
    unsigned int size = static_cast<unsigned int>(*length);
    const long rc = ::syscall(SYS_getsockopt, static_cast<long>(fd), kLinuxSolIrLMP, kLinuxIrLMPEnumDevices, buffer, &size);
    // On success the kernel's length goes back to the caller. On failure *length is left
    // unchanged.
    if (rc != 0) return false;
    *length = static_cast<int>(size);
    return true;
}

// Negative handles are ignored, so -1 from a failed open can be passed in.
void CloseDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

namespace {

// Turns the syscall convention (-1 with errno set) into the -errno return the header promises.
long Result(long rc) {
    return rc < 0 ? -errno : rc;
}

}  // namespace

int NativeTcpSocket() {
    // Non-blocking, so NativeConnectEndpoint returns -EINPROGRESS instead of waiting.
    return static_cast<int>(Result(::syscall(SYS_socket, long{AF_INET}, long{SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC}, 0L)));
}

int NativeConnectEndpoint(int fd, const char* endpoint) {
    const auto address = ParseEndpoint(endpoint != nullptr ? endpoint : "");
    if (!address) return -EINVAL;
    const long rc = ::syscall(SYS_connect, static_cast<long>(fd), &*address, static_cast<long>(sizeof *address));
    return static_cast<int>(Result(rc));
}

int NativeSocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    // Unlike the other calls, a failing getsockopt returns a positive errno.
    if (::syscall(SYS_getsockopt, static_cast<long>(fd), long{SOL_SOCKET}, long{SO_ERROR}, &error, &length) != 0) {
        return errno;
    }
    return error;
}

long NativeRecv(int fd, void* buffer, std::size_t length, bool peek, bool dontWait) {
    const long flags = (peek ? MSG_PEEK : 0) | (dontWait ? MSG_DONTWAIT : 0);
    return Result(::syscall(SYS_recvfrom, static_cast<long>(fd), buffer, length, flags, nullptr, nullptr));
}

long NativeSend(int fd, const void* buffer, std::size_t length) {
    // MSG_NOSIGNAL turns a write to a closed peer into -EPIPE instead of a signal. MSG_DONTWAIT
    // leaves the waiting to the caller.
    return Result(::syscall(SYS_sendto, static_cast<long>(fd), buffer, length, long{MSG_NOSIGNAL | MSG_DONTWAIT}, nullptr, 0L));
}

}  // namespace tavrin::standins
