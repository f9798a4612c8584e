#include "obex/BFWinsockConnect.h"

#include "obex/BFCustomClient.h"
#include "platform/MessageLoop.h"
#include "stackabi/BFDetectRecords.h"

#include <chrono>
#include <climits>
#include <poll.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the connect event of a socket selected on `event`: 0 when
// connected, else the error code (10060 when nothing came in time).
int AwaitSocketConnect(const TBFAPI& api, BFSocket s, BFHandle event, std::uint32_t limitMs) {
    auto* enumEvents = api.Winsock().Table().Get<PFN_WSAEnumNetworkEvents>(WinsockFn::WSAEnumNetworkEvents);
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

}  // namespace

TBFPendingSocket::~TBFPendingSocket() {
    if (socket_ == kInvalidSocket) return;
    MakeWinsockOps(api_.Winsock().Table(), socket_, event_)->Close();
}

std::unique_ptr<TBFSocketOps> TBFPendingSocket::Release() {
    const BFSocket socket = std::exchange(socket_, kInvalidSocket);
    return MakeWinsockOps(api_.Winsock().Table(), socket, event_);
}

void SetSocketOption(const TBFAPI& api, BFSocket s, int level, int option, std::uint32_t value, bool raise) {
    auto* setOpt = api.Winsock().Table().Get<PFN_setsockopt>(WinsockFn::setsockopt);
    const int rc = setOpt != nullptr ? setOpt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value)
                                     : kSocketError;
    if (rc != 0 && raise) platform::RaiseLastOSError(setOpt != nullptr ? errno : ENOSYS);
}

TBFConnectedSocket ConnectWinsockSocket(TBFLinkEnv& env, TBFPendingSocket& socket, const void* address,
                                        int addressLength, std::uint32_t limitMs) {
    const TBFAPI& api = env.API();
    const BFSocket s = socket.Socket();
    errno = 0;
    const BFHandle event = WinsockEntry<PFN_WSACreateEvent>(api, WinsockFn::WSACreateEvent)();
    if (event == 0) platform::RaiseLastOSError();
    socket.SetEvent(event);
    errno = 0;
    if (WinsockEntry<PFN_WSAEventSelect>(api, WinsockFn::WSAEventSelect)(s, event, kFdReadConnectClose) != 0) {
        platform::RaiseLastOSError();
    }
    // The outcome arrives as the connect event, whatever connect() says.
    WinsockEntry<PFN_connect>(api, WinsockFn::connect)(s, address, addressLength);

    const int code = AwaitSocketConnect(api, s, event, limitMs);
    if (code != 0) platform::RaiseLastOSError(code);
    const TBFCustomClient& client = env.client;
    SetSocketOption(api, s, kSolSocket, kSoRcvTimeo, client.ReadTimeOut(), false);
    SetSocketOption(api, s, kSolSocket, kSoSndTimeo, client.WriteTimeOut(), false);
    SetSocketOption(api, s, kSolSocket, kSoRcvBuf, client.ReadBuffer(), false);
    SetSocketOption(api, s, kSolSocket, kSoSndBuf, client.WriteBuffer(), false);
    return {socket.Release(), s};
}

}  // namespace tavrin::obex
