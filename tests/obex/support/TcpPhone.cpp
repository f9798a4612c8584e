/*
 * Listens on a loopback TCP port picked by the kernel and hands each accepted connection to a new
 * ScriptedPeer built with a copy of the one responder. The constructor binds, reads back the port
 * and starts the accept thread. That thread polls both the listener and an eventfd, so the
 * destructor can wake it with one write, join it, and only then destroy the peers. Peer polls for
 * the n-th connection, because connections are added on the accept thread some time after a client
 * connects.
 */
#include "tests/obex/support/TcpPhone.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::obex::testing {

TcpPhone::TcpPhone(ScriptedPeer::Responder responder) : responder_(std::move(responder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left 0 so bind takes any free one; getsockname then writes the chosen port back
    // into `address`.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("TcpPhone: no loopback listener");
    }
    port_ = ntohs(address.sin_port);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Accept(); });
}

TcpPhone::~TcpPhone() {
    const std::uint64_t one = 1;
    // Any write makes the eventfd readable, which ends Accept's loop.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    {
        std::lock_guard lock(lock_);
        // This runs after the join, so no peer can be added after the clear.
        peers_.clear();
    }
    ::close(listener_);
    ::close(stopFd_);
}

std::string TcpPhone::Endpoint() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

std::size_t TcpPhone::Connections() const {
    std::lock_guard lock(lock_);
    return peers_.size();
}

ScriptedPeer* TcpPhone::Peer(std::size_t index, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        {
            std::lock_guard lock(lock_);
            // Checked under the lock because Accept appends from its own thread.
            if (index < peers_.size()) return peers_[index].get();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

void TcpPhone::Accept() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // A stop request wins over connections that are still pending.
        if (fds[1].revents != 0) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(lock_);
        peers_.push_back(std::make_unique<ScriptedPeer>(fd, responder_));
    }
}

}  // namespace tavrin::obex::testing
