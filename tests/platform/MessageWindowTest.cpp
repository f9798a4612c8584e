/*
 * Tests the per-thread window messaging layer. A MessageWindow wraps a handler. PostMessage queues
 * a message for the window's owner thread, while SendMessage and SendMessageTimeout run the
 * handler on that thread and return its result. The MessageLoop calls (ProcessMessages, RunUntil,
 * WaitForMessage, DispatchPending) drain the calling thread's own queue, so tests whose windows
 * live on the test thread must pump before they check anything. Tests that need a second owner use
 * WindowThread, whose handler runs on that thread's id. The cases cover per-poster ordering, the
 * queue limit, dead handles, nested and crossing sends, loss of the owner, and the exported C
 * entry points.
 */
#include "platform/MessageWindow.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/Timers.h"
#include "stackabi/tavrin_msg.h"
#include "tests/platform/WindowThread.h"

namespace tavrin::platform {
namespace {

using testing::kGuardMs;
using testing::WindowThread;

// Two distinct ids above kWmUser, so a handler or recorder can tell which message arrived and in
// what order.
constexpr std::uint32_t kPing = kWmUser + 1;
constexpr std::uint32_t kPong = kWmUser + 2;

// Every message a window received, in order.
struct Recorder {
    // Guards seen, so Count can read it while a handler on another thread appends.
    std::mutex mutex;
    std::vector<Message> seen;

    // The handler reads *self at each call, not when it is built. A window's handle exists only
    // once the MessageWindow built from this handler is constructed, so the caller assigns it
    // afterwards.
    MessageHandler Handler(WindowHandle* self) {
        return [this, self](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            std::lock_guard lock(mutex);
            seen.push_back(Message{*self, msg, w, l});
            return 0;
        };
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// Polls fd once. It is true only when poll reports exactly one ready descriptor with POLLIN set. A
// timeout of 0 checks without waiting.
bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

TEST(MessageWindowTest, PostedMessagesKeepEachPostersOrder) {
    constexpr int kPosters = 4;
    constexpr int kEach = 200;
    // Indexed by the poster number that arrives in wParam. The window lives on this thread, so its
    // handler runs only inside RunUntil here and the vectors need no lock.
    std::vector<std::vector<std::intptr_t>> got(kPosters);
    MessageWindow window([&](std::uint32_t, std::uintptr_t poster, std::intptr_t seq) -> std::intptr_t {
        got[poster].push_back(seq);
        return 0;
    });
    const WindowHandle h = window.Handle();
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([h, p] {
            // Each poster sends 0..199 in lParam. Posts from different threads may interleave, but
            // each poster's own order must survive.
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(h, kPing, p, i));
        });
    }
    const auto total = [&] {
        std::size_t n = 0;
        for (const auto& g : got) n += g.size();
        return n;
    };
    // Pumps this thread's queue until all 4 × 200 = 800 messages have been handled or the guard
    // time runs out.
    EXPECT_TRUE(MessageLoop::RunUntil([&] { return total() == kPosters * kEach; }, kGuardMs));
    for (auto& t : posters) t.join();
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(got[p].size(), static_cast<std::size_t>(kEach));
        // got[p] must read exactly 0, 1, ..., 199.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(got[p][i], i) << "poster " << p;
    }
}

TEST(MessageWindowTest, DeadHandlesFailWithoutTouchingAnything) {
    int calls = 0;
    auto window = std::make_unique<MessageWindow>([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        ++calls;
        return std::intptr_t{1};
    });
    const WindowHandle destroyed = window->Handle();
    // A message and a 10 ms timer are queued first. Destroying the window must discard both, so
    // the ProcessMessages below dispatches nothing and calls stays 0.
    ASSERT_TRUE(PostMessage(destroyed, kPing));
    ASSERT_TRUE(SetTimer(destroyed, 1, 10));
    window.reset();  // drops the queued message and the timer
    MessageLoop::ProcessMessages();
    EXPECT_EQ(calls, 0);

    // A value far past any issued handle, so an unknown handle is checked to fail like a stale
    // one. Handle 0 covers the null case.
    const WindowHandle neverIssued = destroyed + 1'000'000;
    for (const WindowHandle h : {WindowHandle{0}, destroyed, neverIssued}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(PostMessage(h, kPing));
        EXPECT_EQ(SendMessage(h, kPing), 0);
        // Preset to 7, which shows that a failed SendMessageTimeout writes 0 to result instead of
        // leaving it untouched.
        std::intptr_t result = 7;
        EXPECT_FALSE(SendMessageTimeout(h, kPing, 0, 0, 10, &result));
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(SetTimer(h, 1, 10));
        EXPECT_FALSE(KillTimer(h, 1));
    }
    EXPECT_EQ(calls, 0);
}

TEST(MessageWindowTest, FullQueueRefusesPostsUntilDrained) {
    // A thread that stops handling its messages must not let posters grow
    // its queue without end.
    constexpr int kCapacity = 10000;
    int handled = 0;
    MessageWindow window([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        ++handled;
        return std::intptr_t{0};
    });
    // With nothing dispatched, exactly kCapacity posts are accepted and the next one is refused.
    // Once ProcessMessages has handled all 10000, posting works again.
    for (int i = 0; i < kCapacity; ++i) ASSERT_TRUE(PostMessage(window.Handle(), kPing)) << i;
    EXPECT_FALSE(PostMessage(window.Handle(), kPing));
    MessageLoop::ProcessMessages();
    EXPECT_EQ(handled, kCapacity);
    EXPECT_TRUE(PostMessage(window.Handle(), kPing));
}

TEST(MessageWindowTest, SendFromAnotherThreadRunsOnOwnerAndReturnsResult) {
    // Atomic because the owner thread writes it and this thread reads it.
    std::atomic<std::thread::id> ranOn{};
    WindowThread owner([&](std::uint32_t, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        ranOn = std::this_thread::get_id();
        // Returns w*10+l. So (4, 2) gives 42 and (1, -1) gives 9, which shows both parameters
        // arrive unchanged, including a negative lParam.
        return static_cast<std::intptr_t>(w) * 10 + l;
    });
    EXPECT_EQ(SendMessage(owner.Handle(), kPing, 4, 2), 42);
    EXPECT_EQ(ranOn.load(), owner.Id());
    std::intptr_t result = 0;
    EXPECT_TRUE(SendMessageTimeout(owner.Handle(), kPing, 1, -1, kGuardMs, &result));
    EXPECT_EQ(result, 9);
}

TEST(MessageWindowTest, SendToOwnWindowRunsAtOnceAheadOfPostedMessages) {
    WindowHandle h = 0;
    Recorder rec;
    MessageWindow window(rec.Handler(&h));
    h = window.Handle();
    // The send is handled at once while the earlier post still waits in the queue, so the recorder
    // sees kPong first. The post runs only at ProcessMessages.
    ASSERT_TRUE(PostMessage(h, kPing));
    SendMessage(h, kPong);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.seen[0].msg, kPong);
    MessageLoop::ProcessMessages();
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.seen[1].msg, kPing);
}

