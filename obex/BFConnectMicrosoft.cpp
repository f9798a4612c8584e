// The Microsoft stack's connect path: an RFCOMM socket of family 32 through
// the bound Winsock entry points, connected without blocking while the
// caller's messages keep flowing, given up after ConnectTimeOut. Its close
// is the socket's (TBFWinsockLink).
#include "bluetooth/BFAPI.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFWinsockConnect.h"
#include "stackabi/BFDetectRecords.h"

#include <cstring>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

TBFConnectedSocket ConnectRfcomm(TBFLinkEnv& env) {
    const TBFAPI& api = env.API();
    errno = 0;
    const BFSocket s = WinsockEntry<PFN_socket>(api, WinsockFn::socket)(kAfBth, kSockStream, kBthProtoRfcomm);
    if (s == kInvalidSocket) platform::RaiseLastOSError();
    TBFPendingSocket pending(api, s);

    const TBFBluetoothClientTransport& bt = env.client.BluetoothTransport();
    if (bt.Authentication()) SetSocketOption(api, s, kSolRfcomm, kSoBtAuthenticate, 1, true);
    if (bt.Encryption()) SetSocketOption(api, s, kSolRfcomm, kSoBtEncrypt, 1, true);

    const std::uint8_t channel = env.client.FindChannel();
    TSockAddrBth address{};
    int length = sizeof address;
    errno = 0;
    if (WinsockEntry<PFN_WSAStringToAddressA>(api, WinsockFn::WSAStringToAddressA)(bt.Address().c_str(), kAfBth,
                                                                                   nullptr, &address, &length) != 0) {
        platform::RaiseLastOSError();
    }
    const TGUIDBytes uuid = GUIDToNativeBytes(bt.ServiceUUID());
    std::memcpy(address.serviceClassId, uuid.data(), uuid.size());
    address.port = channel;

    return ConnectWinsockSocket(env, pending, &address, sizeof address, env.client.ConnectTimeOut());
}

class TBFMicrosoftLink final : public TBFWinsockLink {
public:
    explicit TBFMicrosoftLink(TBFLinkEnv& env) : TBFWinsockLink(ConnectRfcomm(env)) {}
};

}  // namespace

std::unique_ptr<TBFLink> OpenMicrosoftLink(TBFLinkEnv& env, const TBFBluetoothRadio&) {
    return std::make_unique<TBFMicrosoftLink>(env);
}

}  // namespace tavrin::obex
