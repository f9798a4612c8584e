#pragma once
// Internal to the message layer (MessageWindow, MessageLoop, Timers,
// SocketSelect): the per-thread mailbox and the table of live windows.
//
// A mailbox has three descriptors: an eventfd that other threads write to
// when they post or send, a timerfd set to the next due timer, and an epoll
// set holding both plus the watched sockets. A wait is one epoll_wait, and
// the epoll descriptor is what another event loop watches.
//
// Locking: the window table's mutex may be held while a mailbox's mutex is
// taken, never the other way round. No handler runs under either.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/MessageWindow.h"
#include "platform/UniqueFd.h"

namespace tavrin::platform::detail {

using Clock = std::chrono::steady_clock;

// A thread that stops handling its messages must not make its posters eat
// all memory: as on Windows, posting to a full queue fails.
inline constexpr std::size_t kMaxPostedMessages = 10000;

class ThreadMailbox;

// A message that a thread sent to another thread's window and waits for.
struct SendRecord {
    Message message;
    std::shared_ptr<ThreadMailbox> sender;  // woken when done
    std::intptr_t result = 0;               // written before `done`
    bool delivered = false;                 // written before `done`
    std::atomic<bool> done{false};
};

enum class Origin : std::uint8_t { Posted, Timer, Socket };

struct QueuedMessage {
    Message message;
    Origin origin = Origin::Posted;
    std::uint64_t key = 0;      // timer serial or socket watch id
    std::uint16_t event = 0;    // socket event to re-enable once handled
};

struct TimerEntry {
    WindowHandle window = 0;
    std::uintptr_t id = 0;
    Clock::duration interval{};
    Clock::time_point due{};
    std::uint64_t serial = 0;
    bool pending = false;  // a tick of it is queued
};

// The state of one AsyncSelect registration; the socket rules live in
// SocketSelect.cpp.
struct SocketWatch {
    std::uint64_t id = 0;
    int fd = -1;
    WindowHandle window = 0;
    std::uint32_t msg = 0;
    std::uint16_t events = 0;
    // Notifications that may be posted now (each is switched off while its
    // message waits to be handled).
    bool readArmed = true;
    bool writeArmed = true;
    bool acceptArmed = true;
    // What is known of the socket.
    bool listening = false;
    bool connected = false;
    bool connectReported = false;
    bool finished = false;  // closed, failed or descriptor gone: nothing more to report
    bool parked = false;    // hang-up seen that cannot be reported yet
    bool idle = false;      // not connected and no connect under way (yet)
    // Registration in the epoll set.
    bool inEpoll = false;
    std::uint32_t epollMask = 0;
};

// Socket rules (SocketSelect.cpp).
std::uint32_t WantedEpollMask(const SocketWatch& watch);
void HandleSocketReadiness(SocketWatch& watch, std::uint32_t epollEvents,
                           std::vector<QueuedMessage>& out);

// Ends a send: stores the outcome and wakes the sender.
void CompleteSend(SendRecord& record, bool delivered, std::intptr_t result);

class ThreadMailbox {
public:
    ThreadMailbox();  // throws SystemError
    ~ThreadMailbox();
    ThreadMailbox(const ThreadMailbox&) = delete;
    ThreadMailbox& operator=(const ThreadMailbox&) = delete;

    std::thread::id OwnerThread() const noexcept { return owner_; }
    bool IsCurrentThread() const noexcept { return owner_ == std::this_thread::get_id(); }
    int PollFd() const noexcept { return epollFd_.get(); }

    // --- any thread ---
    bool Post(const Message& message);  // false once the thread has ended
    bool QueueSend(const std::shared_ptr<SendRecord>& record);
    bool CancelSend(const SendRecord* record);  // true when removed before it ran
    void Wake();
    // Drops everything of a destroyed window; returns its pending sends
    // (to be failed) and the descriptors it watched.
    void PurgeWindow(WindowHandle window, std::vector<std::shared_ptr<SendRecord>>& sends,
                     std::vector<int>& fds);
    // The owner thread ends: everything is dropped, pending sends returned.
    std::vector<std::shared_ptr<SendRecord>> Close();

    bool SetTimer(WindowHandle window, std::uintptr_t id, Clock::duration interval);
    bool KillTimer(WindowHandle window, std::uintptr_t id);

