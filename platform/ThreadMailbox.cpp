/*
 * Implements the per-thread mailbox. Other threads queue posted and sent messages under the mutex
 * and write the eventfd. The owner thread waits in Collect on one epoll set that holds the
 * eventfd, the timerfd and the watched sockets, and Collect turns due timers and ready sockets
 * into posted messages. ServeSends and DispatchOne then run the handlers through WindowTable
 * outside the lock. A socket's notification flag is armed again only after its message is handled
 * or taken. A thread_local holder creates the mailbox on first use; when the thread ends, the
 * holder destroys the thread's windows and fails every send still queued.
 */
#include "platform/ThreadMailbox.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/SocketSelect.h"
#include "platform/SystemError.h"

namespace tavrin::platform::detail {

namespace {

// Epoll keys of the two mailbox descriptors. A socket watch uses its id as its key, and ids come
// from nextSerial_, which starts at 2, so each key names exactly one source.
constexpr std::uint64_t kWakeKey = 0;
constexpr std::uint64_t kTimerKey = 1;
// An unconnected socket with no connect under way gives no event to wait
// for; it is looked at again this often.
constexpr auto kIdleRecheck = std::chrono::milliseconds(50);

// Rounds up, so a wait never ends early: 0.3 ms left gives 1, not 0. A deadline that has passed
// gives 0, and the result is clamped to INT_MAX for poll.
int RemainingMs(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Its destructor runs at thread exit. Other threads may still hold the mailbox through shared_ptr,
// and Close then makes their Post, QueueSend, SetTimer and Watch calls fail.
struct MailboxHolder {
    std::shared_ptr<ThreadMailbox> mailbox;
    ~MailboxHolder() {
        if (!mailbox) return;
        // The thread ends: its windows die, and whoever still waits for one
        // of its sends gets 0.
        WindowTable::Instance().DestroyAllOf(mailbox.get());
        for (const auto& record : mailbox->Close()) CompleteSend(*record, false, 0);
    }
};

thread_local MailboxHolder tlsMailbox;

}  // namespace

// result and delivered are written before the release store of done, so a sender that reads done
// with acquire sees both. Waking comes after that store, so the woken sender finds done set.
void CompleteSend(SendRecord& record, bool delivered, std::intptr_t result) {
    record.result = delivered ? result : 0;
    record.delivered = delivered;
    record.done.store(true, std::memory_order_release);
    if (record.sender) record.sender->Wake();
}

// The first call on a thread creates the mailbox, and its constructor makes that thread the owner.
// It may throw SystemError.
std::shared_ptr<ThreadMailbox> CurrentMailbox() {
    if (!tlsMailbox.mailbox) tlsMailbox.mailbox = std::make_shared<ThreadMailbox>();
    return tlsMailbox.mailbox;
}

// Never creates a mailbox.
std::shared_ptr<ThreadMailbox> CurrentMailboxIfAny() { return tlsMailbox.mailbox; }

ThreadMailbox::ThreadMailbox() : owner_(std::this_thread::get_id()) {
    epollFd_.reset(::epoll_create1(EPOLL_CLOEXEC));
    wakeFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    timerFd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    // All three descriptors are nonblocking, so DrainWakeup and ReadTimer never block on an empty
    // counter.
    int error = (!epollFd_ || !wakeFd_ || !timerFd_) ? errno : 0;
    if (error == 0) {
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeKey;
        epoll_event timer{};
        timer.events = EPOLLIN;
        timer.data.u64 = kTimerKey;
        // Both are registered for input under their fixed keys, with no other flags.
        if (::epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, wakeFd_.get(), &wake) != 0 ||
            ::epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, timerFd_.get(), &timer) != 0) {
            error = errno;
        }
    }
    if (error != 0) RaiseLastOSError(error);  // the descriptors close with their owners
}

ThreadMailbox::~ThreadMailbox() = default;

// ---------------------------------------------------------------- any thread

