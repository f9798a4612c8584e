#pragma once
// Test fixture: a thread that owns one message window and runs its message
// loop until the fixture is destroyed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/MessageLoop.h"
#include "platform/MessageWindow.h"

namespace tavrin::platform::testing {

// Deadlock guard for waits in tests; never a measure of speed.
inline constexpr int kGuardMs = 5000;

// Waits for a condition that another thread makes true.
template <typename Predicate>
bool Eventually(Predicate done, int timeoutMs = kGuardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class WindowThread {
public:
    explicit WindowThread(MessageHandler handler) {
        thread_ = std::thread([this, handler = std::move(handler)] {
            MessageWindow window(handler);
            {
                std::lock_guard lock(mutex_);
                handle_ = window.Handle();
                id_ = std::this_thread::get_id();
                waker_ = MessageLoop::CurrentThreadWaker();
            }
            ready_.notify_all();
            MessageLoop::RunUntil([this] { return stop_.load(); }, MessageLoop::kInfinite);
        });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return handle_ != 0; });
    }

    ~WindowThread() {
        stop_ = true;
        waker_.Wake();
        thread_.join();
    }

    WindowHandle Handle() const { return handle_; }
    std::thread::id Id() const { return id_; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    WindowHandle handle_ = 0;
    std::thread::id id_;
    ThreadWaker waker_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tavrin::platform::testing
