// One scan round.
#include "bluetooth/ScanRound.h"

#include "bluetooth/BFDiscovery.h"

#include <exception>

namespace tavrin::bluetooth {

TBFScanRound RunScanRound(TBFAPI& api, bool fromCache) {
    TBFScanRound round;
    // Stacks are detected anew at the start of every round, before the radio query.
    TBFAPIInfo(api).Refresh();
    std::optional<TBFBluetoothRadio> radio;
    // A radio query that raises is treated like finding none, so the round comes back with
    // radioPresent false.
    try {
        radio = FirstRadio(api);
    } catch (const std::exception&) {
        radio.reset();
    }
    if (!radio) return round;
    round.radio = *radio;
    TBFBluetoothDiscovery discovery(api);
    auto devices = discovery.Discovery(&round.radio, fromCache, true, false);
    // No list leaves radioPresent false even though round.radio is already filled in.
    if (!devices) return round;
    round.radioPresent = true;
    round.devices = std::move(*devices);
    return round;
}

}  // namespace tavrin::bluetooth
