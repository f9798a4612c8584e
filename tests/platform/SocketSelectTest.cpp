/*
 * Tests socket notifications. AsyncSelect ties a socket to a window, so readiness arrives as
 * kSocketMsg messages: the descriptor is in wParam, and the event and error are packed in lParam,
 * unpacked by WSAGetSelectEvent and WSAGetSelectError. SocketRecorder turns those messages into an
 * ordered log for each descriptor. The tests drive real loopback TCP connections through
 * MessageLoop and check event order, one-shot re-enabling, error codes, replaced and stopped
 * registrations, and the thread that runs the handler. Fd closes registered sockets through
 * CloseSocket.
 */
#include "platform/SocketSelect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/UniqueFd.h"
#include "tests/platform/WindowThread.h"

namespace tavrin::platform {
namespace {

using testing::kGuardMs;

// An id of its own, so recorders can ignore every other message.
constexpr std::uint32_t kSocketMsg = kWmUser + 101;

// Owns a socket that may be registered for notifications: CloseSocket
// stops them before it closes (a plain UniqueFd would close a number the
// notifications still watch, which a new socket may take).
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // Negative means nothing to close, so a failed BoundSocket or StartConnect (-1) gives an empty
    // Fd.
    ~Fd() {
        if (fd_ >= 0) CloseSocket(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Address and port are put in network byte order. Port 0 lets bind pick any free port.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP socket bound to a free loopback port; listening when asked.
int BoundSocket(bool listening, std::uint16_t& port) {
    // UniqueFd closes the socket on each early return, and release hands it to the caller only on
    // success. The port chosen by bind is read back through getsockname.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = Loopback(0);
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    // A backlog of 8 is more than the two pending connections any test here makes.
    if (listening && ::listen(fd.get(), 8) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd.release();
}

// Registers a new socket with the window, then starts its connect, as the
// download engine does.
int StartConnect(WindowHandle window, std::uint16_t port, std::uint16_t events) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Registering before connect means the connect's outcome is reported through the window. The
    // socket is nonblocking by then, as RegistrationErrors checks, so EINPROGRESS counts as a
    // started connect.
    if (!fd || AsyncSelect(window, fd.get(), kSocketMsg, events) != 0) return -1;
    const int registered = fd.release();  // closed through CloseSocket from here on
    const sockaddr_in a = Loopback(port);
    if (::connect(registered, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        // Already registered, so it must go through CloseSocket rather than a plain close.
        CloseSocket(registered);
        return -1;
    }
    return registered;
}

// One notification: the descriptor, its event bit and the error reported with it.
struct Event {
    int fd;
    std::uint16_t event;
    int error;
};

// A window that records every socket notification, after letting a hook
// act on it (read, accept).
class SocketRecorder {
public:
    using Hook = std::function<void(int fd, std::uint16_t event)>;
    // window_ is declared last, so it is built after, and destroyed before, the members its
    // handler touches.
    explicit SocketRecorder(Hook hook = {})
        : hook_(std::move(hook)), window_([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
              if (msg != kSocketMsg) return std::intptr_t{0};
              const int fd = static_cast<int>(w);
              // The hook runs before the event is logged and outside the lock. By the time a count
              // rises, the hook's accept or recv has already happened.
              if (hook_) hook_(fd, WSAGetSelectEvent(l));
              std::lock_guard lock(mutex_);
              events_.push_back(Event{fd, WSAGetSelectEvent(l), WSAGetSelectError(l)});
              threads_.push_back(std::this_thread::get_id());
              return std::intptr_t{0};
          }) {}

    WindowHandle Handle() const { return window_.Handle(); }
    // Returns a copy of the descriptor's events, taken under the lock in arrival order.
    std::vector<Event> For(int fd) {
        std::lock_guard lock(mutex_);
        std::vector<Event> out;
        for (const auto& e : events_) {
            if (e.fd == fd) out.push_back(e);
        }
        return out;
    }
    std::size_t Count(int fd, std::uint16_t event) {
        std::size_t n = 0;
        for (const auto& e : For(fd)) n += e.event == event ? 1 : 0;
        return n;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    void Destroy() { window_.Destroy(); }

private:
    Hook hook_;
    std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::thread::id> threads_;
    MessageWindow window_;
};

TEST(SocketSelectTest, AcceptConnectAndWriteAreReported) {
    std::vector<UniqueFd> accepted;
    SocketRecorder rec([&](int fd, std::uint16_t event) {
        // Accepting inside the FD_ACCEPT handler lets the listener report the next waiting
        // connection.
        if (event == FD_ACCEPT) accepted.emplace_back(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    });
    std::uint16_t port = 0;
    Fd listener(BoundSocket(true, port));
    ASSERT_GE(listener.get(), 0);
    ASSERT_EQ(AsyncSelect(rec.Handle(), listener.get(), kSocketMsg, FD_ACCEPT), 0);

    // first asks for four events and second only for connect, so their logs differ.
    Fd first(StartConnect(rec.Handle(), port, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE));
    Fd second(StartConnect(rec.Handle(), port, FD_CONNECT));
    ASSERT_GE(first.get(), 0);
    ASSERT_GE(second.get(), 0);
    ASSERT_TRUE(MessageLoop::RunUntil(
        [&] {
            return rec.Count(first.get(), FD_WRITE) == 1 && rec.Count(second.get(), FD_CONNECT) == 1 &&
                   accepted.size() == 2;
        },
        kGuardMs));

    // Connect first, then the socket is writable.
    const auto events = rec.For(first.get());
    // Exactly two events. No FD_READ or FD_CLOSE arrives, because the accepted peer sends nothing
    // and stays open.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, FD_CONNECT);
    EXPECT_EQ(events[0].error, 0);
    EXPECT_EQ(events[1].event, FD_WRITE);
    // Each waiting connection got its own FD_ACCEPT (re-enabled after the accept).
    for (const UniqueFd& fd : accepted) EXPECT_TRUE(fd);
    // Two waiting connections, two FD_ACCEPT notifications.
    EXPECT_EQ(rec.Count(listener.get(), FD_ACCEPT), 2u);

    // FD_WRITE comes again only when re-enabled.
    ASSERT_EQ(ReenableSelect(first.get(), FD_WRITE), 0);
    EXPECT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(first.get(), FD_WRITE) == 2; }, kGuardMs));
}

TEST(SocketSelectTest, RefusedConnectIsReportedOnceWithItsError) {
    SocketRecorder rec;
    std::uint16_t port = 0;
    Fd closedPort(BoundSocket(false, port));  // bound, not listening: refuses
    ASSERT_GE(closedPort.get(), 0);
    Fd client(StartConnect(rec.Handle(), port, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE));
    ASSERT_GE(client.get(), 0);
    // After the first event, this waits 50 ms and pumps again, so any later event would be logged.
    // Only one FD_CONNECT carrying ECONNREFUSED may remain.
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return !rec.For(client.get()).empty(); }, kGuardMs));
    MessageLoop::Wait(50);
    MessageLoop::ProcessMessages();
    const auto events = rec.For(client.get());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, FD_CONNECT);
    EXPECT_EQ(events[0].error, ECONNREFUSED);
}

