// MakeLink: the one place that decides how a client reaches its phone, by
// the client's transport and, for Bluetooth, by the stack of the radio the
// link goes through.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFNames.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"

#include <iterator>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

using StackOpen = std::unique_ptr<TBFLink> (*)(TBFLinkEnv&, const TBFBluetoothRadio&);
struct StackPath {
    TBFBluetoothAPI stack;
    StackOpen open;
};
constexpr StackPath kStackPaths[] = {
    {baBlueSoleil, OpenBlueSoleilLink},
    {baWinSock, OpenMicrosoftLink},
    {baWidComm, OpenWidcommLink},
    {baToshiba, OpenToshibaLink},
};

std::unique_ptr<TBFLink> OpenBluetoothLink(TBFLinkEnv& env) {
    const TBFAPI& api = env.API();
    api.CheckTransport(atBluetooth);
    TBFBluetoothClientTransport& bt = env.client.BluetoothTransport();
    if (bt.Radio() == nullptr) {
        const std::optional<TBFBluetoothRadio> first = FirstRadio(api);
        if (!first) throw EBFError("Radio module required");
        bt.SetRadio(&*first);
    }
    const TBFBluetoothRadio radio = *bt.Radio();
    for (const StackPath& path : kStackPaths) {
        if (path.stack == radio.API) return path.open(env, radio);
    }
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

std::unique_ptr<TBFLink> MakeLink(TBFLinkEnv& env) {
    for (const TransportPath& path : kTransportPaths) {
        if (path.transport == env.client.Transport()) return path.open(env);
    }
    throw EBFError(TransportNotAvailableText(env.client.Transport()));
}

}  // namespace tavrin::obex
