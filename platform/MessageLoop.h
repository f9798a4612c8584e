#pragma once
// The calling thread's message loop: how a thread receives the messages,
// timer ticks and socket notifications of the windows it owns.
//
// Windows programs pump their queue with GetMessage/PeekMessage loops,
// "process pending messages" calls and waits that keep messages flowing.
// Here every thread has one mailbox, and all of this happens in one poll:
// a wait sleeps until a message is posted or sent to one of the thread's
// windows, a timer of one of them is due or a watched socket is ready, then
// handles what is ready. Sent messages are handled before posted ones.
//
// Another event loop (the Qt GUI thread) drives the same mailbox by watching
// WakeupFd() and calling DispatchPending() when it becomes readable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/MessageWindow.h"

namespace tavrin::platform {

namespace detail {
class ThreadMailbox;
}

// Wakes a thread that waits in its message loop, so that it re-checks the
// condition it waits for (RunUntil). Cheap to copy; waking a thread that has
// ended does nothing.
class ThreadWaker {
public:
    ThreadWaker() = default;
    void Wake() const;

private:
    friend class MessageLoop;
    explicit ThreadWaker(std::shared_ptr<detail::ThreadMailbox> mailbox);
    std::shared_ptr<detail::ThreadMailbox> mailbox_;
};

class MessageLoop {
public:
    static constexpr int kInfinite = -1;

    enum class FdWait { Ready, TimedOut, Handled };

    // Sleeps until something for this thread is ready, handles it and
    // returns true; false when timeoutMs passed with nothing handled.
    static bool Wait(int timeoutMs);

    // Handles this thread's messages until done() is true (true) or
    // timeoutMs has passed (false). done() is checked before the first wait
    // and after each batch of messages; a thread that changes what it reads
    // wakes the waiter with a ThreadWaker or a message.
    static bool RunUntil(const std::function<bool()>& done, int timeoutMs);

    // Handles every message that is pending for this thread's windows now
    // (sent messages, posted messages, due timers, ready sockets) and
    // returns without waiting. Messages posted while it runs are left for
    // the next call, so a handler that calls it cannot recurse without end.
    static void ProcessMessages();

    // Waits up to timeoutMs for one message id on one window of this thread
    // and takes only that: other messages stay queued, in order, for later.
    // Messages sent to the thread are handled meanwhile. False on time-out,
    // or when the window is not this thread's or is destroyed meanwhile.
    static bool WaitForMessage(WindowHandle window, std::uint32_t msg, int timeoutMs, Message& out);

    // Waits until `fd` reports one of `pollEvents`, handling this thread's
    // messages meanwhile; for waits on a socket or device that is not
    // watched through AsyncSelect.
    static FdWait WaitForFd(int fd, short pollEvents, int timeoutMs);
    // One step of such a wait: Ready when `fd` reports one of `pollEvents`,
    // Handled when this thread's messages were handled instead (which may
    // have changed what the caller waits for), TimedOut when timeoutMs
    // (kInfinite: no limit) passed with neither. For a caller that drives
    // another event source (a D-Bus connection) in its own loop.
    static FdWait WaitForFdOnce(int fd, short pollEvents, int timeoutMs);

    // For another event loop: a descriptor that is readable whenever this
    // thread has something to handle; call DispatchPending() then.
    static int WakeupFd();
    // Same as ProcessMessages.
    static void DispatchPending();

    // A waker for the calling thread.
    static ThreadWaker CurrentThreadWaker();
};

}  // namespace tavrin::platform
