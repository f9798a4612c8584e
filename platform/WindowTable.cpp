/*
 * Keeps the process-wide map from window handle to owner mailbox and handler, and a map from
 * descriptor to the mailbox watching it, both under one mutex. Posts, sends, timers and socket
 * watches find the owner under that lock and pass the work on, so a window that Destroy has erased
 * refuses them. Call runs the handler outside the lock and counts it in activeCalls. When Destroy
 * runs on a thread other than the owner, it waits until that count is zero, serving sends
 * meanwhile, so no counted handler call is still running when it returns.
 */
#include "platform/ThreadMailbox.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace tavrin::platform::detail {

// Held by the map and by each Call under way, so a running handler can still record its end after
// Destroy has erased the window.
struct WindowTable::Entry {
    std::shared_ptr<ThreadMailbox> owner;
    std::shared_ptr<const MessageHandler> handler;
    int activeCalls = 0;  // handler calls under way (all on the owner thread)
    bool destroyed = false;
    std::vector<std::shared_ptr<ThreadMailbox>> waiters;  // threads destroying it
};

WindowTable& WindowTable::Instance() {
    // Never destroyed: worker threads may still post while the process exits.
    static WindowTable* const table = new WindowTable();
    return *table;
}

// The entry is built before the lock is taken so the locked part stays short. Handles come from
// next_ under the lock, so two windows added at once get different handles.
WindowHandle WindowTable::Add(std::shared_ptr<ThreadMailbox> owner, MessageHandler handler) {
    auto entry = std::make_shared<Entry>();
    entry->owner = std::move(owner);
    entry->handler = std::make_shared<const MessageHandler>(std::move(handler));
    std::lock_guard lock(mutex_);
    const WindowHandle handle = next_++;
    windows_.emplace(handle, std::move(entry));
    return handle;
}

std::shared_ptr<ThreadMailbox> WindowTable::OwnerOf(WindowHandle window) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second->owner;
}

// The owner's Post runs while the table lock is held, so it cannot interleave with Destroy's erase
// and purge of the same window.
bool WindowTable::Post(const Message& message) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(message.window);
    return it != windows_.end() && it->second->owner->Post(message);
}

bool WindowTable::QueueSend(const std::shared_ptr<SendRecord>& record) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(record->message.window);
    return it != windows_.end() && it->second->owner->QueueSend(record);
}

// The action runs while the table lock is held.
bool WindowTable::WithOwner(WindowHandle window, const std::function<bool(ThreadMailbox&)>& action) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(window);
    return it != windows_.end() && action(*it->second->owner);
}

void WindowTable::Destroy(WindowHandle window) {
    std::shared_ptr<Entry> entry;
    std::vector<std::shared_ptr<SendRecord>> sends;
    {
        std::lock_guard lock(mutex_);
        const auto it = windows_.find(window);
        if (it == windows_.end()) return;
        entry = it->second;
        windows_.erase(it);
        entry->destroyed = true;
        std::vector<int> fds;
        // The purge hands back the window's pending sends and its watched descriptors.
        entry->owner->PurgeWindow(window, sends, fds);
        for (int fd : fds) {
            const auto w = watchers_.find(fd);
            // A descriptor's entry is dropped only if it still points to this owner; another
            // mailbox may have taken the descriptor over.
            if (w != watchers_.end() && w->second.lock() == entry->owner) watchers_.erase(w);
        }
    }
    // This runs after the lock is released and completes each collected send with false and 0.
    for (const auto& record : sends) CompleteSend(*record, false, 0);
    // The owner thread can be destroying from inside its own handler, and its Call cannot end
    // while it waits, so it must not wait.
    if (!entry->owner->IsCurrentThread()) WaitForCalls(entry);
}

void WindowTable::WaitForCalls(const std::shared_ptr<Entry>& entry) {
    std::shared_ptr<ThreadMailbox> self;
    try {
        self = CurrentMailbox();
    } catch (...) {
        // Out of descriptors: fall back to looking every millisecond below.
    }
    {
        std::lock_guard lock(mutex_);
        // The check and the registration happen in one locked step. A Leave that brings the count
        // to zero after this point sees the waiter and wakes it.
        if (entry->activeCalls == 0) return;
        if (self) entry->waiters.push_back(self);
    }
    const auto idle = [&] {
        std::lock_guard lock(mutex_);
        return entry->activeCalls == 0;
    };
    if (self) {
        // The handler may be sending to this thread; keep answering.
        self->WaitServingSends(idle, -1);
    } else {
        while (!idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Unlike Destroy, this neither purges queues nor waits for calls. Watcher entries whose mailbox
// has expired are swept out as well.
void WindowTable::DestroyAllOf(const ThreadMailbox* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [owner](const auto& item) {
        if (item.second->owner.get() != owner) return false;
        item.second->destroyed = true;
        return true;
    });
    std::erase_if(watchers_, [owner](const auto& item) {
        const auto watcher = item.second.lock();
        return !watcher || watcher.get() == owner;
    });
}

// An unknown window gives a default CallResult. The handler is copied as a shared_ptr, so the
// handler object is kept alive until the call returns even after Destroy.
WindowTable::CallResult WindowTable::Call(const Message& message) {
    std::shared_ptr<Entry> entry;
    std::shared_ptr<const MessageHandler> handler;
    {
        std::lock_guard lock(mutex_);
        const auto it = windows_.find(message.window);
        if (it == windows_.end()) return {};
        entry = it->second;
        handler = entry->handler;
        ++entry->activeCalls;
    }
    // Leave decrements the count even when the handler throws. With nested calls (count 2), the
    // waiters are woken only when the count drops back to 0, and that happens outside the lock.
    struct Leave {
        WindowTable& table;
        Entry& entry;
        ~Leave() {
            std::vector<std::shared_ptr<ThreadMailbox>> waiters;
            {
                std::lock_guard lock(table.mutex_);
                if (--entry.activeCalls == 0) waiters.swap(entry.waiters);
            }
            for (const auto& waiter : waiters) waiter->Wake();
        }
    } leave{*this, *entry};
    CallResult outcome;
    outcome.result = (*handler)(message.msg, message.wParam, message.lParam);
    outcome.delivered = true;
    return outcome;
}

std::shared_ptr<ThreadMailbox> WindowTable::WatcherOf(int fd) {
    std::lock_guard lock(mutex_);
    const auto it = watchers_.find(fd);
    return it == watchers_.end() ? nullptr : it->second.lock();
}

// An existing watch on the descriptor is taken from its previous mailbox, and its SocketWatch
// state is given to the new owner's Watch. If the new owner refuses, EINVAL is returned and the
// old entry is already gone.
int WindowTable::Select(WindowHandle window, int fd, std::uint32_t msg, std::uint16_t events) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(window);
    if (it == windows_.end()) return EINVAL;
    const auto owner = it->second->owner;
    std::optional<SocketWatch> previous;
    const auto w = watchers_.find(fd);
    if (w != watchers_.end()) {
        if (const auto watcher = w->second.lock()) previous = watcher->Unwatch(fd);
        watchers_.erase(w);
    }
    if (!owner->Watch(fd, window, msg, events, previous)) return EINVAL;
    watchers_[fd] = owner;
    return 0;
}

bool WindowTable::Unselect(int fd) {
    std::lock_guard lock(mutex_);
    const auto it = watchers_.find(fd);
    if (it == watchers_.end()) return false;
    const auto watcher = it->second.lock();
    watchers_.erase(it);
    // This is false when the watching mailbox has expired or did not hold the watch.
    return watcher && watcher->Unwatch(fd).has_value();
}

}  // namespace tavrin::platform::detail
