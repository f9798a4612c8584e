#pragma once
// Internal: the connect tail the Winsock socket paths (Microsoft RFCOMM,
// IrDA) share: an event object, the event selection, a connect that does not
// block and the wait for its outcome while the caller's messages keep
// flowing, then the socket options from the client's settings.
#include "bluetooth/BFAPI.h"
#include "obex/BFLink.h"
#include "obex/BFSocketOps.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <cerrno>
#include <memory>

namespace tavrin::obex {

// A bound Winsock entry point; raises SystemError ENOSYS when the stack
// lacks it.
template <typename Fn>
Fn* WinsockEntry(const bluetooth::TBFAPI& api, stackabi::WinsockFn fn) {
    Fn* entry = api.Winsock().Table().Get<Fn>(fn);
    if (entry == nullptr) platform::RaiseLastOSError(ENOSYS);
    return entry;
}

// A socket that is not a link yet: closed (with its event) when it goes
// unless released.
class TBFPendingSocket {
public:
    TBFPendingSocket(const bluetooth::TBFAPI& api, stackabi::BFSocket socket) : api_(api), socket_(socket) {}
    ~TBFPendingSocket();
    TBFPendingSocket(const TBFPendingSocket&) = delete;
    TBFPendingSocket& operator=(const TBFPendingSocket&) = delete;

    stackabi::BFSocket Socket() const { return socket_; }
    void SetEvent(stackabi::BFHandle event) { event_ = event; }
    // The socket and its event as the link's stream.
    std::unique_ptr<TBFSocketOps> Release();

private:
    const bluetooth::TBFAPI& api_;
    stackabi::BFSocket socket_;
    stackabi::BFHandle event_ = 0;
};

// Sets an integer socket option; a failure raises SystemError when `raise`.
void SetSocketOption(const bluetooth::TBFAPI& api, stackabi::BFSocket socket, int level, int option,
                     std::uint32_t value, bool raise);

// A connected socket and the calls it is used with.
struct TBFConnectedSocket {
    std::unique_ptr<TBFSocketOps> ops;
    stackabi::BFSocket socket;
};

// Connects `socket` to `address`, giving up after limitMs (10060), and
// applies the client's buffers and time-outs. Raises SystemError with the
// connect's code; the socket is closed then.
TBFConnectedSocket ConnectWinsockSocket(TBFLinkEnv& env, TBFPendingSocket& socket, const void* address,
                                        int addressLength, std::uint32_t limitMs);

// A link over a connected Winsock socket, its handle the socket. Its close
// is the socket's: event selection cleared, event closed, socket closed.
class TBFWinsockLink : public TBFLink {
public:
    TBFLinkStream& Stream() override { return stream_; }
    std::int32_t Handle() const override { return static_cast<std::int32_t>(socket_); }

protected:
    explicit TBFWinsockLink(TBFConnectedSocket connected)
        : stream_(std::move(connected.ops)), socket_(connected.socket) {}

private:
    TBFSocketStream stream_;
    stackabi::BFSocket socket_;
};

}  // namespace tavrin::obex
