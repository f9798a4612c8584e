#include "platform/Locks.h"

#include <stdexcept>
#include <string>

namespace tavrin::platform {

ReentrantLock::ReentrantLock(const char* name, const ReentrantLock* mustNotHold)
    : name_(name), mustNotHold_(mustNotHold) {}

bool ReentrantLock::HeldByCurrentThread() const noexcept {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void ReentrantLock::CheckOrder() const {
    // Re-entering a lock already held is always fine; only a first entry
    // can close a wait cycle.
    if (mustNotHold_ != nullptr && !HeldByCurrentThread() && mustNotHold_->HeldByCurrentThread()) {
        throw std::logic_error(std::string("lock order: ") + name_ + " taken while holding the " +
                               mustNotHold_->Name());
    }
}

void ReentrantLock::Entered() {
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void ReentrantLock::lock() {
    CheckOrder();
    mutex_.lock();
    Entered();
}

bool ReentrantLock::try_lock() {
    // Cannot block, so it cannot deadlock: no order check.
    if (!mutex_.try_lock()) return false;
    Entered();
    return true;
}

void ReentrantLock::unlock() {
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

}  // namespace tavrin::platform