// The peer writes and closes at once. Each FD_READ handler reads one block;
// FD_CLOSE must come after all data, whatever the block size.
TEST(SocketSelectTest, CloseComesAfterAllDataHasBeenRead) {
    const std::string payload = "hello world";
    // A block of 1 needs one FD_READ per byte, 11 for "hello world". A block of 4096 may take it
    // all at once.
    for (const std::size_t block : {std::size_t{1}, std::size_t{4096}}) {
        SCOPED_TRACE(block);
        std::string received;
        SocketRecorder rec([&](int fd, std::uint16_t event) {
            if (event != FD_READ) return;
            char buffer[4096];
            // Reads at most block bytes. The 4096-byte buffer covers both sizes.
            const ssize_t n = ::recv(fd, buffer, block, 0);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        });
        std::uint16_t port = 0;
        Fd listener(BoundSocket(true, port));
        Fd client(StartConnect(rec.Handle(), port, FD_CONNECT | FD_READ | FD_CLOSE));
        ASSERT_GE(client.get(), 0);
        UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(server);
        ASSERT_EQ(::send(server.get(), payload.data(), payload.size(), 0), static_cast<ssize_t>(payload.size()));
        server.reset();  // the peer's close right behind its data is what the test is about

        ASSERT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(client.get(), FD_CLOSE) == 1; }, kGuardMs));
        EXPECT_EQ(received, payload);
        const auto events = rec.For(client.get());
        // At least a connect, one read and the close.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().event, FD_CONNECT);
        EXPECT_EQ(events.back().event, FD_CLOSE);
        EXPECT_EQ(events.back().error, 0);
        if (block == 1) {
            EXPECT_EQ(rec.Count(client.get(), FD_READ), payload.size());
        }
        // Nothing follows the close.
        MessageLoop::Wait(50);
        EXPECT_EQ(rec.For(client.get()).size(), events.size());
    }
}