void ThreadMailbox::Wake() {
    // Each write adds 1 to the counter. Many wakes before a drain leave one readable state, which
    // a single DrainWakeup read clears.
    const std::uint64_t one = 1;
    // Fails only when the counter is about to overflow, and then the
    // descriptor is readable anyway.
    [[maybe_unused]] auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

bool ThreadMailbox::Post(const Message& message) {
    {
        std::lock_guard lock(mutex_);
        // A closed or full queue refuses the message and wakes nobody. Sends have no such limit.
        if (closed_ || posted_.size() >= kMaxPostedMessages) return false;
        posted_.push_back(QueuedMessage{message, Origin::Posted, 0, 0});
    }
    Wake();
    return true;
}

bool ThreadMailbox::QueueSend(const std::shared_ptr<SendRecord>& record) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        sent_.push_back(record);
    }
    Wake();
    return true;
}

// Matches by pointer identity. False means the record was already taken by ServeSends, PurgeWindow
// or Close, and that path completes it.
bool ThreadMailbox::CancelSend(const SendRecord* record) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(sent_.begin(), sent_.end(),
                                 [record](const auto& queued) { return queued.get() == record; });
    if (it == sent_.end()) return false;
    sent_.erase(it);
    return true;
}

void ThreadMailbox::PurgeWindow(WindowHandle window, std::vector<std::shared_ptr<SendRecord>>& sends,
                                std::vector<int>& fds) {
    {
        std::lock_guard lock(mutex_);
        // This also drops the window's queued timer ticks and socket notifications.
        std::erase_if(posted_, [window](const QueuedMessage& q) { return q.message.window == window; });
        for (auto it = sent_.begin(); it != sent_.end();) {
            if ((*it)->message.window == window) {
                sends.push_back(*it);
                it = sent_.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(timers_, [window](const TimerEntry& t) { return t.window == window; });
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (it->second.window == window) {
                RemoveFromEpollLocked(it->second);
                fds.push_back(it->second.fd);
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
        // After Close the timer is no longer updated.
        if (!closed_) ArmTimerFdLocked();
    }
    // A wait for a message of this window must notice that it is gone.
    Wake();
}

std::vector<std::shared_ptr<SendRecord>> ThreadMailbox::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::vector<std::shared_ptr<SendRecord>> sends(sent_.begin(), sent_.end());
    sent_.clear();
    posted_.clear();
    timers_.clear();
    for (auto& [id, watch] : watches_) RemoveFromEpollLocked(watch);
    watches_.clear();
    return sends;
}

// A (window, id) pair already set is restarted. Otherwise a new entry is added. Either way the
// next tick is due one interval from now.
bool ThreadMailbox::SetTimer(WindowHandle window, std::uintptr_t id, Clock::duration interval) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    const auto due = Clock::now() + interval;
    const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) {
        return t.window == window && t.id == id;
    });
    if (it != timers_.end()) {
        // Restart: the count starts again, and a tick still waiting in the
        // queue belongs to the old period.
        if (it->pending) RemoveQueuedTickLocked(it->serial);
        it->pending = false;
        it->interval = interval;
        it->due = due;
    } else {
        // The serial ties a queued tick to its timer, for clearing pending and for
        // RemoveQueuedTickLocked.
        timers_.push_back(TimerEntry{window, id, interval, due, nextSerial_++, false});
    }
    ArmTimerFdLocked();
    return true;
}

bool ThreadMailbox::KillTimer(WindowHandle window, std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) {
        return t.window == window && t.id == id;
    });
    if (it == timers_.end()) return false;
    if (it->pending) RemoveQueuedTickLocked(it->serial);
    timers_.erase(it);
    if (!closed_) ArmTimerFdLocked();
    return true;
}

