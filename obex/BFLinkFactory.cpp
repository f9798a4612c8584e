// MakeLink and MakePushSession: the one place that decides how a client
// reaches its phone, by the client's transport and, for Bluetooth, by the
// stack of the radio the link goes through.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFNames.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFOBEXClient.h"
#include "obex/BFPushSession.h"

#include <iterator>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

using StackOpen = std::unique_ptr<TBFLink> (*)(TBFLinkEnv&, const TBFBluetoothRadio&);
struct StackPath {
    TBFBluetoothAPI stack;
    StackOpen open;       // the byte link; null when the stack gives none
    TBFPushRoute push;    // how Object Push goes through the stack
};
constexpr StackPath kStackPaths[] = {
    {baBlueSoleil, OpenBlueSoleilLink, TBFPushRoute::Link},
    {baWinSock, OpenMicrosoftLink, TBFPushRoute::Link},
    {baWidComm, OpenWidcommLink, TBFPushRoute::Link},
    {baToshiba, OpenToshibaLink, TBFPushRoute::Link},
    // BlueZ keeps RFCOMM and OBEX to itself: obexd runs the session.
    {baBlueZ, nullptr, TBFPushRoute::Obexd},
};

const StackPath* PathOf(TBFBluetoothAPI stack) {
    for (const StackPath& path : kStackPaths) {
        if (path.stack == stack) return &path;
    }
    return nullptr;
}

// The transport's radio, the first radio when none is set (it becomes the
// transport's).
TBFBluetoothRadio SettleRadio(TBFCustomClient& client) {
    const TBFAPI* api = client.Context().API;
    if (api == nullptr) throw EBFError(TransportNotAvailableText(atBluetooth));
    api->CheckTransport(atBluetooth);
    TBFBluetoothClientTransport& bt = client.BluetoothTransport();
    if (bt.Radio() == nullptr) {
        const std::optional<TBFBluetoothRadio> first = FirstRadio(*api);
        if (!first) throw EBFError("Radio module required");
        bt.SetRadio(&*first);
    }
    return *bt.Radio();
}

std::unique_ptr<TBFLink> OpenBluetoothLink(TBFLinkEnv& env) {
    const TBFBluetoothRadio radio = SettleRadio(env.client);
    const StackPath* path = PathOf(radio.API);
    if (path != nullptr && path->open != nullptr) return path->open(env, radio);
    throw EBFError(TransportNotAvailableText(atBluetooth));  // a stack without a connect path
}

using TransportOpen = std::unique_ptr<TBFLink> (*)(TBFLinkEnv&);
struct TransportPath {
    TBFAPITransport transport;
    TransportOpen open;
};
constexpr TransportPath kTransportPaths[] = {
    {atBluetooth, OpenBluetoothLink},
    {atIrDA, OpenIrDALink},
    {atCOM, OpenSerialPortLink},
};

}  // namespace

const TBFAPI& TBFLinkEnv::API() const {
    const TBFAPI* api = client.Context().API;
    if (api == nullptr) throw EBFError(TransportNotAvailableText(client.Transport()));
    return *api;
}

TBFPushRoute PushRoute(TBFCustomClient& client) {
    if (client.Transport() != atBluetooth) return TBFPushRoute::Link;
    try {
        const StackPath* path = PathOf(SettleRadio(client).API);
        return path != nullptr ? path->push : TBFPushRoute::Link;
    } catch (const std::exception&) {
        return TBFPushRoute::Link;  // MakeLink raises the reason
    }
}

std::unique_ptr<TBFPushSession> MakePushSession(TBFPushHost& host) {
    // By route: our OBEX session over the byte link, or obexd's.
    constexpr TBFPushOpen kPushSessions[] = {OpenLinkPushSession, OpenObexdPushSession};
    return kPushSessions[static_cast<int>(PushRoute(host.Client()))](host);
}

std::unique_ptr<TBFLink> MakeLink(TBFLinkEnv& env) {
    for (const TransportPath& path : kTransportPaths) {
        if (path.transport == env.client.Transport()) return path.open(env);
    }
    throw EBFError(TransportNotAvailableText(env.client.Transport()));
}

}  // namespace tavrin::obex