TEST(SocketSelectTest, ResetIsReportedAsCloseWithItsError) {
    SocketRecorder rec;
    std::uint16_t port = 0;
    Fd listener(BoundSocket(true, port));
    Fd client(StartConnect(rec.Handle(), port, FD_CONNECT | FD_READ | FD_CLOSE));
    ASSERT_GE(client.get(), 0);
    UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server);
    // Waits for the connect first, so the reset is the next thing reported.
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(client.get(), FD_CONNECT) == 1; }, kGuardMs));
    // Linger on with zero seconds: closing then resets the connection instead of shutting it down
    // in order.
    const linger abort{1, 0};
    ::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    server.reset();  // closed with a zero linger time: the reset under test
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(client.get(), FD_CLOSE) == 1; }, kGuardMs));
    EXPECT_EQ(rec.For(client.get()).back().error, ECONNRESET);
}

TEST(SocketSelectTest, StoppedRegistrationIsSilentAndANewOneReportsWaitingData) {
    SocketRecorder rec;
    std::uint16_t port = 0;
    Fd listener(BoundSocket(true, port));
    Fd client(StartConnect(rec.Handle(), port, FD_CONNECT | FD_READ));
    ASSERT_GE(client.get(), 0);
    const UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server);
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(client.get(), FD_CONNECT) == 1; }, kGuardMs));

    // Message and mask 0 stop notifications. The byte sent next must stay unreported through a 100
    // ms wait.
    ASSERT_EQ(AsyncSelect(rec.Handle(), client.get(), 0, 0), 0);
    ASSERT_EQ(::send(server.get(), "x", 1, 0), 1);
    MessageLoop::Wait(100);
    EXPECT_EQ(rec.Count(client.get(), FD_READ), 0u);

    // A fresh registration reports the byte already waiting.
    ASSERT_EQ(AsyncSelect(rec.Handle(), client.get(), kSocketMsg, FD_READ), 0);
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(client.get(), FD_READ) == 1; }, kGuardMs));

    // Replacing a registration keeps the connect as reported.
    ASSERT_EQ(AsyncSelect(rec.Handle(), client.get(), kSocketMsg, FD_CONNECT | FD_READ), 0);
    // Nothing reads the byte, so the replaced registration reports it again while FD_CONNECT is
    // not repeated.
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return rec.Count(client.get(), FD_READ) == 2; }, kGuardMs));
    EXPECT_EQ(rec.Count(client.get(), FD_CONNECT), 1u);

    // Destroying the window ends its registrations.
    rec.Destroy();
    // The window's destruction ended the registration, so re-enabling finds nothing and returns
    // EBADF.
    EXPECT_EQ(ReenableSelect(client.get(), FD_READ), EBADF);
}

