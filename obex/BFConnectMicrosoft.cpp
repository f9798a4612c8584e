// The Microsoft stack's connect path: an RFCOMM socket of family 32 through
// the bound Winsock entry points, connected without blocking while the
// caller's messages keep flowing, given up after ConnectTimeOut. The close
// path is the socket close every socket link shares.
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "obex/BFSocketOps.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <poll.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
Fn* Winsock(const TBFAPI& api, WinsockFn fn) {
    Fn* entry = api.Winsock().Table().Get<Fn>(fn);
    if (entry == nullptr) platform::RaiseLastOSError(ENOSYS);
    return entry;
}

// Closes a socket (and its event) that never became the client's link.
class PendingSocket {
public:
    PendingSocket(const TBFAPI& api, BFSocket socket) : api_(api), socket_(socket) {}
    ~PendingSocket() {
        if (socket_ == kInvalidSocket) return;
        MakeWinsockOps(api_.Winsock().Table(), socket_, event_)->Close();
    }
    void SetEvent(BFHandle event) { event_ = event; }
    void Release() { socket_ = kInvalidSocket; }

private:
    const TBFAPI& api_;
    BFSocket socket_;
    BFHandle event_ = 0;
};

void SetIntOption(const TBFAPI& api, BFSocket s, int level, int option, std::uint32_t value, bool raise) {
    auto* setOpt = api.Winsock().Table().Get<PFN_setsockopt>(WinsockFn::setsockopt);
    const int rc = setOpt != nullptr ? setOpt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value)
                                     : kSocketError;
    if (rc != 0 && raise) platform::RaiseLastOSError(setOpt != nullptr ? errno : ENOSYS);
}

}  // namespace

void TBFCustomClient::MicrosoftOpen() {
    const TBFAPI& api = API();
    errno = 0;
    const BFSocket s = Winsock<PFN_socket>(api, WinsockFn::socket)(kAfBth, kSockStream, kBthProtoRfcomm);
    if (s == kInvalidSocket) platform::RaiseLastOSError();
    PendingSocket pending(api, s);

    const TBFBluetoothClientTransport& bt = *bluetoothTransport_;
    if (bt.Authentication()) SetIntOption(api, s, kSolRfcomm, kSoBtAuthenticate, 1, true);
    if (bt.Encryption()) SetIntOption(api, s, kSolRfcomm, kSoBtEncrypt, 1, true);

    const std::uint8_t channel = FindChannel();
    TSockAddrBth address{};
    int length = sizeof address;
    errno = 0;
    if (Winsock<PFN_WSAStringToAddressA>(api, WinsockFn::WSAStringToAddressA)(bt.Address().c_str(), kAfBth, nullptr,
                                                                              &address, &length) != 0) {
        platform::RaiseLastOSError();
    }
    const TGUIDBytes uuid = GUIDToNativeBytes(bt.ServiceUUID());
    std::memcpy(address.serviceClassId, uuid.data(), uuid.size());
    address.port = channel;

    pending.Release();
    ConnectSocket(s, &address, sizeof address, connectTimeOut_);
}

void TBFCustomClient::ConnectSocket(BFSocket s, const void* address, int addressLength, std::uint32_t limitMs) {
    const TBFAPI& api = API();
    PendingSocket pending(api, s);
    errno = 0;
    const BFHandle event = Winsock<PFN_WSACreateEvent>(api, WinsockFn::WSACreateEvent)();
    if (event == 0) platform::RaiseLastOSError();
    pending.SetEvent(event);
    errno = 0;
    if (Winsock<PFN_WSAEventSelect>(api, WinsockFn::WSAEventSelect)(s, event, kFdReadConnectClose) != 0) {
        platform::RaiseLastOSError();
    }
    // The outcome arrives as the connect event, whatever connect() says.
    Winsock<PFN_connect>(api, WinsockFn::connect)(s, address, addressLength);

    const int code = AwaitSocketConnect(s, event, limitMs);
    if (code != 0) platform::RaiseLastOSError(code);
    ApplySocketOptions(s);

    pending.Release();
    socket_ = MakeWinsockOps(api.Winsock().Table(), s, event);
    socketEvent_ = static_cast<int>(event);
    connectionHandle_ = static_cast<std::int32_t>(s);
    linkKind_ = LinkKind::Socket;
    closePath_ = ClosePath::Socket;
}

int TBFCustomClient::AwaitSocketConnect(BFSocket s, BFHandle event, std::uint32_t limitMs) {
    auto* enumEvents = API().Winsock().Table().Get<PFN_WSAEnumNetworkEvents>(WinsockFn::WSAEnumNetworkEvents);
    if (enumEvents == nullptr) return ENOSYS;
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (passed >= limit) return kErrTimedOut;
        const auto left = (limit - passed).count();
        const int wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        // Messages of the calling thread's windows are handled meanwhile.
        if (platform::MessageLoop::WaitForFd(static_cast<int>(event), POLLIN, wait) !=
            platform::MessageLoop::FdWait::Ready) {
            continue;  // the limit check above ends it
        }
        TWSANetworkEvents events{};
        errno = 0;
        if (enumEvents(s, event, &events) != 0) return errno != 0 ? errno : kErrTimedOut;
        if ((events.lNetworkEvents & kFdConnect) != 0) return events.iErrorCode[kFdConnectBit];
        if ((events.lNetworkEvents & kFdClose) != 0) {
            return events.iErrorCode[kFdCloseBit] != 0 ? events.iErrorCode[kFdCloseBit] : kErrConnectionReset;
        }
    }
}

void TBFCustomClient::ApplySocketOptions(BFSocket s) {
    const TBFAPI& api = API();
    SetIntOption(api, s, kSolSocket, kSoRcvTimeo, readTimeOut_, false);
    SetIntOption(api, s, kSolSocket, kSoSndTimeo, writeTimeOut_, false);
    SetIntOption(api, s, kSolSocket, kSoRcvBuf, readBuffer_, false);
    SetIntOption(api, s, kSolSocket, kSoSndBuf, writeBuffer_, false);
}

}  // namespace tavrin::obex
