#include "platform/Locks.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::platform {
namespace {

bool FreeForAnotherThread(ReentrantLock& lock) {
    return std::async(std::launch::async, [&lock] {
               if (!lock.try_lock()) return false;
               lock.unlock();
               return true;
           }).get();
}

TEST(LocksTest, LocksAreReentrantAndExclusive) {
    AppLocks locks;
    {
        std::lock_guard outer(locks.worker);
        std::unique_lock again(locks.worker);
        std::scoped_lock inner(locks.worker, locks.view);  // worker again, then view
        EXPECT_TRUE(locks.worker.HeldByCurrentThread());
        EXPECT_TRUE(locks.view.HeldByCurrentThread());
        EXPECT_FALSE(FreeForAnotherThread(locks.worker));
        EXPECT_FALSE(FreeForAnotherThread(locks.view));
        EXPECT_TRUE(FreeForAnotherThread(locks.tab));
        again.unlock();
        EXPECT_TRUE(locks.worker.HeldByCurrentThread());  // two levels still held
    }
    EXPECT_FALSE(locks.worker.HeldByCurrentThread());
    EXPECT_FALSE(locks.view.HeldByCurrentThread());
    EXPECT_TRUE(FreeForAnotherThread(locks.worker));
    EXPECT_TRUE(FreeForAnotherThread(locks.view));
}

// Sequences of lock requests by one thread; `failsAt` is the request that
// must be refused as a lock-order violation (-1: none).
TEST(LocksTest, WorkerLockAfterViewLockIsRefused) {
    struct Case {
        const char* name;
        std::vector<char> order;  // w = worker, v = view, t = tab
        int failsAt;
    };
    const Case cases[] = {
        {"worker then view", {'w', 'v'}, -1},
        {"view then worker", {'v', 'w'}, 1},
        {"worker, view, worker again", {'w', 'v', 'w'}, -1},
        {"view, tab, worker", {'v', 't', 'w'}, 2},
        {"view twice", {'v', 'v'}, -1},
        {"tab, worker, view", {'t', 'w', 'v'}, -1},
    };
    // Each case has its own locks, kept until the end, so that no two cases
    // share lock addresses (a race detector would merge their orders).
    std::vector<std::unique_ptr<AppLocks>> perCase;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppLocks& locks = *perCase.emplace_back(std::make_unique<AppLocks>());
        const auto pick = [&](char which) -> ReentrantLock& {
            return which == 'w' ? locks.worker : which == 'v' ? locks.view : locks.tab;
        };
        std::vector<std::unique_lock<ReentrantLock>> held;
        int failedAt = -1;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            try {
                held.emplace_back(pick(c.order[i]));
            } catch (const std::logic_error& e) {
                failedAt = static_cast<int>(i);
                EXPECT_NE(std::string(e.what()).find("worker lock"), std::string::npos);
                break;
            }
        }
        EXPECT_EQ(failedAt, c.failsAt);
        if (failedAt >= 0) {
            // The refused lock was not taken.
            EXPECT_FALSE(locks.worker.HeldByCurrentThread());
            EXPECT_TRUE(FreeForAnotherThread(locks.worker));
        }
        held.clear();
        EXPECT_TRUE(FreeForAnotherThread(locks.view));
    }
}

}  // namespace
}  // namespace tavrin::platform