bool ThreadMailbox::Watch(int fd, WindowHandle window, std::uint32_t msg, std::uint16_t events,
                          const std::optional<SocketWatch>& previous) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    SocketWatch watch;
    if (previous) {
        // What is known of the socket stays true; the notifications start
        // afresh, as a new registration reports what is already the case.
        watch.listening = previous->listening;
        watch.connected = previous->connected;
        watch.connectReported = previous->connectReported;
    }
    // Each registration gets a fresh id. A notification still queued for an earlier registration
    // therefore finds no watch in RearmLocked, and Collect skips a stale epoll key.
    watch.id = nextSerial_++;
    watch.fd = fd;
    watch.window = window;
    watch.msg = msg;
    watch.events = events;
    auto& stored = watches_.emplace(watch.id, watch).first->second;
    // If epoll_ctl fails, the watch is marked finished, but Watch still returns true.
    ApplyEpollLocked(stored);
    return true;
}

// The copy returned is what a later Watch takes as `previous`. Notifications already queued stay
// in posted_.
std::optional<SocketWatch> ThreadMailbox::Unwatch(int fd) {
    std::lock_guard lock(mutex_);
    SocketWatch* watch = FindWatchLocked(fd);
    if (watch == nullptr) return std::nullopt;
    RemoveFromEpollLocked(*watch);
    SocketWatch copy = *watch;
    watches_.erase(copy.id);
    return copy;
}

bool ThreadMailbox::Reenable(int fd, std::uint16_t events) {
    std::lock_guard lock(mutex_);
    SocketWatch* watch = FindWatchLocked(fd);
    if (watch == nullptr) return false;
    // Only FD_READ, FD_WRITE and FD_ACCEPT set armed flags. FD_WRITE is re-armed nowhere else in
    // this file.
    if (events & FD_READ) watch->readArmed = true;
    if (events & FD_WRITE) watch->writeArmed = true;
    if (events & FD_ACCEPT) watch->acceptArmed = true;
    // A connect has just been started on a socket registered before it:
    // watch it now instead of at the next idle recheck.
    if (events & FD_CONNECT) watch->idle = false;
    watch->parked = false;
    ApplyEpollLocked(*watch);
    return true;
}

// -------------------------------------------------------------- owner thread

bool ThreadMailbox::ServeSends() {
    // One record is taken at a time under the lock, and the handler runs unlocked. Sends that
    // arrive while a handler runs are served by the same loop.
    bool any = false;
    for (;;) {
        std::shared_ptr<SendRecord> record;
        {
            std::lock_guard lock(mutex_);
            if (sent_.empty()) break;
            record = std::move(sent_.front());
            sent_.pop_front();
        }
        any = true;
        // The sender is released even when the handler throws.
        WindowTable::CallResult outcome;
        // If Call throws before outcome is assigned, the default outcome applies: undelivered,
        // result 0.
        struct Finish {
            SendRecord& record;
            WindowTable::CallResult& outcome;
            ~Finish() { CompleteSend(record, outcome.delivered, outcome.result); }
        } finish{*record, outcome};
        outcome = WindowTable::Instance().Call(record->message);
    }
    return any;
}

bool ThreadMailbox::Collect(int timeoutMs) {
    epoll_event ready[32];
    // The wait runs without the lock, so other threads can post while the owner waits. At most 32
    // events are taken per call.
    int count = ::epoll_wait(epollFd_.get(), ready, 32, timeoutMs);
    // No event is returned on failure, so there is nothing to handle.
    if (count < 0) count = 0;  // EINTR: nothing is lost, the caller waits again

    bool woken = false;
    std::lock_guard lock(mutex_);
    std::vector<QueuedMessage> notifications;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t key = ready[i].data.u64;
        if (key == kWakeKey) {
            DrainWakeup();
            woken = true;
        } else if (key == kTimerKey) {
            ReadTimer();
        } else {
            const auto it = watches_.find(key);
            if (it == watches_.end()) continue;  // unregistered meanwhile
            SocketWatch& watch = it->second;
            HandleSocketReadiness(watch, ready[i].events, notifications);
            // Only the first idle watch sets the time, so one shared recheck about 50 ms later
            // serves them all.
            if (watch.idle && !idleRecheckSet_) {
                idleRecheckSet_ = true;
                idleRecheck_ = Clock::now() + kIdleRecheck;
            }
            // The mask is re-applied because HandleSocketReadiness may have changed the watch's
            // flags.
            ApplyEpollLocked(watch);
            for (auto& n : notifications) posted_.push_back(n);
            notifications.clear();
        }
    }
    // Timers are checked on every return, not only when the timerfd fired, because a wake-up or a
    // socket can end the wait past a due time.
    const auto now = Clock::now();
    ExpireTimersLocked(now);
    RecheckIdleLocked(now);
    ArmTimerFdLocked();
    // Only the eventfd makes this true. Queued timer ticks and socket notifications do not.
    return woken;
}