TEST(MessageWindowTest, BlockedSenderAnswersSendsToItsOwnWindows) {
    // main -> worker window; its handler sends back to a window of main,
    // which is blocked in the first send.
    MessageWindow mine([](std::uint32_t, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
        return static_cast<std::intptr_t>(w) + 1;
    });
    const WindowHandle back = mine.Handle();
    // Trace: main sends 20 to the worker, and the worker sends 20 back to mine, whose handler
    // returns 21. The worker doubles that to 42. Since mine belongs to main, which is blocked in
    // its own send, main must serve that inner send while it waits; otherwise the inner send times
    // out and the worker returns -1.
    WindowThread worker([back](std::uint32_t, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
        std::intptr_t inner = 0;
        if (!SendMessageTimeout(back, kPong, w, 0, kGuardMs, &inner)) return -1;
        return inner * 2;
    });
    std::intptr_t result = 0;
    ASSERT_TRUE(SendMessageTimeout(worker.Handle(), kPing, 20, 0, kGuardMs, &result));
    EXPECT_EQ(result, 42);
}

TEST(MessageWindowTest, ThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
    // Both windows' handlers send to the other window; both first sends run
    // at the same time, so each owner is blocked when the other's send comes.
    std::atomic<WindowHandle> toA{0}, toB{0};
    // The handler holds a reference to the atomic, so handles stored after both WindowThreads
    // exist are still seen.
    const auto handler = [](std::atomic<WindowHandle>& other) {
        return [&other](std::uint32_t msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
            if (msg == kPong) return static_cast<std::intptr_t>(w);
            std::intptr_t answer = 0;
            // A kPing handler forwards w+1 as kPong to the other window, whose kPong branch echoes
            // it. a therefore answers 100+1 = 101, and b answers 201.
            return SendMessageTimeout(other.load(), kPong, w + 1, 0, kGuardMs, &answer) ? answer : -1;
        };
    };
    WindowThread a(handler(toB));
    WindowThread b(handler(toA));
    toA = a.Handle();
    toB = b.Handle();
    // Twenty rounds raise the chance that both first sends are in flight together, each owner
    // blocked while the other's nested send arrives.
    for (int round = 0; round < 20; ++round) {
        std::intptr_t fromA = 0;
        std::intptr_t fromB = 0;
        std::thread x([&] { SendMessageTimeout(a.Handle(), kPing, 100, 0, kGuardMs, &fromA); });
        std::thread y([&] { SendMessageTimeout(b.Handle(), kPing, 200, 0, kGuardMs, &fromB); });
        x.join();
        y.join();
        ASSERT_EQ(fromA, 101) << "round " << round;
        ASSERT_EQ(fromB, 201) << "round " << round;
    }
}

