#pragma once
// The one guard that keeps the phone transfers apart. A Bluetooth scan round
// reloads the stack libraries (a stack refresh) and so must never run while
// a send run is inside a stack call; two send runs would interleave their
// list changes; a data-line copy walks the same current list as a send run.
// Each of them begins here and ends here; a second one is refused while one
// is going on (a refused scan request is simply not made: Timer1 tries again
// at its next tick, the scan button stays as it is).
#include <mutex>

namespace tavrin::phone {

enum class TransferKind { None, ScanRound, BluetoothSend, DataLineCopy };

class TTransferGate {
public:
    // True when nothing was going on; `kind` is going on from now.
    bool TryBegin(TransferKind kind);
    // Ends `kind` when it is the one going on (a stray End changes nothing).
    void End(TransferKind kind);
    TransferKind Current() const;

private:
    mutable std::mutex mutex_;
    TransferKind current_ = TransferKind::None;
};

}  // namespace tavrin::phone