std::size_t ThreadMailbox::PostedCount() {
    std::lock_guard lock(mutex_);
    return posted_.size();
}

bool ThreadMailbox::HasQueued() {
    std::lock_guard lock(mutex_);
    return !posted_.empty() || !sent_.empty();
}

bool ThreadMailbox::DispatchOne() {
    QueuedMessage message;
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return false;
        message = posted_.front();
        posted_.pop_front();
        if (message.origin == Origin::Timer) {
            for (auto& t : timers_) {
                // Clearing pending lets the next expiry queue a new tick.
                if (t.serial == message.key) t.pending = false;
            }
        }
    }
    // A socket notification is re-enabled once its handler is done, even
    // when the handler throws.
    struct AfterHandled {
        ThreadMailbox& mailbox;
        const QueuedMessage& message;
        ~AfterHandled() { mailbox.Consumed(message); }
    } after{*this, message};
    WindowTable::Instance().Call(message.message);
    return true;
}

// Takes the first match in queue order, whatever the message's origin.
std::optional<Message> ThreadMailbox::TakeMatching(WindowHandle window, std::uint32_t msg) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(posted_.begin(), posted_.end(), [&](const QueuedMessage& q) {
        return q.message.window == window && q.message.msg == msg;
    });
    if (it == posted_.end()) return std::nullopt;
    const QueuedMessage taken = *it;
    posted_.erase(it);
    if (taken.origin == Origin::Timer) {
        for (auto& t : timers_) {
            if (t.serial == taken.key) t.pending = false;
        }
    }
    // The taker handles it; the socket is looked at again at the next wait,
    // which comes after the taker has done its reading.
    RearmLocked(taken);
    return taken.message;
}

void ThreadMailbox::SignalIfPending() {
    if (HasQueued()) Wake();
}

bool ThreadMailbox::WaitServingSends(const std::function<bool()>& done, int timeoutMs) {
    const bool limited = timeoutMs >= 0;
    // A negative timeout means no limit, and then the deadline is unused. With 0, done() is
    // checked once after serving sends, RemainingMs gives 0 and the loop ends.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    bool finished = false;
    for (;;) {
        ServeSends();
        if (done()) {
            finished = true;
            break;
        }
        const int wait = limited ? RemainingMs(deadline) : -1;
        if (limited && wait == 0) break;
        // Only the eventfd is polled, so timers and sockets are not collected during this wait,
        // and posted messages only end the poll early.
        pollfd wake{wakeFd_.get(), POLLIN, 0};
        // Draining also consumes the wake-up of a post, which is why SignalIfPending follows the
        // loop.
        if (::poll(&wake, 1, wait) > 0 && (wake.revents & POLLIN)) DrainWakeup();
    }
    // Posted messages that arrived meanwhile are still queued.
    SignalIfPending();
    return finished;
}

// ------------------------------------------------------------------- helpers

void ThreadMailbox::DrainWakeup() {
    std::uint64_t value = 0;
    [[maybe_unused]] auto got = ::read(wakeFd_.get(), &value, sizeof value);
}

void ThreadMailbox::ReadTimer() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] auto got = ::read(timerFd_.get(), &expirations, sizeof expirations);
}

void ThreadMailbox::Consumed(const QueuedMessage& message) {
    if (message.origin != Origin::Socket) return;
    std::lock_guard lock(mutex_);
    RearmLocked(message);
}