// The owner stops serving while a send to it is pending: it ends its thread
// or destroys the window. The sender must come back with 0 on its own.
TEST(MessageWindowTest, PendingSendReturnsZeroWhenWindowOrThreadGoesAway) {
    // Runs the same scenario for both ways the owner can stop serving.
    enum class Ending { ThreadEnds, WindowDestroyed };
    for (const Ending ending : {Ending::ThreadEnds, Ending::WindowDestroyed}) {
        SCOPED_TRACE(static_cast<int>(ending));
        std::promise<WindowHandle> published;
        std::promise<void> release;
        // Outlives the owner thread, so that the thread's end (not the
        // object's destructor) is what kills the window.
        std::unique_ptr<MessageWindow> window;
        // The owner builds the window on its own thread and publishes the handle. It then waits
        // until the wakeup descriptor turns readable, which the incoming send causes, and stops
        // without running the handler, either by returning or by destroying the window.
        std::thread owner([&] {
            window = std::make_unique<MessageWindow>(
                [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{5}; });
            published.set_value(window->Handle());
            // Woken by the send's arrival, then gone without handling it.
            Readable(MessageLoop::WakeupFd(), kGuardMs);
            if (ending == Ending::WindowDestroyed) {
                window->Destroy();
                // Keeps the thread alive after Destroy. In that case the destroyed window, not the
                // end of the thread, is what must release the sender.
                release.get_future().wait_for(std::chrono::milliseconds(kGuardMs));
            }
        });
        const WindowHandle h = published.get_future().get();
        // Far beyond the guard, so only the owner going away ends it in time.
        auto send = std::async(std::launch::async, [h] {
            std::intptr_t result = 99;
            // Success would be wrong here, so it maps to -1. On failure the test expects result to
            // have been reset from 99 to 0.
            const bool ok = SendMessageTimeout(h, kPing, 0, 0, 6 * kGuardMs, &result);
            return ok ? std::intptr_t{-1} : result;
        });
        // Waits one guard period, while the send itself allows six. The send being ready in time
        // proves that the owner going away ended it.
        const bool inTime = send.wait_for(std::chrono::milliseconds(kGuardMs)) == std::future_status::ready;
        EXPECT_TRUE(inTime) << "the sender kept waiting for a window that is gone";
        if (inTime) {
            EXPECT_EQ(send.get(), 0);
        }
        // Set before join so a WindowDestroyed owner stops waiting. In the ThreadEnds case nothing
        // waits on it.
        release.set_value();
        owner.join();
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(PostMessage(h, kPing));
        window.reset();  // its window is already gone: nothing happens
    }
}

TEST(MessageWindowTest, SendTimeoutGivesUpOnAThreadThatDoesNotServe) {
    std::promise<WindowHandle> published;
    std::promise<void> release;
    // The owner keeps its window alive but never runs a loop, so the 20 ms send must give up and
    // report 0.
    std::thread owner([&] {
        MessageWindow window([](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{5}; });
        published.set_value(window.Handle());
        release.get_future().wait();
    });
    const WindowHandle h = published.get_future().get();
    std::intptr_t result = 99;
    EXPECT_FALSE(SendMessageTimeout(h, kPing, 0, 0, 20, &result));
    EXPECT_EQ(result, 0);
    release.set_value();
    owner.join();
}

