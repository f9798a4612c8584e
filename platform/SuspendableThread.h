#pragma once
// A worker thread that can put itself to sleep until another thread resumes
// it: the Windows pattern of a thread that calls SuspendThread on itself at
// the end of a round of work and is started again with ResumeThread (the
// Bluetooth scan worker runs one round per resume).
//
// - Only the thread itself suspends (Suspend() from its body); other threads
//   see IsSuspended() and call Resume().
// - Resume() wakes a suspended thread. On a thread that is running it does
//   nothing and is not remembered, as ResumeThread on a running thread did
//   nothing; callers that want one more round therefore resume only when
//   IsSuspended() says so.
// - The destructor asks the thread to stop, wakes it if it is suspended and
//   joins it, so destroying the object never hangs on a sleeping thread. A
//   body that works in a loop should look at StopRequested().
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrin::platform {

class SuspendableThread {
public:
    using Body = std::function<void(SuspendableThread& self)>;

    // Starts the thread at once.
    explicit SuspendableThread(Body body);
    // Stops, wakes and joins. Called from the thread itself (a body that
    // frees its own worker), it lets the thread finish on its own instead.
    ~SuspendableThread();

    SuspendableThread(const SuspendableThread&) = delete;
    SuspendableThread& operator=(const SuspendableThread&) = delete;

    // From the body: sleeps until Resume() or a stop request. Returns false
    // when the thread is to stop (also when that was asked before the call).
    // Throws std::logic_error when called from another thread.
    bool Suspend();
    void Resume();
    bool IsSuspended() const;

    // Waits up to timeoutMs until the thread is suspended; true when it is.
    bool WaitUntilSuspended(int timeoutMs) const;

    void RequestStop();
    bool StopRequested() const;
    // True once the body has returned.
    bool Finished() const;
    std::thread::id Id() const noexcept { return thread_.get_id(); }

private:
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        bool started = false;
        bool suspended = false;
        bool stop = false;
        bool finished = false;
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tavrin::platform
