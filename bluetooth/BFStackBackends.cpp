// MakeStackBackends: the one table of stack kinds. A library stack is a
// row of its operations (BFStack<Name>.cpp) served by one backend class; a
// stack with state of its own (BlueZ) makes its own backend object.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFStackBackend.h"
#include "bluetooth/BFStackPairing.h"
#include "bluetooth/BFStacks.h"

#include <iterator>

namespace tavrin::bluetooth {

namespace {

using namespace stacks;

using PairingMaker = std::unique_ptr<TBFStackPairing> (*)(const TBFAPI& api);

// What a library stack does, each through the stack-access object's bound
// tables.
struct TLibraryStackOps {
    void (*addRadios)(const TBFAPI& api, TBFBluetoothRadios& radios);
    TBFBluetoothServices (*services)(const TBFAPI& api, const TBFServiceQuery& query);
    std::optional<TBFBluetoothDevices> (*devices)(const TBFDeviceSearch& search);
};

class TLibraryStackBackend final : public TBFStackBackend {
public:
    TLibraryStackBackend(const TBFAPI& api, TBFBluetoothAPI kind, const TLibraryStackOps& ops, PairingMaker pairing)
        : api_(api), kind_(kind), ops_(ops), pairing_(pairing) {}

    TBFBluetoothAPI Kind() const override { return kind_; }
    void AddRadios(TBFBluetoothRadios& radios) override { ops_.addRadios(api_, radios); }
    TBFBluetoothServices Services(const TBFServiceQuery& query) override { return ops_.services(api_, query); }
    std::optional<TBFBluetoothDevices> Devices(const TBFDeviceSearch& search) override {
        return ops_.devices(search);
    }
    std::unique_ptr<TBFStackPairing> MakePairing() const override {
        return pairing_ != nullptr ? pairing_(api_) : nullptr;
    }

private:
    const TBFAPI& api_;
    TBFBluetoothAPI kind_;
    TLibraryStackOps ops_;
    PairingMaker pairing_;
};

using MakeBackend = std::unique_ptr<TBFStackBackend> (*)(const TBFAPI& api);

struct TStackRow {
    TBFBluetoothAPI kind;
    TLibraryStackOps ops;  // a library stack's operations
    PairingMaker pairing;  // its part in authentication; null: none
    MakeBackend make;      // a stack with a backend of its own; null for a library stack
};

const TStackRow kStacks[] = {
    {baBlueSoleil,
     {AddBlueSoleilRadios, [](const TBFAPI& api, const TBFServiceQuery& q) { return BlueSoleilServices(api, q.address); },
      BlueSoleilDevices},
     MakeBlueSoleilPairing, nullptr},
    {baWidComm,
     {AddWidcommRadios, [](const TBFAPI& api, const TBFServiceQuery& q) { return WidcommServices(api, q.address); },
      WidcommDevices},
     MakeWidcommPairing, nullptr},
    {baWinSock,
     {AddMicrosoftRadios,
      [](const TBFAPI& api, const TBFServiceQuery& q) { return MicrosoftServices(api, q.address, q.fromCache); },
      MicrosoftDevices},
     MakeMicrosoftPairing, nullptr},
    {baToshiba,
     {AddToshibaRadios,
      [](const TBFAPI& api, const TBFServiceQuery& q) {
          return ToshibaServices(api, q.address, q.fromCache, q.toshibaWaitMs);
      },
      ToshibaDevices},
     nullptr, nullptr},
    {baBlueZ, {}, nullptr, MakeBlueZBackend},
};

}  // namespace

TBFStackBackends MakeStackBackends(const TBFAPI& api) {
    TBFStackBackends backends;
    backends.reserve(std::size(kStacks));
    for (const TStackRow& row : kStacks) {
        if (row.make != nullptr) {
            backends.push_back(row.make(api));
        } else {
            backends.push_back(std::make_unique<TLibraryStackBackend>(api, row.kind, row.ops, row.pairing));
        }
    }
    return backends;
}

}  // namespace tavrin::bluetooth
