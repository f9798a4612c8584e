#include "obex/BFClientReadThread.h"

#include "obex/BFCustomClient.h"
#include "obex/BFLink.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrin::obex {

namespace {

using Clock = std::chrono::steady_clock;

// What an event of the thread's set is about.
constexpr std::uint32_t kWakeTag = 0;
constexpr std::uint32_t kLinkTag = 1;

// A link whose descriptor stays signalled with nothing to read is looked at
// again after this pause instead of at once.
constexpr int kIdlePauseMs = 1;

}  // namespace

TBFClientReadThread::TBFClientReadThread(Source source)
    : source_(source),
      linkFd_(source.stream->WaitDescriptor()),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      epollFd_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!wakeFd_ || !epollFd_) platform::RaiseLastOSError();
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u32 = kWakeTag;
    if (::epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, wakeFd_.get(), &wake) != 0) platform::RaiseLastOSError();
    const std::size_t chunk = std::max<std::uint32_t>(source_.readBuffer, 1);
    chunk_.resize(chunk);
    callerChunk_.resize(chunk);
    {
        std::lock_guard lock(lock_);
        ResumeWatch();  // a link that cannot be watched fails the first Read
    }
    thread_ = std::thread([this] { Execute(); });
}

TBFClientReadThread::~TBFClientReadThread() { Terminate(); }

void TBFClientReadThread::Terminate() {
    {
        std::lock_guard lock(lock_);
        terminated_ = true;
    }
    dataEvent_.notify_all();
    // The count stays: the thread and a Read polling the link both see it.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

// ---- The thread ---------------------------------------------------------------

void TBFClientReadThread::Execute() {
    while (!terminated_) {
        epoll_event events[2];
        const int n = ::epoll_wait(epollFd_.get(), events, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            {
                std::lock_guard lock(lock_);
                StoreError(source_.stream->WaitFailed(errno));
            }
            dataEvent_.notify_all();
            Pause(-1);  // nothing more to watch until the client closes
            continue;
        }
        if (terminated_) break;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u32 == kLinkTag) ReaderStep();
        }
    }
}

void TBFClientReadThread::ReaderStep() {
    {
        std::lock_guard lock(lock_);
        armed_ = false;  // the one-shot watch fired
        // A Read that took the link over reads it now and puts the watch
        // back when it is done; after an error there is nothing to read.
        if (callerReads_ || error_ || terminated_) return;
        readerReads_ = true;
    }
    TBFReadStep step = source_.stream->ReadSome(chunk_);
    bool peerClosed = false;
    {
        std::lock_guard lock(lock_);
        readerReads_ = false;
        peerClosed = TakeStep(step, chunk_);
        if (!step.idle) ResumeWatch();
    }
    dataEvent_.notify_all();
    if (step.idle) {
        Pause(kIdlePauseMs);
        std::lock_guard lock(lock_);
        ResumeWatch();
    }
    // Bytes that came with the close stay deliverable; the client's window
    // closes the link.
    if (peerClosed) {
        platform::PostMessage(source_.window, kClientDataMessage, kClientPeerClosed, 0);
    } else {
        PostData();
    }
}

bool TBFClientReadThread::TakeStep(TBFReadStep& step, const bluetooth::TBFByteArray& chunk) {
    if (step.bytes > 0) {
        if (taken_ == buffer_.size()) {
            buffer_.clear();
            taken_ = 0;
        }
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(step.bytes));
        return false;
    }
    if (!step.error) return false;
    const bool peerClosed = step.error->kind == TBFLinkError::Kind::PeerClosed;
    StoreError(std::move(*step.error));
    return peerClosed;
}

void TBFClientReadThread::StoreError(TBFLinkError error) {
    if (error_) return;
    // A failed call that left no code still failed.
    if (error.kind == TBFLinkError::Kind::System && error.code == 0) error.code = EIO;
    error_ = std::move(error);
}

void TBFClientReadThread::ResumeWatch() {
    if (armed_ || callerReads_ || kept_ || readerReads_ || error_ || terminated_ || Buffered() >= kMaxBuffered) {
        return;
    }
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLONESHOT;
    watch.data.u32 = kLinkTag;
    if (::epoll_ctl(epollFd_.get(), inSet_ ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, linkFd_, &watch) != 0) {
        StoreError(source_.stream->WaitFailed(errno));
        return;
    }
    inSet_ = true;
    armed_ = true;
}

