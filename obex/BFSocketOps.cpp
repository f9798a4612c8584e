#include "obex/BFSocketOps.h"

#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

class WinsockOps final : public TBFSocketOps {
public:
    WinsockOps(const TBFEntryTable<WinsockFn>& table, BFSocket socket, BFHandle event)
        : table_(table), socket_(socket), event_(event) {}
    ~WinsockOps() override { Close(); }

    int EventDescriptor() const override { return static_cast<int>(event_); }
    int SendDescriptor() const override { return static_cast<int>(socket_); }

    long TakeEvents() override {
        auto* enumEvents = table_.Get<PFN_WSAEnumNetworkEvents>(WinsockFn::WSAEnumNetworkEvents);
        if (enumEvents == nullptr) return -1;
        TWSANetworkEvents events{};
        if (enumEvents(socket_, event_, &events) != 0) return -1;
        return events.lNetworkEvents;
    }
    int Receive(std::uint8_t* buffer, int length) override {
        auto* recvFn = table_.Get<PFN_recv>(WinsockFn::recv);
        if (recvFn == nullptr) return -1;
        return recvFn(socket_, reinterpret_cast<char*>(buffer), length, 0);
    }
    int Send(const std::uint8_t* data, int length) override {
        auto* sendFn = table_.Get<PFN_send>(WinsockFn::send);
        if (sendFn == nullptr) {
            errno = ENOSYS;
            return -1;
        }
        return sendFn(socket_, reinterpret_cast<const char*>(data), length, 0);
    }
    // Event selection cleared, event closed, socket closed.
    void Close() override {
        if (event_ != 0) {
            if (socket_ != kInvalidSocket) {
                if (auto* select = table_.Get<PFN_WSAEventSelect>(WinsockFn::WSAEventSelect)) select(socket_, event_, 0);
            }
            if (auto* closeEvent = table_.Get<PFN_WSACloseEvent>(WinsockFn::WSACloseEvent)) closeEvent(event_);
            event_ = 0;
        }
        if (socket_ != kInvalidSocket) {
            if (auto* closeFn = table_.Get<PFN_closesocket>(WinsockFn::closesocket)) closeFn(socket_);
            socket_ = kInvalidSocket;
        }
    }

private:
    const TBFEntryTable<WinsockFn>& table_;
    BFSocket socket_;
    BFHandle event_;
};

class NativeOps final : public TBFSocketOps {
public:
    explicit NativeOps(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    int EventDescriptor() const override { return fd_.get(); }
    int SendDescriptor() const override { return fd_.get(); }

    long TakeEvents() override {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) < 0) return -1;
        if ((p.revents & (POLLERR | POLLNVAL)) != 0) return kFdClose;
        if ((p.revents & (POLLIN | POLLHUP)) == 0) return 0;
        std::uint8_t probe;
        const ssize_t n = ::recv(fd_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return kFdRead;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return kFdClose;
    }
    int Receive(std::uint8_t* buffer, int length) override {
        return static_cast<int>(::recv(fd_.get(), buffer, static_cast<std::size_t>(length), MSG_DONTWAIT));
    }
    int Send(const std::uint8_t* data, int length) override {
        return static_cast<int>(
            ::send(fd_.get(), data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT));
    }
    void Close() override { fd_.reset(); }

private:
    platform::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<TBFSocketOps> MakeWinsockOps(const TBFEntryTable<WinsockFn>& table, BFSocket socket, BFHandle event) {
    return std::make_unique<WinsockOps>(table, socket, event);
}

std::unique_ptr<TBFSocketOps> MakeNativeSocketOps(platform::UniqueFd fd) {
    return std::make_unique<NativeOps>(std::move(fd));
}

// ---- The stream ----------------------------------------------------------------

TBFLinkError TBFSocketStream::WaitFailed(int) const { return TBFLinkError::NoAnswer(); }

TBFReadStep TBFSocketStream::ReadSome(TBFByteArray& chunk) {
    // A signalled event almost always means bytes are waiting, and a receive
    // that delivers needs nothing more. Only a receive that brings nothing
    // (it would block, the peer closed, it failed) asks which events are
    // pending, which also resets the event.
    const int n = ops_->Receive(chunk.data(), static_cast<int>(chunk.size()));
    if (n > 0) return {static_cast<std::size_t>(n), {}, false};
    const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EINTR || errno == kWinsockWouldBlock);
    const long events = ops_->TakeEvents();
    if (events < 0) return {0, TBFLinkError::NoAnswer(), false};
    // Bytes that came with the close stay deliverable; the client's window
    // closes the link.
    if ((events & kFdClose) != 0) return {0, TBFLinkError::PeerClosed(), false};
    if (!wouldBlock) return {0, TBFLinkError::NoAnswer(), false};
    // Nothing we asked for: do not spin on an event that stays set.
    return {0, {}, (events & kFdRead) == 0};
}

std::optional<TBFLinkError> TBFSocketStream::Write(const std::uint8_t* data, std::size_t size,
                                                   std::uint32_t timeoutMs) {
    std::size_t sent = 0;
    while (sent < size) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - sent, INT_MAX));
        const int n = ops_->Send(data + sent, chunk);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == kWinsockWouldBlock)) {
            if (!WaitWritable(ops_->SendDescriptor(), timeoutMs)) return TBFLinkError::NoAnswer();
            continue;
        }
        return TBFLinkError::System(n == 0 ? EPIPE : errno);
    }
    return std::nullopt;
}

}  // namespace tavrin::obex
