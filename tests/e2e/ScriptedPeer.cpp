/*
 * Runs a one-thread server on a loopback port that answers each accepted connection with the next
 * scripted reply, and repeats the last reply once the script runs out. The constructor binds to
 * port 0, reads back the port the system chose and starts Serve on a thread. Serve reads each
 * request head up to the blank line and records it under the mutex for Requests. It then hands the
 * connection to Play, which sends the reply's pieces with short pauses and may hold the connection
 * open. A pipe is the stop signal for every wait: the destructor writes one byte to it, which ends
 * any poll in Serve or Play, and joins the thread before closing the descriptors.
 */
#include "tests/e2e/ScriptedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavrin::e2e {
namespace {

// If no connection arrives within this limit, Serve returns and the peer accepts no more.
constexpr int kWaitLimitMs = 30000;  // deadlock guard for every wait of the peer
constexpr int kPiecePauseMs = 30;
constexpr std::size_t kMaxRequestHead = 64 * 1024;

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<ScriptedReply> script) : script_(std::move(script)) {
    // An empty script is refused because Serve indexes script_.size() - 1.
    if (script_.empty()) throw std::invalid_argument("a scripted peer needs at least one reply");
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address's port is left at zero, so bind takes a free port, and getsockname then fills
    // `addr` with it.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        throw std::runtime_error("scripted peer cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    const char stop = 'x';
    [[maybe_unused]] const auto n = ::write(stopPipe_[1], &stop, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string ScriptedPeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedPeer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ScriptedPeer::WaitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    // Gives false on timeout or error, and also when the stop pipe is readable even if `fd` is
    // too, so a stop always wins.
    return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

void ScriptedPeer::Serve() {
    for (std::size_t served = 0;; ++served) {
        if (!WaitReadable(listenFd_, kWaitLimitMs)) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Read the request head; a client that sends nothing is dropped.
        std::string head;
        char buf[4096];
        // Reading stops at the blank line, at 64 KiB, on timeout or on close. Whatever was read,
        // complete or not, is recorded.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead &&
               WaitReadable(fd, kWaitLimitMs)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
        }
        // Connection n gets reply n. With a two-reply script, the third and every later connection
        // get the second reply.
        Play(fd, script_[std::min(served, script_.size() - 1)]);
        ::close(fd);
    }
}

void ScriptedPeer::Play(int fd, const ScriptedReply& reply) {
    // A send timeout makes a client that stops reading fail the send instead of blocking the
    // thread.
    timeval sendLimit{kWaitLimitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0) {
            // The pause doubles as the stop check: a stopping peer sends no more.
            pollfd stop{stopPipe_[0], POLLIN, 0};
            if (::poll(&stop, 1, kPiecePauseMs) != 0) return;
        }
        const std::string& piece = reply.pieces[i];
        std::size_t sent = 0;
        while (sent < piece.size()) {
            const ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // the client went away or stopped reading
            sent += static_cast<std::size_t>(n);
        }
    }
    // The connection stays open until stop or the wait limit, and only then does Serve close it.
    if (reply.holdOpen) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        ::poll(&stop, 1, kWaitLimitMs);
    }
}

}  // namespace tavrin::e2e
