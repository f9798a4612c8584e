#pragma once
// A worker's progress on its way to a progress bar on the GUI thread: at
// most one update per interval goes out, and at most one is queued at a
// time; within the interval only the value is kept, so the next update that
// goes out shows the latest one.
#include <atomic>
#include <chrono>

namespace tavrin::ui {

class TProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit TProgressThrottle(Clock::duration interval = std::chrono::milliseconds(50)) : interval_(interval) {}

    // On the worker's thread: keeps `percent`; true when the caller is to
    // post an update now. `always` skips the interval (a first or last value).
    bool Offer(int percent, bool always = false) {
        latest_ = percent;
        const Clock::time_point now = Clock::now();
        if (!always && now - lastPost_ < interval_) return false;
        lastPost_ = now;
        return !queued_.exchange(true);
    }
    // On the GUI thread, in the posted update: the value to show; the next
    // update may be posted from now on.
    int Take() {
        queued_ = false;
        return latest_.load();
    }

private:
    const Clock::duration interval_;
    std::atomic<int> latest_{0};
    std::atomic<bool> queued_{false};
    Clock::time_point lastPost_{};  // the worker's thread only
};

}  // namespace tavrin::ui