TEST(MessageWindowTest, WaitForMessageTakesOnlyTheMatchingMessage) {
    WindowHandle h = 0;
    WindowHandle other = 0;
    Recorder rec;
    MessageWindow window(rec.Handler(&h));
    MessageWindow sibling(rec.Handler(&other));
    h = window.Handle();
    other = sibling.Handle();
    // Queues 1, 2, a 7 with wParam 99, 3 and a 7 with wParam 100 to h, plus a 7 to the sibling.
    // Waiting for 7 on h must take the first match (99) and leave everything else queued.
    PostMessage(h, 1);
    PostMessage(other, 7, 11);  // same id, other window: not taken
    PostMessage(h, 2);
    PostMessage(h, 7, 99);
    PostMessage(h, 3);
    PostMessage(h, 7, 100);

    Message got;
    ASSERT_TRUE(MessageLoop::WaitForMessage(h, 7, kGuardMs, got));
    EXPECT_EQ(got.window, h);
    EXPECT_EQ(got.wParam, 99u);
    EXPECT_EQ(rec.Count(), 0u);  // taken, not dispatched; nothing else ran

    EXPECT_FALSE(MessageLoop::WaitForMessage(h, 42, 20, got));  // times out

    // The remaining five messages dispatch in their original order, including h's second 7 and the
    // sibling's 7.
    MessageLoop::ProcessMessages();
    const std::vector<std::pair<WindowHandle, std::uint32_t>> expected = {
        {h, 1}, {other, 7}, {h, 2}, {h, 3}, {h, 7}};
    ASSERT_EQ(rec.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rec.seen[i].window, expected[i].first) << i;
        EXPECT_EQ(rec.seen[i].msg, expected[i].second) << i;
    }

    WindowThread stranger([](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
    PostMessage(stranger.Handle(), 7);
    // WaitForMessage looks only at the calling thread's queue, so a window owned by another thread
    // never matches.
    EXPECT_FALSE(MessageLoop::WaitForMessage(stranger.Handle(), 7, 20, got));  // not this thread's
}

TEST(MessageWindowTest, WaitForMessageServesSendsMeanwhile) {
    // The awaited message is posted only after a send to the waiting thread
    // has been answered.
    MessageWindow window([](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        return msg == kPing ? 5 : 0;
    });
    const WindowHandle h = window.Handle();
    std::thread helper([h] {
        std::intptr_t answer = 0;
        // The awaited kPong carries the send's answer 5 and is posted only after the send returns.
        // WaitForMessage must therefore answer sends while it waits, or it times out.
        if (SendMessageTimeout(h, kPing, 0, 0, kGuardMs, &answer)) PostMessage(h, kPong, answer);
    });
    Message got;
    const bool ok = MessageLoop::WaitForMessage(h, kPong, kGuardMs, got);
    helper.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(got.wParam, 5u);
}

TEST(MessageWindowTest, DestroyFromAnotherThreadWaitsForTheRunningHandler) {
    std::promise<void> entered;
    std::promise<void> proceed;
    std::atomic<bool> handlerDone{false};
    std::atomic<bool> doneWhenDestroyReturned{false};
    // The handler signals entry, then holds for up to the guard time until releaser lets it go
    // after 50 ms, and marks itself done.
    auto window = std::make_unique<MessageWindow>([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        entered.set_value();
        proceed.get_future().wait_for(std::chrono::milliseconds(kGuardMs));
        handlerDone = true;
        return std::intptr_t{0};
    });
    PostMessage(window->Handle(), kPing);
    // Resets the window from another thread while its handler runs here inside ProcessMessages.
    // doneWhenDestroyReturned captures whether the handler had finished by the time reset
    // returned, which the test requires.
    std::thread destroyer([&] {
        entered.get_future().wait();
        window.reset();
        doneWhenDestroyReturned = handlerDone.load();
    });
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        proceed.set_value();
    });
    MessageLoop::ProcessMessages();
    destroyer.join();
    releaser.join();
    EXPECT_TRUE(doneWhenDestroyReturned);
}

