#include "tests/download/support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tavrin::download::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;  // how often a waiting peer looks at its stop flag

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Waits for `events` on fd, in slices so a stop is noticed.
bool PollFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stop) {
    while (!stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
    return false;
}

Clock::time_point Guard() { return Clock::now() + std::chrono::milliseconds(kGuardMs); }

}  // namespace

// ---------------------------------------------------------------------- Gate

void Gate::Open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool Gate::Wait(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return open_; });
}

// ------------------------------------------------------------ PeerConnection

PeerConnection::PeerConnection(platform::UniqueFd fd, const std::atomic<bool>& stop)
    : fd_(std::move(fd)), stop_(stop) {}

bool PeerConnection::Fail(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
    return false;
}

bool PeerConnection::Fill() {
    closed_ = false;
    if (!fd_ || !PollFor(fd_.get(), POLLIN, Guard(), stop_)) return false;
    char buffer[65536];
    ssize_t n;
    do {
        n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        closed_ = true;  // the end of the stream, or a reset
        return false;
    }
    received_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool PeerConnection::Expect(std::string_view text) {
    for (;;) {
        const size_t at = received_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        if (!Fill()) {
            return Fail("expected \"" + std::string(text) + "\", got \"" + received_.substr(consumed_) + "\"");
        }
    }
}

bool PeerConnection::ReadLine(std::string& line) {
    for (;;) {
        const size_t end = received_.find("\r\n", consumed_);
        if (end != std::string::npos) {
            line = received_.substr(consumed_, end - consumed_);
            consumed_ = end + 2;
            return true;
        }
        if (!Fill()) return Fail("no line end after \"" + received_.substr(consumed_) + "\"");
    }
}

bool PeerConnection::ReadBytes(size_t count, std::string& bytes) {
    while (received_.size() - consumed_ < count) {
        if (!Fill()) {
            return Fail("wanted " + std::to_string(count) + " bytes, got " +
                        std::to_string(received_.size() - consumed_));
        }
    }
    bytes = received_.substr(consumed_, count);
    consumed_ += count;
    return true;
}

bool PeerConnection::Send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (!PollFor(fd_.get(), POLLOUT, Guard(), stop_)) return Fail("send stalled");
        const ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Fail("send failed: errno " + std::to_string(errno));
        }
    }
    return true;
}

bool PeerConnection::WaitForPeerClose() {
    while (Fill()) {
    }
    consumed_ = received_.size();
    return closed_ || Fail("the other side never closed");
}

void PeerConnection::Close() {
    if (!fd_) return;
    ::shutdown(fd_.get(), SHUT_WR);
    WaitForPeerClose();
    fd_.reset();
}

// --------------------------------------------------------------------- steps

Step Expect(std::string text) {
    return [text = std::move(text)](PeerConnection& c) { return c.Expect(text); };
}

Step Send(std::string bytes) {
    return [bytes = std::move(bytes)](PeerConnection& c) { return c.Send(bytes); };
}

Step Delay(int ms) {
    return [ms](PeerConnection&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    };
}

Step Close() {
    return [](PeerConnection& c) {
        c.Close();
        return true;
    };
}

Step Stall() {
    return [](PeerConnection& c) { return c.WaitForPeerClose(); };
}

Step OpenGate(Gate& gate) {
    return [&gate](PeerConnection&) {
        gate.Open();
        return true;
    };
}

Step WaitGate(Gate& gate) {
    return [&gate](PeerConnection& c) { return gate.Wait() || c.Fail("gate never opened"); };
}

// -------------------------------------------------------------- ScriptedPeer

ScriptedPeer::ScriptedPeer(std::vector<Script> scripts, PeerOptions options)
    : scripts_(std::move(scripts)), options_(options) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options_.receiveBuffer > 0) {
        // Set before listen, so accepted connections start with it.
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &options_.receiveBuffer, sizeof options_.receiveBuffer);
    }
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        failures_ = "cannot listen on loopback";
        done_ = true;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedPeer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void ScriptedPeer::Run() {
    for (size_t i = 0; i < scripts_.size() && !stop_; ++i) {
        std::string failure;
        if (!PollFor(listener_.get(), POLLIN, Guard(), stop_)) {
            failure = "connection " + std::to_string(i) + " never came";
        } else {
            platform::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            {
                std::lock_guard lock(mutex_);
                ++accepted_;
                received_.emplace_back();
            }
            PeerConnection connection(std::move(fd), stop_);
            size_t step = 0;
            for (; step < scripts_[i].size() && !stop_; ++step) {
                const bool ok = scripts_[i][step](connection);
                {
                    std::lock_guard lock(mutex_);
                    received_.back() = connection.Received();
                }
                if (!ok) break;
            }
            if (step < scripts_[i].size() && !stop_) {
                failure = "connection " + std::to_string(i) + " step " + std::to_string(step) + ": " +
                          connection.Failure();
            }
        }
        if (!failure.empty()) {
            std::lock_guard lock(mutex_);
            failures_ += failure + "\n";
        }
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_all();
}

bool ScriptedPeer::Finish(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!finished_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; })) {
        failures_ += "the scripts did not finish in time\n";
        return false;
    }
    return failures_.empty();
}

std::vector<std::string> ScriptedPeer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string ScriptedPeer::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

int ScriptedPeer::Accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// --------------------------------------------------------------------- helpers

std::string RunOutgoing(uint16_t port, const Script& script) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return "cannot connect to port " + std::to_string(port);
    }
    const std::atomic<bool> never{false};
    PeerConnection connection(std::move(fd), never);
    for (size_t step = 0; step < script.size(); ++step) {
        if (!script[step](connection)) return "outgoing step " + std::to_string(step) + ": " + connection.Failure();
    }
    return {};
}

uint16_t UnusedPort() {
    const platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace tavrin::download::testing
