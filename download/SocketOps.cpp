#include "download/SocketOps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/SocketSelect.h"
#include "platform/SystemError.h"

namespace tavrin::download {

std::string SystemText(int error) { return platform::SystemText(error); }

ResolvedAddress ResolveIPv4(const std::string& host) {
    ResolvedAddress out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        switch (rc) {
            case EAI_SYSTEM: out.error = errno != 0 ? errno : kErrHostNotFound; break;
            case EAI_AGAIN: out.error = EAGAIN; break;
            case EAI_MEMORY: out.error = ENOMEM; break;
            default: out.error = kErrHostNotFound; break;
        }
        if (found != nullptr) ::freeaddrinfo(found);
        return out;
    }
    out.address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return out;
}

std::string DottedText(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

int NewStreamSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int StartConnect(int fd, in_addr address, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    target.sin_port = htons(port);
    for (;;) {
        int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ? 0 : errno;
        if (result == EINTR) continue;
        if (result == EINPROGRESS) result = 0;
        // The socket was registered before the connect: have it watched now.
        if (result == 0) platform::ReenableSelect(fd, platform::FD_CONNECT);
        return result;
    }
}

bool LocalEndOf(int fd, std::string& address, int& port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) {
        return false;
    }
    address = DottedText(local.sin_addr);
    port = ntohs(local.sin_port);
    return true;
}

bool PeerAddressOf(int fd, std::string& address) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) {
        return false;
    }
    address = DottedText(peer.sin_addr);
    return true;
}

void HardCloseSocket(int& fd) {
    if (fd == kNoSocket) return;
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    platform::CloseSocket(fd);
    fd = kNoSocket;
}

int SendQueue::Flush(int fd) {
    while (!pending_.empty()) {
        const ssize_t n = ::send(fd, pending_.data(), pending_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            pending_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EAGAIN;
        const int error = n < 0 ? errno : EPIPE;
        pending_.clear();
        return error;
    }
    return 0;
}

}  // namespace tavrin::download
