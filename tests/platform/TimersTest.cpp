#include "platform/Timers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "tests/platform/WindowThread.h"

namespace tavrin::platform {
namespace {

using testing::kGuardMs;
using testing::WindowThread;

constexpr std::uint32_t kOther = kWmUser + 7;

// Counts the ticks of each timer id of one window.
class TickCounter {
public:
    TickCounter()
        : window_([this](std::uint32_t msg, std::uintptr_t id, std::intptr_t) {
              if (msg == kWmTimer) ticks_.push_back(id);
              return std::intptr_t{0};
          }) {}
    WindowHandle Handle() const { return window_.Handle(); }
    std::size_t Count(std::uintptr_t id) const {
        std::size_t n = 0;
        for (auto t : ticks_) n += t == id ? 1 : 0;
        return n;
    }

private:
    std::vector<std::uintptr_t> ticks_;
    MessageWindow window_;
};

TEST(TimersTest, TimersTickWithTheirIdUntilKilled) {
    TickCounter counter;
    const WindowHandle h = counter.Handle();
    ASSERT_TRUE(SetTimer(h, 1, 10));
    ASSERT_TRUE(SetTimer(h, 2, 10));
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return counter.Count(1) >= 3 && counter.Count(2) >= 3; }, kGuardMs));

    EXPECT_TRUE(KillTimer(h, 1));
    EXPECT_FALSE(KillTimer(h, 1));  // already gone
    const std::size_t atKill = counter.Count(1);
    // Timer 2 keeps ticking while timer 1 stays silent.
    const std::size_t two = counter.Count(2);
    ASSERT_TRUE(MessageLoop::RunUntil([&] { return counter.Count(2) >= two + 3; }, kGuardMs));
    EXPECT_EQ(counter.Count(1), atKill);
    KillTimer(h, 2);
}

TEST(TimersTest, SettingATimerAgainRestartsItWithTheNewInterval) {
    TickCounter counter;
    const WindowHandle h = counter.Handle();
    ASSERT_TRUE(SetTimer(h, 5, 1'000'000));
    ASSERT_TRUE(SetTimer(h, 5, 10));  // replaces the interval
    EXPECT_TRUE(MessageLoop::RunUntil([&] { return counter.Count(5) >= 2; }, kGuardMs));
    KillTimer(h, 5);
}

// A tick already queued (the thread was busy waiting for something else)
// belongs to the old timer: killing or restarting the timer drops it.
TEST(TimersTest, KillAndRestartDropATickStillQueued) {
    struct Case {
        const char* name;
        bool (*after)(WindowHandle);
    };
    const Case cases[] = {
        {"kill", [](WindowHandle h) { return KillTimer(h, 9); }},
        {"restart", [](WindowHandle h) { return SetTimer(h, 9, 1'000'000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TickCounter counter;
        const WindowHandle h = counter.Handle();
        ASSERT_TRUE(SetTimer(h, 9, 10));
        // Waiting for another message queues the due tick without handling it.
        Message unused;
        EXPECT_FALSE(MessageLoop::WaitForMessage(h, kOther, 100, unused));
        ASSERT_TRUE(c.after(h));
        MessageLoop::ProcessMessages();
        EXPECT_EQ(counter.Count(9), 0u);
        KillTimer(h, 9);
    }
}

TEST(TimersTest, TickIsAwaitableByMessageId) {
    TickCounter counter;
    const WindowHandle h = counter.Handle();
    ASSERT_TRUE(SetTimer(h, 4, 10));
    Message tick;
    ASSERT_TRUE(MessageLoop::WaitForMessage(h, kWmTimer, kGuardMs, tick));
    EXPECT_EQ(tick.wParam, 4u);
    EXPECT_EQ(counter.Count(4), 0u);  // taken, not dispatched
    KillTimer(h, 4);
}

TEST(TimersTest, TimerSetFromAnotherThreadTicksOnTheOwnerThread) {
    std::mutex mutex;
    std::vector<std::thread::id> ranOn;
    WindowThread owner([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == kWmTimer) {
            std::lock_guard lock(mutex);
            ranOn.push_back(std::this_thread::get_id());
        }
        return std::intptr_t{0};
    });
    // The owner sleeps in its loop; setting the timer must reach that wait.
    ASSERT_TRUE(SetTimer(owner.Handle(), 1, 10));
    ASSERT_TRUE(testing::Eventually([&] {
        std::lock_guard lock(mutex);
        return ranOn.size() >= 3;
    }));
    KillTimer(owner.Handle(), 1);
    std::lock_guard lock(mutex);
    for (const auto& id : ranOn) EXPECT_EQ(id, owner.Id());
}

}  // namespace
}  // namespace tavrin::platform