void TBFClientReadThread::StopWatch() {
    if (!armed_) return;
    // Disarmed rather than taken out: a change of an entry costs a fraction
    // of removing and adding it, twice per answer. A hang-up still wakes the
    // thread once (the kernel always reports it); it leaves it to the Read.
    epoll_event idle{};
    idle.events = EPOLLONESHOT;
    idle.data.u32 = kLinkTag;
    ::epoll_ctl(epollFd_.get(), EPOLL_CTL_MOD, linkFd_, &idle);
    armed_ = false;
}

void TBFClientReadThread::Pause(int ms) {
    pollfd wake{wakeFd_.get(), POLLIN, 0};
    ::poll(&wake, 1, ms);
}

void TBFClientReadThread::PostData() {
    {
        std::lock_guard lock(lock_);
        if (error_ || Buffered() == 0) return;
    }
    if (source_.dataPosted != nullptr && !source_.dataPosted->exchange(true)) {
        if (!platform::PostMessage(source_.window, kClientDataMessage, kClientDataNotify, 0)) {
            source_.dataPosted->store(false);
        }
    }
}

// ---- The client's side ------------------------------------------------------------

std::size_t TBFClientReadThread::Held() {
    std::lock_guard lock(lock_);
    return Buffered();
}

std::size_t TBFClientReadThread::Reserve() {
    std::lock_guard lock(lock_);
    callerReads_ = true;
    StopWatch();
    return Buffered();
}

void TBFClientReadThread::Cancel() {
    std::lock_guard lock(lock_);
    callerReads_ = false;
    ResumeWatch();
}

void TBFClientReadThread::Keep(bool on) {
    std::lock_guard lock(lock_);
    kept_ = on;
    if (on) {
        StopWatch();
    } else {
        ResumeWatch();
    }
}

std::optional<TBFLinkError> TBFClientReadThread::Read(bluetooth::TBFByteArray& buffer, std::uint32_t& count,
                                                      bool waitAll, std::uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    const std::size_t wanted = count;
    const auto enough = [&] {
        return error_ || terminated_ || (waitAll ? Buffered() >= wanted : Buffered() > 0);
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (wanted > 0 && !enough()) {
        if (readerReads_) {
            // The thread is in a read of the link: its bytes come first.
            if (!dataEvent_.wait_until(lock, deadline, [&] { return !readerReads_ || terminated_; })) break;
            continue;
        }
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        if (!callerReads_) {
            callerReads_ = true;
            StopWatch();
        }
        lock.unlock();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd fds[2] = {{linkFd_, POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        const int rc = ::poll(fds, 2, static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX)));
        TBFReadStep step;
        if (rc < 0 && errno != EINTR) {
            step.error = source_.stream->WaitFailed(errno);
        } else if (rc > 0 && fds[1].revents == 0) {
            if ((fds[0].revents & POLLNVAL) != 0) {
                step.error = source_.stream->WaitFailed(EBADF);
            } else if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                step = source_.stream->ReadSome(callerChunk_);
            }
        }
        if (step.idle) Pause(kIdlePauseMs);
        lock.lock();
        // A close met here fails this Read, and the client closes there.
        TakeStep(step, callerChunk_);
    }
    callerReads_ = false;
    if (wanted > 0 && !enough()) error_ = TBFLinkError::Timeout();
    if (terminated_ && !error_) error_ = TBFLinkError::Aborted();
    const bool short_ = waitAll ? Buffered() < wanted : Buffered() == 0;
    if (wanted > 0 && short_) {
        count = 0;
        buffer.clear();
        ResumeWatch();
        return error_ ? error_ : TBFLinkError::Timeout();
    }
    const std::size_t n = std::min(wanted, Buffered());
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(taken_);
    buffer.assign(first, first + static_cast<std::ptrdiff_t>(n));
    taken_ += n;
    // What was read goes at once when nothing is left, else once it is half
    // the buffer: a stream read in small pieces is not moved per piece.
    if (taken_ == buffer_.size()) {
        buffer_.clear();
        taken_ = 0;
    } else if (taken_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken_));
        taken_ = 0;
    }
    count = static_cast<std::uint32_t>(n);
    ResumeWatch();
    const bool held = Buffered() > 0;
    lock.unlock();
    if (held) PostData();
    return std::nullopt;
}

}  // namespace tavrin::obex
