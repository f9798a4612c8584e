#include "platform/MessageLoop.h"

#include <poll.h>

#include <climits>
#include <optional>

#include "platform/ThreadMailbox.h"

namespace tavrin::platform {

using detail::Clock;
using detail::CurrentMailbox;
using detail::ThreadMailbox;

namespace {

std::optional<Clock::time_point> DeadlineAfter(int timeoutMs) {
    if (timeoutMs < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Milliseconds left (rounded up, so a wait never ends just short of its
// deadline); -1 without a deadline.
int RemainingMs(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto now = Clock::now();
    if (now >= *deadline) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Handles the sent messages and the posted messages queued at this moment.
// Sent messages go first and are looked at again between posted ones.
bool DispatchRound(ThreadMailbox& mailbox) {
    bool any = mailbox.ServeSends();
    const std::size_t queued = mailbox.PostedCount();
    for (std::size_t i = 0; i < queued && mailbox.DispatchOne(); ++i) {
        any = true;
        mailbox.ServeSends();
    }
    return any;
}

// Whatever a wait leaves queued must still wake the next wait (or the
// outside event loop), also when a handler throws.
struct SignalLeftovers {
    ThreadMailbox& mailbox;
    ~SignalLeftovers() { mailbox.SignalIfPending(); }
};

}  // namespace

ThreadWaker::ThreadWaker(std::shared_ptr<detail::ThreadMailbox> mailbox) : mailbox_(std::move(mailbox)) {}

void ThreadWaker::Wake() const {
    if (mailbox_) mailbox_->Wake();
}

bool MessageLoop::Wait(int timeoutMs) {
    const auto mailbox = CurrentMailbox();
    SignalLeftovers leftovers{*mailbox};
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        const bool woken = mailbox->Collect(mailbox->HasQueued() ? 0 : RemainingMs(deadline));
        const bool handled = DispatchRound(*mailbox);
        if (handled || woken) return true;
        if (RemainingMs(deadline) == 0) return false;
    }
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        if (done()) return true;
        const int remaining = RemainingMs(deadline);
        if (remaining == 0) return false;
        Wait(remaining);
    }
}

void MessageLoop::ProcessMessages() {
    const auto mailbox = detail::CurrentMailboxIfAny();
    if (!mailbox) return;  // a thread without a mailbox has nothing pending
    SignalLeftovers leftovers{*mailbox};
    mailbox->Collect(0);
    DispatchRound(*mailbox);
}

void MessageLoop::DispatchPending() { ProcessMessages(); }

bool MessageLoop::WaitForMessage(WindowHandle window, std::uint32_t msg, int timeoutMs, Message& out) {
    const auto mailbox = CurrentMailbox();
    if (detail::WindowTable::Instance().OwnerOf(window) != mailbox) return false;
    SignalLeftovers leftovers{*mailbox};
    const auto deadline = DeadlineAfter(timeoutMs);
    bool looked = false;
    for (;;) {
        mailbox->ServeSends();
        if (auto taken = mailbox->TakeMatching(window, msg)) {
            out = *taken;
            return true;
        }
        if (!IsWindow(window)) return false;
        const int remaining = RemainingMs(deadline);
        if (remaining == 0 && looked) return false;
        // Timers and sockets keep turning into queued messages, which is
        // what lets a socket notification or a timer tick be waited for.
        mailbox->Collect(remaining);
        looked = true;
    }
}

MessageLoop::FdWait MessageLoop::WaitForFd(int fd, short pollEvents, int timeoutMs) {
    const auto mailbox = CurrentMailbox();
    SignalLeftovers leftovers{*mailbox};
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        pollfd fds[2] = {{fd, pollEvents, 0}, {mailbox->PollFd(), POLLIN, 0}};
        const int wait = mailbox->HasQueued() ? 0 : RemainingMs(deadline);
        if (::poll(fds, 2, wait) > 0 && (fds[0].revents & (pollEvents | POLLERR | POLLHUP | POLLNVAL))) {
            return FdWait::Ready;
        }
        mailbox->Collect(0);
        DispatchRound(*mailbox);
        if (RemainingMs(deadline) == 0) return FdWait::TimedOut;
    }
}

MessageLoop::FdWait MessageLoop::WaitForFdOnce(int fd, short pollEvents, int timeoutMs) {
    const auto mailbox = CurrentMailbox();
    SignalLeftovers leftovers{*mailbox};
    pollfd fds[2] = {{fd, pollEvents, 0}, {mailbox->PollFd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, mailbox->HasQueued() ? 0 : timeoutMs);
    if (ready > 0 && (fds[0].revents & (pollEvents | POLLERR | POLLHUP | POLLNVAL))) return FdWait::Ready;
    mailbox->Collect(0);
    const bool handled = DispatchRound(*mailbox);
    return handled || ready > 0 ? FdWait::Handled : FdWait::TimedOut;
}

int MessageLoop::WakeupFd() { return CurrentMailbox()->PollFd(); }

ThreadWaker MessageLoop::CurrentThreadWaker() { return ThreadWaker(CurrentMailbox()); }

}  // namespace tavrin::platform