void ThreadMailbox::RearmLocked(const QueuedMessage& message) {
    if (message.origin != Origin::Socket) return;
    const auto it = watches_.find(message.key);
    if (it == watches_.end()) return;  // that registration has ended
    SocketWatch& watch = it->second;
    // Only read and accept are re-armed after handling.
    if (message.event == FD_READ) watch.readArmed = true;
    if (message.event == FD_ACCEPT) watch.acceptArmed = true;
    watch.parked = false;
    ApplyEpollLocked(watch);
}

void ThreadMailbox::RemoveQueuedTickLocked(std::uint64_t serial) {
    std::erase_if(posted_, [serial](const QueuedMessage& q) {
        return q.origin == Origin::Timer && q.key == serial;
    });
}

void ThreadMailbox::ExpireTimersLocked(Clock::time_point now) {
    for (auto& t : timers_) {
        if (t.due > now) continue;
        if (!t.pending) {
            // While a tick of this timer is still queued, no second one is added.
            posted_.push_back(QueuedMessage{Message{t.window, kWmTimer, t.id, 0}, Origin::Timer, t.serial, 0});
            t.pending = true;
        }
        // Missed periods are not made up.
        t.due = now + t.interval;
    }
}

void ThreadMailbox::RecheckIdleLocked(Clock::time_point now) {
    if (!idleRecheckSet_ || now < idleRecheck_) return;
    // Every idle watch goes back into the epoll set once. If it is still idle at its next
    // readiness, Collect schedules another recheck.
    idleRecheckSet_ = false;
    for (auto& [id, watch] : watches_) {
        if (!watch.idle) continue;
        watch.idle = false;
        ApplyEpollLocked(watch);
    }
}

void ThreadMailbox::ArmTimerFdLocked() {
    std::optional<Clock::time_point> next;
    for (const auto& t : timers_) {
        if (!next || t.due < *next) next = t.due;
    }
    // The timerfd is set to the earlier of the next timer and the idle recheck. With neither, the
    // zeroed itimerspec disarms it.
    if (idleRecheckSet_ && (!next || idleRecheck_ < *next)) next = idleRecheck_;
    itimerspec expiry{};
    if (next) {
        // steady_clock counts CLOCK_MONOTONIC; a time already past fires at once.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count();
        // An it_value of zero would disarm the timer, so a time at or before the clock's epoch
        // becomes 1 ns, which is already past.
        if (ns <= 0) ns = 1;
        expiry.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        expiry.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::timerfd_settime(timerFd_.get(), TFD_TIMER_ABSTIME, &expiry, nullptr);
}

void ThreadMailbox::ApplyEpollLocked(SocketWatch& watch) {
    const std::uint32_t mask =
        (watch.finished || watch.parked || watch.idle) ? 0 : WantedEpollMask(watch);
    // A hang-up is reported whatever the mask says, so a socket with nothing
    // to wait for leaves the set altogether.
    if (mask == 0) {
        RemoveFromEpollLocked(watch);
        return;
    }
    // An unchanged registration needs no epoll_ctl.
    if (watch.inEpoll && watch.epollMask == mask) return;
    epoll_event ev{};
    ev.events = mask;
    ev.data.u64 = watch.id;
    const int op = watch.inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(epollFd_.get(), op, watch.fd, &ev) == 0) {
        watch.inEpoll = true;
        watch.epollMask = mask;
    } else {
        // The descriptor was closed behind our back: nothing more to report.
        watch.inEpoll = false;
        watch.epollMask = 0;
        watch.finished = true;
    }
}

void ThreadMailbox::RemoveFromEpollLocked(SocketWatch& watch) {
    if (!watch.inEpoll) return;
    ::epoll_ctl(epollFd_.get(), EPOLL_CTL_DEL, watch.fd, nullptr);
    watch.inEpoll = false;
    watch.epollMask = 0;
}

SocketWatch* ThreadMailbox::FindWatchLocked(int fd) {
    // A linear scan that returns the first watch with this fd.
    for (auto& [id, watch] : watches_) {
        if (watch.fd == fd) return &watch;
    }
    return nullptr;
}

}  // namespace tavrin::platform::detail
