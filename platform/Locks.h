#pragma once
// The program's three process-wide re-entrant locks (the Windows design
// used critical sections, which the owning thread may enter again):
// - the worker lock, held by worker threads around every change they make
//   to the file lists together with the view update that follows;
// - the view lock, held by every list-view rebuild and row update;
// - the tab lock, held while a browser tab is being created.
// The order is always worker lock first, view lock second. A thread that
// holds the view lock and then asks for the worker lock (without holding it
// already) could deadlock against a worker doing the opposite, so that is
// refused at once with std::logic_error instead of deadlocking some day.
//
// The locks are made once at start-up and handed to their users; each is a
// standard Lockable, so std::lock_guard, std::unique_lock and
// std::scoped_lock work with it.
#include <atomic>
#include <mutex>
#include <thread>

namespace tavrin::platform {

class ReentrantLock {
public:
    // `mustNotHold`: a lock that may not be held when this one is first
    // taken by a thread (the lock that comes later in the order).
    explicit ReentrantLock(const char* name, const ReentrantLock* mustNotHold = nullptr);
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;

    // Throws std::logic_error on a lock-order violation (nothing is taken).
    void lock();
    bool try_lock();
    void unlock();

    bool HeldByCurrentThread() const noexcept;
    const char* Name() const noexcept { return name_; }

private:
    void CheckOrder() const;
    void Entered();

    const char* name_;
    const ReentrantLock* mustNotHold_;
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // touched only by the owner
};

struct AppLocks {
    ReentrantLock view{"view lock"};
    ReentrantLock worker{"worker lock", &view};
    ReentrantLock tab{"tab lock"};
};

using LockGuard = std::lock_guard<ReentrantLock>;

}  // namespace tavrin::platform
