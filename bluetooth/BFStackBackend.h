#pragma once
// TBFStackBackend: one object per Bluetooth stack kind, behind the
// stack-neutral operations the rest of this folder needs: the stack's
// local radios, a device's services, a device search, ending the searches
// that can be cut short, and the stack's part in PIN authentication
// (BFStackPairing.h). Discovery (BFDiscovery.cpp) and the authenticator
// (BFAuthenticator.cpp) go through these and never ask which stack they
// have; MakeStackBackends (BFStackBackends.cpp) is the one table that knows
// the kinds, in the order radios are listed: BlueSoleil, Widcomm, Microsoft,
// Toshiba, BlueZ.
//
// The four library stacks are thin: they call through the stack-access
// object's bound tables at each call (BFStack<Name>.cpp), so a Refresh that
// rebinds the libraries leaves nothing stale in them. BlueZ is a backend
// folder of its own (bluez/: bluetoothd's object tree, radios and
// searches, the pairing agent and pairing, obexd's Object Push session);
// what it keeps between calls (the inquiries running through it) is state
// of its backend object, not of the process.
//
// Ownership and threads: TBFAPI makes its backends when it is made and
// holds them for its life; they refer back to it. Their operations may run
// on any thread (a search runs on the discovery worker); state a backend
// keeps is guarded by its own lock. Operations are reached through a const
// TBFAPI because they change nothing that the object detects.
#include "bluetooth/BFAPITypes.h"
#include "bluetooth/BFDevice.h"
#include "bluetooth/BFRadio.h"
#include "bluetooth/BFService.h"
#include "bluetooth/BFStackPairing.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::bluetooth {

class TBFAPI;

namespace stacks {
struct TBFDeviceSearch;
}

// A service query: the device's services through the stack of `radio`.
struct TBFServiceQuery {
    const TBFBluetoothRadio& radio;
    const std::string& address;
    bool fromCache = false;
    int toshibaWaitMs = 0;  // Toshiba: the limit of each of its completions
};

class TBFStackBackend {
public:
    TBFStackBackend() = default;
    TBFStackBackend(const TBFStackBackend&) = delete;
    TBFStackBackend& operator=(const TBFStackBackend&) = delete;
    virtual ~TBFStackBackend() = default;

    virtual TBFBluetoothAPI Kind() const = 0;
    // Adds the stack's local radios; called only while the stack is in the
    // stack-access object's APIs. Raises the stack's text where its radio
    // query can fail that way.
    virtual void AddRadios(TBFBluetoothRadios& radios) = 0;
    // A query that fails gives a shorter or empty list.
    virtual TBFBluetoothServices Services(const TBFServiceQuery& query) = 0;
    // The devices the stack reports for the search's radio; nullopt when
    // the stack gave no list.
    virtual std::optional<TBFBluetoothDevices> Devices(const stacks::TBFDeviceSearch& search) = 0;
    // Ends the searches running through this backend that can be cut short
    // and waits up to timeoutMs until each has told its radio to stop. Only
    // BlueZ's inquiry can; the others' searches end in their own time.
    virtual void StopSearches(int /*timeoutMs*/) {}
    // A new pairing part of the stack (BFStackPairing.h), for an
    // authenticator to own; null when the stack has no part in PIN
    // authentication.
    virtual std::unique_ptr<TBFStackPairing> MakePairing() const { return nullptr; }
};

using TBFStackBackends = std::vector<std::unique_ptr<TBFStackBackend>>;

// One backend per stack kind, in listing order.
TBFStackBackends MakeStackBackends(const TBFAPI& api);

}  // namespace tavrin::bluetooth
