#include "platform/SocketSelect.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ThreadMailbox.h"

namespace tavrin::platform {

namespace {

constexpr std::uint16_t kKnownEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

bool IsSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

}  // namespace

int SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
}

int AsyncSelect(WindowHandle window, int fd, std::uint32_t msg, std::uint16_t events) {
    if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return EBADF;
    auto& table = detail::WindowTable::Instance();
    if (msg == 0 && events == 0) {
        table.Unselect(fd);
        return 0;
    }
    if ((events & ~kKnownEvents) != 0) return EINVAL;
    if (!IsSocket(fd)) return ENOTSOCK;
    if (const int error = SetNonBlocking(fd); error != 0) return error;
    return table.Select(window, fd, msg, events);
}

int ReenableSelect(int fd, std::uint16_t events) {
    const auto watcher = detail::WindowTable::Instance().WatcherOf(fd);
    return watcher && watcher->Reenable(fd, events) ? 0 : EBADF;
}

int CloseSocket(int fd) {
    detail::WindowTable::Instance().Unselect(fd);
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace tavrin::platform

namespace tavrin::platform::detail {

namespace {

QueuedMessage Notification(const SocketWatch& watch, std::uint16_t event, int error) {
    QueuedMessage q;
    q.message = Message{watch.window, watch.msg, static_cast<std::uintptr_t>(watch.fd),
                        MakeSelectReply(event, error)};
    q.origin = Origin::Socket;
    q.key = watch.id;
    q.event = event;
    return q;
}

int PendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

bool IsListening(int fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

bool HasPeer(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

// The connection is over: FD_CLOSE when asked for, and nothing after it.
void ReportClose(SocketWatch& watch, int error, std::vector<QueuedMessage>& out) {
    if (watch.events & FD_CLOSE) out.push_back(Notification(watch, FD_CLOSE, error));
    watch.finished = true;
}

// First readiness of a socket whose state is not known yet. False when
// there is nothing more to do with this readiness.
bool LearnState(SocketWatch& watch, std::vector<QueuedMessage>& out) {
    if (IsListening(watch.fd)) {
        watch.listening = true;
        return true;
    }
    if (HasPeer(watch.fd)) {
        watch.connected = true;
        if ((watch.events & FD_CONNECT) && !watch.connectReported) {
            out.push_back(Notification(watch, FD_CONNECT, 0));
        }
        watch.connectReported = true;
        return true;
    }
    const int error = PendingError(watch.fd);
    if (error == 0) {
        // Neither connected nor failed: connect has not been called yet.
        watch.idle = true;
        return false;
    }
    if ((watch.events & FD_CONNECT) && !watch.connectReported) {
        out.push_back(Notification(watch, FD_CONNECT, error));
        watch.connectReported = true;
        watch.finished = true;
    } else {
        // A connection that broke before it was first looked at.
        ReportClose(watch, error, out);
    }
    return false;
}

}  // namespace

std::uint32_t WantedEpollMask(const SocketWatch& watch) {
    if (watch.listening) {
        return (watch.events & FD_ACCEPT) && watch.acceptArmed ? std::uint32_t{EPOLLIN} : 0u;
    }
    if (!watch.connected) {
        // A finished connect shows as writable or as an error; a listening
        // socket as readable once a connection waits.
        return EPOLLIN | EPOLLOUT | EPOLLRDHUP;
    }
    std::uint32_t mask = 0;
    if (watch.events & FD_READ) {
        // While a read notification waits to be handled nothing is watched
        // for reading, and the close is found after the data has been read.
        if (watch.readArmed) mask |= EPOLLIN | EPOLLRDHUP;
    } else if (watch.events & FD_CLOSE) {
        mask |= EPOLLRDHUP;
    }
    if ((watch.events & FD_WRITE) && watch.writeArmed) mask |= EPOLLOUT;
    return mask;
}

void HandleSocketReadiness(SocketWatch& watch, std::uint32_t epollEvents, std::vector<QueuedMessage>& out) {
    const std::size_t before = out.size();
    if (!watch.listening && !watch.connected && !LearnState(watch, out)) return;

    if (watch.listening) {
        if ((epollEvents & EPOLLIN) && (watch.events & FD_ACCEPT) && watch.acceptArmed) {
            out.push_back(Notification(watch, FD_ACCEPT, 0));
            watch.acceptArmed = false;
        }
    } else {
        if ((epollEvents & EPOLLOUT) && (watch.events & FD_WRITE) && watch.writeArmed) {
            out.push_back(Notification(watch, FD_WRITE, 0));
            watch.writeArmed = false;
        }
        if (epollEvents & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            if (watch.events & FD_READ) {
                if (watch.readArmed) {
                    // Looking without taking tells data from the end of the
                    // stream (0) and from a broken connection (an error).
                    char byte = 0;
                    const ssize_t n = ::recv(watch.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                    if (n > 0) {
                        out.push_back(Notification(watch, FD_READ, 0));
                        watch.readArmed = false;
                    } else if (n == 0) {
                        ReportClose(watch, 0, out);
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        ReportClose(watch, errno, out);
                    }
                }
            } else if (epollEvents & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                ReportClose(watch, PendingError(watch.fd), out);
            }
        }
    }
    // A hang-up that cannot be reported yet (its data is still unread)
    // would wake every wait; it is looked at again once re-enabled.
    if (out.size() == before && !watch.finished && (epollEvents & (EPOLLHUP | EPOLLERR))) {
        watch.parked = true;
    }
}

}  // namespace tavrin::platform::detail
