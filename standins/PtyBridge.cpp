// The relay between a stack's pty and the service's TCP endpoint.
#include "standins/PtyBridge.h"

#include "stackabi/tavrin_comport.h"
#include "standins/Endpoint.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// The program's (stackabi/tavrin_comport.h); weak so that a library loaded
// into a program without the table still works (its ports just cannot be
// found).
extern "C" int tavrin_register_com_port(const char* name, const char* path) __attribute__((weak));
extern "C" int tavrin_unregister_com_port(const char* name) __attribute__((weak));

namespace tavrin::standins {
namespace {

constexpr std::size_t kRelayBuffer = 64 * 1024;
constexpr int kHangupGraceMs = 5000;  // how long undelivered bytes keep the pty up after the link closed
// Bytes written to the master reach the slave's queue a moment later (the
// kernel moves them asynchronously), so an empty queue counts only when
// nothing was written for this long.
constexpr int kSettleMs = 200;

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One direction of the relay: bytes read from one side, waiting to be
// written to the other.
struct Pending {
    std::vector<char> bytes = std::vector<char>(kRelayBuffer);
    std::size_t begin = 0;
    std::size_t end = 0;

    bool Empty() const { return begin == end; }
    bool HasRoom() const { return end < bytes.size(); }
    // Reads what fits; false at end of stream or on a hard error.
    bool Fill(int fd) {
        const ssize_t n = ::read(fd, bytes.data() + end, bytes.size() - end);
        if (n > 0) {
            end += static_cast<std::size_t>(n);
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
    // Writes what the other side takes; false on a hard error.
    bool Drain(int fd) {
        const ssize_t n = ::write(fd, bytes.data() + begin, end - begin);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        begin += static_cast<std::size_t>(n);
        if (begin == end) begin = end = 0;
        return true;
    }
};

}  // namespace

OwnedFd ConnectEndpoint(const std::string& endpoint, int timeoutMs) {
    const auto address = ParseEndpoint(endpoint);
    if (!address) {
        errno = EINVAL;
        return {};
    }
    OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    // The failure's errno, kept across the close.
    const auto failed = [&fd](int error) {
        fd.reset();
        errno = error;
        return OwnedFd();
    };
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd.get(), POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs);
        if (rc == 0) return failed(ETIMEDOUT);
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (rc < 0 || error != 0) return failed(rc < 0 ? errno : error);
    } else if (rc != 0) {
        return failed(errno);
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::unique_ptr<PtyBridge> PtyBridge::Open(const std::string& endpoint, int comNumber, int connectTimeoutMs,
                                           int* error) {
    int failure = 0;
    OwnedFd tcp = ConnectEndpoint(endpoint, connectTimeoutMs);
    OwnedFd master;
    OwnedFd slave;
    OwnedFd stop;
    char name[128] = {};
    if (!tcp) failure = errno;
    if (failure == 0) {
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
            ::ptsname_r(master.get(), name, sizeof name) != 0) {
            failure = errno != 0 ? errno : EIO;
        }
    }
    if (failure == 0) {
        slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        termios attributes{};
        if (!slave || !stop || ::tcgetattr(slave.get(), &attributes) != 0) {
            failure = errno != 0 ? errno : EIO;
        } else {
            ::cfmakeraw(&attributes);  // the client sets its own line settings; raw until then
            ::tcsetattr(slave.get(), TCSANOW, &attributes);
        }
    }
    if (failure != 0) {
        if (error != nullptr) *error = failure;
        return nullptr;
    }
    SetNonBlocking(master.get());
    SetNonBlocking(tcp.get());
    std::unique_ptr<PtyBridge> bridge(
        new PtyBridge(std::move(master), std::move(slave), std::move(tcp), std::move(stop), name, comNumber));
    const std::string port = "COM" + std::to_string(comNumber);
    if (tavrin_register_com_port != nullptr) {
        bridge->registered_ = tavrin_register_com_port(port.c_str(), bridge->slavePath_.c_str()) == 1;
    }
    bridge->thread_ = std::thread([raw = bridge.get()] { raw->Relay(); });
    return bridge;
}

PtyBridge::PtyBridge(OwnedFd master, OwnedFd slave, OwnedFd tcp, OwnedFd stop, std::string slavePath, int comNumber)
    : master_(std::move(master)),
      slave_(std::move(slave)),
      tcp_(std::move(tcp)),
      stop_(std::move(stop)),
      slavePath_(std::move(slavePath)),
      comNumber_(comNumber) {}

PtyBridge::~PtyBridge() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (registered_ && tavrin_unregister_com_port != nullptr) {
        tavrin_unregister_com_port(("COM" + std::to_string(comNumber_)).c_str());
    }
}

void PtyBridge::Relay() {
    Pending toTcp;  // written by the client into the pty
    Pending toPty;  // sent by the endpoint
    bool tcpOpen = true;
    std::chrono::steady_clock::time_point closedAt{};
    std::chrono::steady_clock::time_point lastToPty{};
    while (true) {
        pollfd fds[3] = {{stop_.get(), POLLIN, 0}, {master_.get(), 0, 0}, {tcp_.get(), 0, 0}};
        if (master_) {
            if (toTcp.HasRoom()) fds[1].events |= POLLIN;
            if (!toPty.Empty()) fds[1].events |= POLLOUT;
        } else {
            fds[1].fd = -1;
        }
        if (tcpOpen) {
            if (toPty.HasRoom()) fds[2].events |= POLLIN;
            if (!toTcp.Empty()) fds[2].events |= POLLOUT;
        } else {
            fds[2].fd = -1;
        }
        const int timeout = !tcpOpen && master_ ? 50 : -1;
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        // What was read is passed on at once when the other side takes it,
        // saving a round through poll for every packet.
        if (fds[1].revents & POLLIN) {
            toTcp.Fill(master_.get());
            if (tcpOpen && !toTcp.Empty()) fds[2].revents |= POLLOUT;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!toPty.Fill(tcp_.get())) {
                tcpOpen = false;
                connected_ = false;
                closedAt = std::chrono::steady_clock::now();
            }
            if (master_ && !toPty.Empty()) fds[1].revents |= POLLOUT;
        }
        if (fds[1].revents & POLLOUT) {
            if (!toPty.Drain(master_.get())) toPty = Pending{};
            lastToPty = std::chrono::steady_clock::now();
        }
        if (tcpOpen && (fds[2].revents & POLLOUT) && !toTcp.Drain(tcp_.get())) {
            tcpOpen = false;
            connected_ = false;
            closedAt = std::chrono::steady_clock::now();
        }
        if (!tcpOpen) {
            toTcp.begin = toTcp.end = 0;  // nowhere to send it
            if (!master_) continue;    // hung up already: wait for the stop
            int queued = 0;
            ::ioctl(slave_.get(), FIONREAD, &queued);
            const auto now = std::chrono::steady_clock::now();
            const bool delivered = toPty.Empty() && queued == 0 && now - lastToPty > std::chrono::milliseconds(kSettleMs);
            const bool graceOver = now - closedAt > std::chrono::milliseconds(kHangupGraceMs);
            if (delivered || graceOver) {
                // Hang up: the client's next read of the port fails at once.
                slave_.reset();
                master_.reset();
            }
        }
    }
}

}  // namespace tavrin::standins