TEST(MessageWindowTest, RunUntilWakesForAConditionChangedElsewhere) {
    std::atomic<bool> flag{false};
    // Taken on the test thread, so helper can interrupt this thread's RunUntil after setting the
    // flag; a plain atomic store queues no message.
    const ThreadWaker waker = MessageLoop::CurrentThreadWaker();
    std::thread helper([&] {
        flag = true;
        waker.Wake();
    });
    EXPECT_TRUE(MessageLoop::RunUntil([&] { return flag.load(); }, kGuardMs));
    helper.join();
    // With a condition that never holds, RunUntil returns false once its 10 ms limit passes.
    EXPECT_FALSE(MessageLoop::RunUntil([] { return false; }, 10));
}

// An outside event loop watches WakeupFd and calls DispatchPending.
TEST(MessageWindowTest, WakeupFdSignalsWorkForAnOutsideLoop) {
    WindowHandle h = 0;
    Recorder rec;
    MessageWindow window(rec.Handler(&h));
    h = window.Handle();
    const int fd = MessageLoop::WakeupFd();
    // Clears anything left over so the first check starts from an empty queue.
    MessageLoop::DispatchPending();
    EXPECT_FALSE(Readable(fd, 0));

    std::thread poster([h] { PostMessage(h, kPing); });
    poster.join();
    // A post from another thread must make the descriptor readable.
    ASSERT_TRUE(Readable(fd, kGuardMs));
    MessageLoop::DispatchPending();
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_FALSE(Readable(fd, 0));  // handled: no busy loop for the outside loop

    // A firing timer also makes the descriptor readable. It arrives as kWmTimer with timer id 3 in
    // wParam.
    ASSERT_TRUE(SetTimer(h, 3, 10));
    ASSERT_TRUE(Readable(fd, kGuardMs));
    MessageLoop::DispatchPending();
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.seen[1].msg, kWmTimer);
    EXPECT_EQ(rec.seen[1].wParam, 3u);
    KillTimer(h, 3);

    // A message posted by a handler during the dispatch is left for the
    // next round, and the descriptor says so.
    MessageWindow chain([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        if (msg == kPing) PostMessage(h, kPong);
        return std::intptr_t{0};
    });
    PostMessage(chain.Handle(), kPing);
    MessageLoop::DispatchPending();
    // The first round ran only chain's kPing. The kPong it posted to h is still queued, so rec
    // stays at 2 until the second DispatchPending.
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_TRUE(Readable(fd, 0));
    MessageLoop::DispatchPending();
    EXPECT_EQ(rec.Count(), 3u);
}

TEST(MessageWindowTest, LoadedLibrariesReachWindowsThroughTheCInterface) {
    // The executable exports the entry points (linked with -rdynamic), so a
    // library loaded with dlopen resolves them.
    using PostFn = int (*)(uintptr_t, unsigned, uintptr_t, intptr_t);
    using SendFn = intptr_t (*)(uintptr_t, unsigned, uintptr_t, intptr_t);
    // RTLD_DEFAULT searches the global symbol scope, which is how a dlopen'ed library would find
    // these names. The casts fix the C signatures the test calls them with.
    const auto post = reinterpret_cast<PostFn>(::dlsym(RTLD_DEFAULT, "tavrin_post_message"));
    const auto send = reinterpret_cast<SendFn>(::dlsym(RTLD_DEFAULT, "tavrin_send_message"));
    ASSERT_NE(post, nullptr);
    ASSERT_NE(send, nullptr);

    WindowHandle h = 0;
    Recorder rec;
    MessageWindow window(rec.Handler(&h));
    h = window.Handle();
    // The C post returns 1 on success, and lParam -2 must come through unchanged.
    EXPECT_EQ(post(h, kPing, 1, -2), 1);
    MessageLoop::ProcessMessages();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.seen[0].lParam, -2);

    WindowThread owner([](std::uint32_t, std::uintptr_t w, std::intptr_t) { return static_cast<std::intptr_t>(w) + 1; });
    // The send comes from a thread that owns no window and returns the owner handler's 41+1.
    std::thread libraryThread([&] { EXPECT_EQ(send(owner.Handle(), kPing, 41, 0), 42); });
    libraryThread.join();
    EXPECT_EQ(tavrin_is_window(h), 1);
    window.Destroy();
    // After Destroy, every C entry point treats the handle as dead and returns 0.
    EXPECT_EQ(post(h, kPing, 0, 0), 0);
    EXPECT_EQ(send(h, kPing, 0, 0), 0);
    EXPECT_EQ(tavrin_is_window(h), 0);
}

}  // namespace
}  // namespace tavrin::platform
