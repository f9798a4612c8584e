#pragma once
// Simulated PIN requests for the stand-in libraries: a test asks a library
// to act as if a device wanted a PIN now; the library runs the request on a
// thread of its own, the way a stack calls back on its own thread, and the
// test polls for the outcome while its thread keeps handling messages.
//
// Each library exports two C entry points built on this:
//   int TavrinStandinRequestPIN(const char* address)  -> request id, 0 when
//       the stack has nobody registered or the device asks for no PIN
//   int TavrinStandinPINResult(int id) -> kPINPending while it runs, then
//       kPINRefused, kPINAccepted or kPINWrong (once; the id is then gone)
// Threads still running when the library unloads are joined then.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrin::standins {

inline constexpr int kPINPending = -1;
inline constexpr int kPINRefused = 0;
inline constexpr int kPINAccepted = 1;
inline constexpr int kPINWrong = 2;
inline constexpr int kPINUnknown = -2;  // no such request

class PinRequests {
public:
    ~PinRequests() {
        std::map<int, std::unique_ptr<Request>> left;
        {
            std::lock_guard guard(lock_);
            left.swap(requests_);
        }
        for (auto& [id, request] : left) request->thread.join();
    }

    int Start(std::function<int()> job) {
        auto request = std::make_unique<Request>();
        Request* raw = request.get();
        std::lock_guard guard(lock_);
        const int id = next_++;
        requests_.emplace(id, std::move(request));
        raw->thread = std::thread([raw, job = std::move(job)] {
            const int outcome = job();
            std::lock_guard inner(raw->lock);
            raw->outcome = outcome;
        });
        return id;
    }

    int Result(int id) {
        std::unique_ptr<Request> done;
        {
            std::lock_guard guard(lock_);
            const auto it = requests_.find(id);
            if (it == requests_.end()) return kPINUnknown;
            std::lock_guard inner(it->second->lock);
            if (it->second->outcome == kPINPending) return kPINPending;
            done = std::move(it->second);
            requests_.erase(it);
        }
        done->thread.join();
        return done->outcome;
    }

private:
    struct Request {
        std::mutex lock;
        int outcome = kPINPending;
        std::thread thread;
    };
    std::mutex lock_;
    std::map<int, std::unique_ptr<Request>> requests_;
    int next_ = 1;
};

}  // namespace tavrin::standins
