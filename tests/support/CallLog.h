#pragma once
// A recorder's log: each call a test double receives, as one line of text,
// in order. Calls may arrive from worker threads while the test thread
// reads, so the log keeps its own lock.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::testsupport {

class CallLog {
public:
    std::vector<std::string> Calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // The calls that start with `prefix`, in order.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : Calls()) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }
    int Count(const std::string& call) const {
        const auto calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    bool Has(const std::string& call) const { return Count(call) > 0; }
    void Clear() {
        std::lock_guard guard(mutex_);
        calls_.clear();
    }

protected:
    void Add(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace tavrin::testsupport