    // Registers `fd`, carrying over what an earlier registration had learnt
    // of the socket; returns false once the thread has ended.
    bool Watch(int fd, WindowHandle window, std::uint32_t msg, std::uint16_t events,
               const std::optional<SocketWatch>& previous);
    // Removes the registration of `fd`; returns it when there was one.
    std::optional<SocketWatch> Unwatch(int fd);
    bool Reenable(int fd, std::uint16_t events);

    // --- owner thread only ---
    // Handles every queued sent message; true when there was one.
    bool ServeSends();
    // One epoll_wait of up to timeoutMs (negative: no limit): drains the
    // wake-up, turns due timers and ready sockets into queued messages.
    // True when the wake-up was signalled.
    bool Collect(int timeoutMs);
    std::size_t PostedCount();
    bool HasQueued();
    // Handles the oldest posted message; false when there is none.
    bool DispatchOne();
    std::optional<Message> TakeMatching(WindowHandle window, std::uint32_t msg);
    // Keeps the wake-up signalled while posted messages remain, so a later
    // wait or an outside event loop sees them.
    void SignalIfPending();
    // Waits until done() while handling only sent messages (a thread that
    // blocks on another thread must still answer its sends).
    bool WaitServingSends(const std::function<bool()>& done, int timeoutMs);

private:
    void DrainWakeup();
    void ReadTimer();
    void Consumed(const QueuedMessage& message);
    void RearmLocked(const QueuedMessage& message);
    void RemoveQueuedTickLocked(std::uint64_t serial);
    void ExpireTimersLocked(Clock::time_point now);
    void RecheckIdleLocked(Clock::time_point now);
    void ArmTimerFdLocked();
    void ApplyEpollLocked(SocketWatch& watch);
    void RemoveFromEpollLocked(SocketWatch& watch);
    SocketWatch* FindWatchLocked(int fd);

    const std::thread::id owner_;
    UniqueFd epollFd_;
    UniqueFd wakeFd_;
    UniqueFd timerFd_;

    std::mutex mutex_;
    bool closed_ = false;
    std::deque<QueuedMessage> posted_;
    std::deque<std::shared_ptr<SendRecord>> sent_;
    std::vector<TimerEntry> timers_;
    std::unordered_map<std::uint64_t, SocketWatch> watches_;
    std::uint64_t nextSerial_ = 2;  // 0 and 1 name the eventfd and timerfd in epoll
    bool idleRecheckSet_ = false;
    Clock::time_point idleRecheck_{};
};

// The calling thread's mailbox, made on first use (throws SystemError).
std::shared_ptr<ThreadMailbox> CurrentMailbox();
// The calling thread's mailbox, or null when it has none.
std::shared_ptr<ThreadMailbox> CurrentMailboxIfAny();

// The process-wide table of live windows. Handles are never reused.
class WindowTable {
public:
    static WindowTable& Instance();

    WindowHandle Add(std::shared_ptr<ThreadMailbox> owner, MessageHandler handler);
    void Destroy(WindowHandle window);
    // Every window of a mailbox whose thread is ending.
    void DestroyAllOf(const ThreadMailbox* owner);
    std::shared_ptr<ThreadMailbox> OwnerOf(WindowHandle window);
    // Queue under the table's lock, so nothing is queued for a window after
    // it has been destroyed.
    bool Post(const Message& message);
    bool QueueSend(const std::shared_ptr<SendRecord>& record);
    // Runs `action` on the window's mailbox under the table's lock (false
    // when the window is dead), for changes that must not outlive it.
    bool WithOwner(WindowHandle window, const std::function<bool(ThreadMailbox&)>& action);

    struct CallResult {
        bool delivered = false;
        std::intptr_t result = 0;
    };
    // Runs the handler on the calling thread (the owner's).
    CallResult Call(const Message& message);

    // Which mailbox watches a descriptor.
    std::shared_ptr<ThreadMailbox> WatcherOf(int fd);
    int Select(WindowHandle window, int fd, std::uint32_t msg, std::uint16_t events);
    bool Unselect(int fd);

private:
    struct Entry;
    WindowTable() = default;
    void WaitForCalls(const std::shared_ptr<Entry>& entry);

    std::mutex mutex_;
    std::unordered_map<WindowHandle, std::shared_ptr<Entry>> windows_;
    std::unordered_map<int, std::weak_ptr<ThreadMailbox>> watchers_;
    WindowHandle next_ = 1;
};

}  // namespace tavrin::platform::detail
