#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace tavrin::testsupport {

namespace {

sockaddr_in Address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Bound to 127.0.0.1 and a port the system picks; an invalid descriptor on failure.
LoopbackListener Bound(int receiveBuffer) {
    LoopbackListener bound{platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
    if (!bound.fd) return {};
    const int one = 1;
    ::setsockopt(bound.fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0) ::setsockopt(bound.fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = Address(0);
    socklen_t length = sizeof address;
    if (::bind(bound.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(bound.fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    bound.port = ntohs(address.sin_port);
    return bound;
}

}  // namespace

LoopbackListener ListenOnLoopback(int receiveBuffer) {
    LoopbackListener listener = Bound(receiveBuffer);
    if (listener.fd && ::listen(listener.fd.get(), 8) != 0) return {};
    return listener;
}

platform::UniqueFd ConnectToLoopback(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Address(port);
    int rc;
    do {
        rc = fd ? ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) : -1;
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

std::uint16_t UnusedPort() { return Bound(0).port; }

}  // namespace tavrin::testsupport
