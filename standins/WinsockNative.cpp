// Linux calls behind the Winsock stand-in.
#include "standins/WinsockNative.h"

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

int OpenPlaceholderDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

int OpenLinuxIrDASocket() {
    // SOCK_CLOEXEC has the value of O_CLOEXEC on Linux.
    return static_cast<int>(::syscall(SYS_socket, kLinuxAfIrDA, kLinuxSockStream | O_CLOEXEC, 0L));
}

bool EnumerateLinuxIrDA(int fd, char* buffer, int* length) {
    if (length == nullptr || *length < 0) return false;
    unsigned int size = static_cast<unsigned int>(*length);
    const long rc = ::syscall(SYS_getsockopt, static_cast<long>(fd), kLinuxSolIrLMP, kLinuxIrLMPEnumDevices, buffer, &size);
    if (rc != 0) return false;
    *length = static_cast<int>(size);
    return true;
}

void CloseDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace tavrin::standins
