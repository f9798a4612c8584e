#pragma once
// One round of the phone scan, as the scan worker runs it: detect the stacks
// anew, take the first radio, and run a blocking discovery through it that
// does not use the stack's cache and fetches no services.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFDevice.h"
#include "bluetooth/BFRadio.h"

#include <optional>

namespace tavrin::bluetooth {

struct TBFScanRound {
    bool radioPresent = false;  // a radio was found and the discovery gave a list
    TBFBluetoothRadio radio;    // the radio the round used (cleared when none)
    TBFBluetoothDevices devices;  // in discovery order
};

// Refresh, FirstRadio (a radio query that raises counts as no radio), then
// Discovery(radio, fromCache false, blocking, without services). A discovery
// that gives no list makes radioPresent false; one that raises (a stack
// error during the inquiry) is let through to the caller.
TBFScanRound RunScanRound(TBFAPI& api, bool fromCache = false);

}  // namespace tavrin::bluetooth