TEST(SocketSelectTest, RegistrationErrors) {
    SocketRecorder rec;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    WindowHandle dead = 0;
    {
        MessageWindow gone([](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
        dead = gone.Handle();
    }
    struct Case {
        const char* name;
        WindowHandle window;
        int fd;
        std::uint16_t events;
        int expected;
    };
    // Expected codes: a bad descriptor gives EBADF, a pipe gives ENOTSOCK, and a dead window or an
    // event bit outside the accepted set gives EINVAL. 100000 is expected not to be an open
    // descriptor.
    const Case cases[] = {
        {"negative descriptor", rec.Handle(), -1, FD_READ, EBADF},
        {"closed descriptor", rec.Handle(), 100000, FD_READ, EBADF},
        {"not a socket", rec.Handle(), readEnd.get(), FD_READ, ENOTSOCK},
        {"dead window", dead, sock.get(), FD_READ, EINVAL},
        {"unknown event bit", rec.Handle(), sock.get(), 0x04, EINVAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsyncSelect(c.window, c.fd, kSocketMsg, c.events), c.expected) << c.name;
    }
    // A socket never registered cannot be re-enabled.
    EXPECT_EQ(ReenableSelect(sock.get(), FD_WRITE), EBADF);  // not registered

    ASSERT_EQ(AsyncSelect(rec.Handle(), sock.get(), kSocketMsg, FD_CONNECT), 0);
    // A successful registration leaves the socket nonblocking.
    EXPECT_TRUE(::fcntl(sock.get(), F_GETFL) & O_NONBLOCK);
}

TEST(SocketSelectTest, NotificationsRunOnTheThreadThatOwnsTheWindow) {
    // Registered from this thread onto a window of another thread, which is
    // asleep in its loop when the registration is made.
    std::mutex mutex;
    std::vector<std::thread::id> ranOn;
    testing::WindowThread owner([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == kSocketMsg) {
            std::lock_guard lock(mutex);
            ranOn.push_back(std::this_thread::get_id());
        }
        return std::intptr_t{0};
    });
    std::uint16_t port = 0;
    Fd listener(BoundSocket(true, port));
    // This thread never pumps. The connect notification must be handled by owner's loop, which was
    // asleep when StartConnect registered.
    Fd client(StartConnect(owner.Handle(), port, FD_CONNECT));
    ASSERT_GE(client.get(), 0);
    ASSERT_TRUE(testing::Eventually([&] {
        std::lock_guard lock(mutex);
        return !ranOn.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ranOn.front(), owner.Id());
}

TEST(SocketSelectTest, WaitForFdKeepsMessagesFlowing) {
    // The descriptor becomes ready only after a message to the waiting
    // thread has been handled.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd ours(pair[0]);
    Fd theirs(pair[1]);
    std::atomic<bool> handled{false};
    MessageWindow window([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        handled = true;
        return std::intptr_t{0};
    });
    // helper posts a message, waits until the handler has run, and only then writes one byte.
    // WaitForFd must therefore dispatch messages while waiting, or the byte never comes.
    std::thread helper([&] {
        PostMessage(window.Handle(), kWmUser);
        if (testing::Eventually([&] { return handled.load(); })) {
            [[maybe_unused]] auto n = ::write(theirs.get(), "!", 1);
        }
    });
    EXPECT_EQ(MessageLoop::WaitForFd(ours.get(), POLLIN, kGuardMs), MessageLoop::FdWait::Ready);
    helper.join();
    EXPECT_TRUE(handled);
    // With a zero timeout, a socket that is already readable and writable reports Ready at once.
    EXPECT_EQ(MessageLoop::WaitForFd(ours.get(), POLLOUT | POLLIN, 0), MessageLoop::FdWait::Ready);
}

}  // namespace
}  // namespace tavrin::platform
