#include "obex/BFSocketOps.h"

#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    explicit NativeOps(int fd) : fd_(fd) {}
    ~NativeOps() override { Close(); }

    int EventDescriptor() const override { return fd_; }
    int SendDescriptor() const override { return fd_; }

    long TakeEvents() override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) < 0) return -1;
        if ((p.revents & (POLLERR | POLLNVAL)) != 0) return kFdClose;
        if ((p.revents & (POLLIN | POLLHUP)) == 0) return 0;
        std::uint8_t probe;
        const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return kFdRead;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return kFdClose;
    }
    int Receive(std::uint8_t* buffer, int length) override {
        return static_cast<int>(::recv(fd_, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT));
    }
    int Send(const std::uint8_t* data, int length) override {
        return static_cast<int>(::send(fd_, data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT));
    }
    void Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<TBFSocketOps> MakeWinsockOps(const TBFEntryTable<WinsockFn>& table, BFSocket socket, BFHandle event) {
    return std::make_unique<WinsockOps>(table, socket, event);
}

std::unique_ptr<TBFSocketOps> MakeNativeSocketOps(int fd) { return std::make_unique<NativeOps>(fd); }

}  // namespace tavrin::obex
