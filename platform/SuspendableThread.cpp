/*
 * Runs a body on a std::thread whose flags live in a shared State guarded by one mutex and one
 * condition variable. Every method locks that mutex, and every flag change wakes all waiters. The
 * constructor starts the thread, which waits for started before running the body. A guard marks
 * the thread finished when the body returns or throws. Suspend parks the body until Resume or
 * RequestStop, and the destructor requests a stop before joining.
 */
#include "platform/SuspendableThread.h"

#include <chrono>
#include <stdexcept>

namespace tavrin::platform {

SuspendableThread::SuspendableThread(Body body) : state_(std::make_shared<State>()) {
    if (!body) throw std::invalid_argument("A thread needs a body");
    // The thread keeps the state alive by itself, so it may outlive this
    // object when the body destroys its own worker.
    thread_ = std::thread([this, state = state_, body = std::move(body)] {
        {
            // The body may look at this object only once it is complete.
            std::unique_lock lock(state->mutex);
            // Before started is set, thread_ may still be unassigned, so Suspend's id check would
            // throw.
            state->changed.wait(lock, [&] { return state->started; });
        }
        // Runs on return and on exception alike; clearing suspended keeps IsSuspended false after
        // the body ends.
        struct MarkFinished {
            State& state;
            ~MarkFinished() {
                std::lock_guard lock(state.mutex);
                state.finished = true;
                state.suspended = false;
                state.changed.notify_all();
            }
        } mark{*state};
        body(*this);
    });
    std::lock_guard lock(state_->mutex);
    state_->started = true;
    state_->changed.notify_all();
}

SuspendableThread::~SuspendableThread() {
    RequestStop();
    if (!thread_.joinable()) return;
    // Joining itself would throw std::system_error; detached, the lambda's copy of state keeps
    // State alive.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool SuspendableThread::Suspend() {
    if (std::this_thread::get_id() != thread_.get_id()) {
        throw std::logic_error("Only the thread itself can suspend it");
    }
    std::unique_lock lock(state_->mutex);
    // A stop asked earlier returns false without sleeping.
    if (state_->stop) return false;
    state_->suspended = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [this] { return !state_->suspended || state_->stop; });
    // RequestStop leaves suspended set, so it is cleared here on either wake-up.
    state_->suspended = false;
    return !state_->stop;
}

void SuspendableThread::Resume() {
    std::lock_guard lock(state_->mutex);
    if (!state_->suspended) return;  // running: nothing to resume
    state_->suspended = false;
    state_->changed.notify_all();
}

bool SuspendableThread::IsSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

bool SuspendableThread::WaitUntilSuspended(int timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    // Gives false after timeoutMs when the body is running or already resumed.
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return state_->suspended; });
}

void SuspendableThread::RequestStop() {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->changed.notify_all();
}

bool SuspendableThread::StopRequested() const {
    std::lock_guard lock(state_->mutex);
    return state_->stop;
}

bool SuspendableThread::Finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

}  // namespace tavrin::platform
