#pragma once
// What running tasks keep apart: the files being written (two tasks never
// write one file at once) and the number of transfers at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace tavrin::tasks {

class TTaskRegistry {
public:
    explicit TTaskRegistry(int maxRunning) : maxRunning_(maxRunning < 1 ? 1 : maxRunning) {}

    // Claims `path` for writing; false when another task holds it.
    bool Claim(const std::string& path) {
        std::lock_guard lock(mutex_);
        return paths_.insert(path).second;
    }
    bool Claimed(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return paths_.count(path) != 0;
    }
    void Release(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.erase(path);
    }

    // Waits for a transfer slot; false when `stop()` turned true first (it
    // is checked at least every 200 ms and at each Wake).
    template <typename Stop>
    bool TakeSlot(Stop stop) {
        std::unique_lock lock(mutex_);
        while (running_ >= maxRunning_) {
            if (stop()) return false;
            changed_.wait_for(lock, std::chrono::milliseconds(200));
        }
        ++running_;
        return true;
    }
    void GiveSlot() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        changed_.notify_all();
    }
    void Wake() { changed_.notify_all(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> paths_;
    const int maxRunning_;
    int running_ = 0;
};

}  // namespace tavrin::tasks
