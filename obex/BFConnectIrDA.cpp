// The IrDA connect path: a socket of family 26 through the bound Winsock
// entry points, connected to the peer's IAS service ("OBEX"). Linux kernels
// of today have no IrDA family, so on them the open fails with the
// platform's error for the failed socket call.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFWinsockConnect.h"
#include "stackabi/BFDetectRecords.h"

#include <algorithm>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

// The IrDA open waits at most this long for its connect event.
constexpr std::uint32_t kIrDAConnectWaitMs = 40000;

TBFConnectedSocket ConnectIrLMP(TBFLinkEnv& env) {
    const TBFAPI& api = env.API();
    api.CheckTransport(atIrDA);
    errno = 0;
    const BFSocket s = WinsockEntry<PFN_socket>(api, WinsockFn::socket)(kAfIrDA, kSockStream, 0);
    if (s == kInvalidSocket) platform::RaiseLastOSError();
    TBFPendingSocket pending(api, s);
    if (env.client.IrDA9WireMode()) SetSocketOption(api, s, kSolIrLMP, kIrLMP9WireMode, 1, true);

    const TBFIrDAClientTransport& irda = env.client.IrDATransport();
    TSockAddrIrDA address{};
    address.irdaAddressFamily = kAfIrDA;
    const std::uint32_t id = IrDAAddressToInt(irda.Address());
    address.irdaDeviceID[0] = static_cast<std::uint8_t>(id >> 24);
    address.irdaDeviceID[1] = static_cast<std::uint8_t>(id >> 16);
    address.irdaDeviceID[2] = static_cast<std::uint8_t>(id >> 8);
    address.irdaDeviceID[3] = static_cast<std::uint8_t>(id);
    // The field holds 24 characters and its terminator; a longer name is cut.
    const std::string& service = irda.Service();
    std::copy_n(service.begin(), std::min<std::size_t>(service.size(), sizeof address.irdaServiceName - 1),
                address.irdaServiceName);
    return ConnectWinsockSocket(env, pending, &address, sizeof address, kIrDAConnectWaitMs);
}

class TBFIrDALink final : public TBFWinsockLink {
public:
    explicit TBFIrDALink(TBFLinkEnv& env) : TBFWinsockLink(ConnectIrLMP(env)) {}
};

}  // namespace

std::unique_ptr<TBFLink> OpenIrDALink(TBFLinkEnv& env) { return std::make_unique<TBFIrDALink>(env); }

}  // namespace tavrin::obex
