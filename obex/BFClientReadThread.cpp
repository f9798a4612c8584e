#include "obex/BFClientReadThread.h"

#include "obex/BFCustomClient.h"
#include "obex/BFLink.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrin::obex {

TBFClientReadThread::TBFClientReadThread(Source source)
    : source_(source), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wakeFd_) platform::RaiseLastOSError();
    chunk_.resize(std::max<std::uint32_t>(source_.readBuffer, 1));
    thread_ = std::thread([this] { Execute(); });
}

TBFClientReadThread::~TBFClientReadThread() { Terminate(); }

void TBFClientReadThread::Terminate() {
    {
        std::lock_guard lock(lock_);
        terminated_ = true;
    }
    roomEvent_.notify_all();
    dataEvent_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void TBFClientReadThread::Execute() {
    while (!terminated_) {
        {
            std::unique_lock lock(lock_);
            // After an error the thread has nothing more to do until the
            // client closes; with a full buffer it waits for room.
            roomEvent_.wait(lock, [this] { return terminated_ || (!error_ && buffer_.size() < kMaxBuffered); });
            if (terminated_) break;
        }
        Step();
        Notify();
    }
}

void TBFClientReadThread::Step() {
    TBFLinkStream& stream = *source_.stream;
    pollfd fds[2] = {{stream.WaitDescriptor(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) Fail(stream.WaitFailed(errno));
        return;
    }
    if (terminated_) return;
    if ((fds[0].revents & POLLNVAL) != 0) return Fail(stream.WaitFailed(EBADF));
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    TBFReadStep step = stream.ReadSome(chunk_);
    if (step.bytes > 0) return Append(chunk_.data(), step.bytes);
    if (step.error) {
        const bool peerClosed = step.error->kind == TBFLinkError::Kind::PeerClosed;
        Fail(std::move(*step.error));
        // Bytes that came with the close stay deliverable; the client's
        // window closes the link.
        if (peerClosed) platform::PostMessage(source_.window, kClientDataMessage, kClientPeerClosed, 0);
        return;
    }
    if (step.idle) {
        pollfd wake{wakeFd_.get(), POLLIN, 0};
        ::poll(&wake, 1, 1);
    }
}

void TBFClientReadThread::Append(const std::uint8_t* data, std::size_t size) {
    {
        std::lock_guard lock(lock_);
        buffer_.insert(buffer_.end(), data, data + size);
    }
    dataEvent_.notify_all();
}

void TBFClientReadThread::Fail(TBFLinkError error) {
    {
        std::lock_guard lock(lock_);
        if (error_) return;
        // A failed call that left no code still failed.
        if (error.kind == TBFLinkError::Kind::System && error.code == 0) error.code = EIO;
        error_ = std::move(error);
    }
    dataEvent_.notify_all();
}

void TBFClientReadThread::Notify() {
    {
        std::lock_guard lock(lock_);
        if (error_ || buffer_.empty()) return;
    }
    if (source_.dataPosted != nullptr && !source_.dataPosted->exchange(true)) {
        if (!platform::PostMessage(source_.window, kClientDataMessage, kClientDataNotify, 0)) {
            source_.dataPosted->store(false);
        }
    }
}

std::size_t TBFClientReadThread::Held() {
    std::lock_guard lock(lock_);
    return buffer_.size();
}

std::optional<TBFLinkError> TBFClientReadThread::Read(bluetooth::TBFByteArray& buffer, std::uint32_t& count,
                                                      bool waitAll, std::uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    const std::size_t wanted = count;
    const auto enough = [&] {
        return error_ || terminated_ || (waitAll ? buffer_.size() >= wanted : !buffer_.empty());
    };
    if (wanted > 0 && !dataEvent_.wait_for(lock, std::chrono::milliseconds(timeoutMs), enough) && !error_) {
        error_ = TBFLinkError::Timeout();
    }
    if (terminated_ && !error_) error_ = TBFLinkError::Aborted();
    const bool short_ = waitAll ? buffer_.size() < wanted : buffer_.empty();
    if (wanted > 0 && short_) {
        count = 0;
        buffer.clear();
        return error_ ? error_ : TBFLinkError::Timeout();
    }
    const std::size_t n = std::min(wanted, buffer_.size());
    buffer.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    count = static_cast<std::uint32_t>(n);
    lock.unlock();
    roomEvent_.notify_all();
    return std::nullopt;
}

}  // namespace tavrin::obex
