#include "platform/SuspendableThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "tests/platform/WindowThread.h"

namespace tavrin::platform {
namespace {

using testing::kGuardMs;

// One round of work per start or resume, like the scan worker.
struct RoundWorker {
    std::atomic<int> rounds{0};
    SuspendableThread thread{[this](SuspendableThread& self) {
        do {
            ++rounds;
        } while (self.Suspend());
    }};
};

TEST(SuspendableThreadTest, EachResumeRunsOneMoreRound) {
    RoundWorker worker;
    ASSERT_TRUE(worker.thread.WaitUntilSuspended(kGuardMs));
    EXPECT_TRUE(worker.thread.IsSuspended());
    EXPECT_EQ(worker.rounds, 1);
    for (int expected = 2; expected <= 4; ++expected) {
        worker.thread.Resume();
        ASSERT_TRUE(worker.thread.WaitUntilSuspended(kGuardMs));
        EXPECT_EQ(worker.rounds, expected);
    }
    EXPECT_THROW(worker.thread.Suspend(), std::logic_error);  // only the thread itself
}

TEST(SuspendableThreadTest, ResumeOfARunningThreadIsNotRemembered) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> rounds{0};
    SuspendableThread thread([&](SuspendableThread& self) {
        released.wait_for(std::chrono::milliseconds(kGuardMs));
        do {
            ++rounds;
        } while (self.Suspend());
    });
    thread.Resume();  // running: does nothing
    EXPECT_FALSE(thread.IsSuspended());
    release.set_value();
    ASSERT_TRUE(thread.WaitUntilSuspended(kGuardMs));
    EXPECT_EQ(rounds, 1);  // a remembered resume would have run a second round
}

TEST(SuspendableThreadTest, DestructionWakesASuspendedThreadAndJoins) {
    std::atomic<int> suspendResult{-1};
    std::atomic<bool> bodyReturned{false};
    auto thread = std::make_unique<SuspendableThread>([&](SuspendableThread& self) {
        suspendResult = self.Suspend() ? 1 : 0;
        bodyReturned = true;
    });
    ASSERT_TRUE(thread->WaitUntilSuspended(kGuardMs));
    auto destroyed = std::async(std::launch::async, [&] { thread.reset(); });
    ASSERT_EQ(destroyed.wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    EXPECT_EQ(suspendResult, 0);  // woken to stop, not resumed
    EXPECT_TRUE(bodyReturned);    // joined: the body had ended
}

TEST(SuspendableThreadTest, StopRequestEndsTheBodyAndSuspendRefuses) {
    std::atomic<bool> suspendResult{true};
    std::promise<void> stopSeen;
    auto thread = std::make_unique<SuspendableThread>([&](SuspendableThread& self) {
        while (!self.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        suspendResult = self.Suspend();  // asked to stop: returns at once
        stopSeen.set_value();
    });
    thread->RequestStop();
    ASSERT_EQ(stopSeen.get_future().wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    EXPECT_FALSE(suspendResult);
    EXPECT_TRUE(testing::Eventually([&] { return thread->Finished(); }));
    thread.reset();
}

}  // namespace
}  // namespace tavrin::platform
