#include "obex/BFClientReadThread.h"

#include "obex/BFCustomClient.h"
#include "obex/BFSocketOps.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::obex {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the hand-over counter is waited on as a plain 32-bit word");

std::uint32_t* Word(std::atomic<std::uint32_t>& counter) { return reinterpret_cast<std::uint32_t*>(&counter); }

// Sleeps while `counter` still holds `seen`, for `left` at most; it may also
// return early (a wake, a signal), so the caller looks again.
void SleepWhile(std::atomic<std::uint32_t>& counter, std::uint32_t seen, std::chrono::nanoseconds left) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec wait{};
    wait.tv_sec = static_cast<std::time_t>(std::min<std::chrono::seconds::rep>(seconds.count(), INT_MAX));
    wait.tv_nsec = static_cast<long>((left - seconds).count());
    ::syscall(SYS_futex, Word(counter), FUTEX_WAIT_PRIVATE, seen, &wait, nullptr, 0);
}

}  // namespace

TBFClientReadThread::TBFClientReadThread(Source source) : source_(source) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) platform::RaiseLastOSError();
    chunk_.resize(std::max<std::uint32_t>(source_.readBuffer, 1));
    thread_ = std::thread([this] { Execute(); });
}

TBFClientReadThread::~TBFClientReadThread() {
    Terminate();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TBFClientReadThread::Terminate() {
    {
        std::lock_guard lock(lock_);
        terminated_ = true;
        Advance();
    }
    roomEvent_.notify_all();
    WakeReaders();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void TBFClientReadThread::Execute() {
    while (!terminated_) {
        {
            std::unique_lock lock(lock_);
            // After an error the thread has nothing more to do until the
            // client closes; with a full buffer it waits for room.
            roomEvent_.wait(lock, [this] { return terminated_ || (error_ == 0 && buffer_.size() < kMaxBuffered); });
            if (terminated_) break;
        }
        if (source_.socket != nullptr) {
            SocketStep();
        } else {
            SerialStep();
        }
        Notify();
    }
}

void TBFClientReadThread::SerialStep() {
    pollfd fds[2] = {{source_.serialFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) Fail(errno);
        return;
    }
    if (terminated_) return;
    if ((fds[0].revents & POLLNVAL) != 0) return Fail(EBADF);
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    int queued = 0;
    if (::ioctl(source_.serialFd, FIONREAD, &queued) < 0) queued = 0;
    // Read exactly what the device holds, so one wake-up moves everything
    // that arrived; when it reports nothing, a plain read tells data from a
    // hang-up.
    const std::size_t want = queued > 0 ? static_cast<std::size_t>(queued) : chunk_.size();
    if (chunk_.size() < want) chunk_.resize(want);
    const ssize_t n = ::read(source_.serialFd, chunk_.data(), want);
    if (n > 0) return Append(chunk_.data(), static_cast<std::size_t>(n));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    Fail(n == 0 ? EIO : errno);
}

void TBFClientReadThread::SocketStep() {
    pollfd fds[2] = {{source_.socket->EventDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) Fail(kErrTimedOut);
        return;
    }
    if (terminated_) return;
    if ((fds[0].revents & POLLNVAL) != 0) return Fail(kErrTimedOut);
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    // A signalled event almost always means bytes are waiting, and a receive
    // that delivers needs nothing more. Only a receive that brings nothing
    // (it would block, the peer closed, it failed) asks which events are
    // pending, which also resets the event.
    const int n = source_.socket->Receive(chunk_.data(), static_cast<int>(chunk_.size()));
    if (n > 0) return Append(chunk_.data(), static_cast<std::size_t>(n));
    const bool wouldBlock =
        n < 0 && (errno == EAGAIN || errno == EINTR || errno == stackabi::kWinsockWouldBlock);
    const long events = source_.socket->TakeEvents();
    if (events < 0) return Fail(kErrTimedOut);
    if ((events & stackabi::kFdClose) != 0) {
        // Bytes that came with the close stay deliverable; the client's
        // window closes the link.
        Fail(kErrConnectionReset);
        platform::PostMessage(source_.window, kClientDataMessage, kClientPeerClosed, 0);
        return;
    }
    if (!wouldBlock) return Fail(kErrTimedOut);
    if ((events & stackabi::kFdRead) == 0) {
        // Nothing we asked for: do not spin on an event that stays set.
        pollfd wake{wakeFd_, POLLIN, 0};
        ::poll(&wake, 1, 1);
    }
}

void TBFClientReadThread::Append(const std::uint8_t* data, std::size_t size) {
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        buffer_.insert(buffer_.end(), data, data + size);
        wake = Advance();
    }
    if (wake) WakeReaders();
}

void TBFClientReadThread::Fail(int code) {
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        if (error_ != 0) return;
        error_ = code != 0 ? code : EIO;
        wake = Advance();
    }
    if (wake) WakeReaders();
}

bool TBFClientReadThread::Advance() {
    dataEvent_.fetch_add(1, std::memory_order_release);
    return waiting_ > 0;
}

void TBFClientReadThread::WakeReaders() {
    ::syscall(SYS_futex, Word(dataEvent_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void TBFClientReadThread::Notify() {
    bool post = false;
    {
        std::lock_guard lock(lock_);
        if (error_ == 0 && !buffer_.empty()) post = true;
        if (error_ == 0 && buffer_.empty()) return;
    }
    if (post && source_.dataPosted != nullptr && !source_.dataPosted->exchange(true)) {
        if (!platform::PostMessage(source_.window, kClientDataMessage, kClientDataNotify, 0)) {
            source_.dataPosted->store(false);
        }
    }
}

std::size_t TBFClientReadThread::Held() {
    std::lock_guard lock(lock_);
    return buffer_.size();
}

int TBFClientReadThread::Read(bluetooth::TBFByteArray& buffer, std::uint32_t& count, bool waitAll,
                              std::uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    const std::size_t wanted = count;
    const auto enough = [&] {
        return error_ != 0 || terminated_ || (waitAll ? buffer_.size() >= wanted : !buffer_.empty());
    };
    if (wanted > 0 && !enough()) {
        // The counter is read under the lock and the reader advances it under
        // the lock after every change, so a change after this look always
        // ends the sleep (or keeps it from starting).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!enough()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                if (error_ == 0) error_ = kErrTimeout;
                break;
            }
            const std::uint32_t seen = dataEvent_.load(std::memory_order_relaxed);
            ++waiting_;
            lock.unlock();
            SleepWhile(dataEvent_, seen, deadline - now);
            lock.lock();
            --waiting_;
        }
    }
    if (terminated_ && error_ == 0) error_ = kErrConnectionAborted;
    const bool short_ = waitAll ? buffer_.size() < wanted : buffer_.empty();
    if (wanted > 0 && short_) {
        count = 0;
        buffer.clear();
        return error_ != 0 ? error_ : kErrTimeout;
    }
    const std::size_t n = std::min(wanted, buffer_.size());
    buffer.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    count = static_cast<std::uint32_t>(n);
    lock.unlock();
    roomEvent_.notify_all();
    return 0;
}

}  // namespace tavrin::obex
