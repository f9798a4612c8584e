#pragma once
// BTSend: one send run. It connects an Object Push client to the phone
// through the radio of the last scan round and pushes every sendable entry
// of the current list, in list order: a sent entry moves to the history
// list in state 2, a missing file in state 6, a failed one stays in state 3.
// The hint bar tells each step; the three counters record the outcome.
//
// The run walks the current list itself, not a copy: a line that leaves the
// list moves the next one into its position. Each decision about a line is
// made and applied in one hold of the worker lock; a line is found again by
// its text after a push (outside the lock), so a list changed meanwhile by
// the user or a download never has the wrong line removed or overwritten.
//
// The client is made by the constructor, on the thread that starts the run
// (the GUI thread): its reader's messages are handled there while the run's
// thread waits. The transfer gate must have been taken for the run
// (TransferKind::BluetoothSend); the run gives it back when it ends.
//
// Through a BlueZ radio the client pairs the phone with the scan worker's
// open authenticator and pushes through obexd; the entries end in the same
// states, hints and counters.
#include "app/phone/BTDevice.h"
#include "obex/BFObjectPushClient.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tavrin::phone {

// Client settings a run may override (0: the client's default). The program
// uses the defaults; tests shorten the waits on a phone that never answers.
struct TSendOptions {
    std::uint32_t readTimeOutMs = 0;
    std::uint32_t connectTimeOutMs = 0;
};

class TBTSend {
public:
    // Starts the run at once. `address` is the phone's 19-character address
    // text.
    TBTSend(TBTDevice& device, std::string address, TSendOptions options = {});
    // Stops the run (RequestStop) and waits for its thread.
    ~TBTSend();
    TBTSend(const TBTSend&) = delete;
    TBTSend& operator=(const TBTSend&) = delete;

    // The program is closing: the object being pushed is aborted at its
    // next packet and no further entry is started; the entry keeps its
    // line (state 3 when the push failed, state 2 in the history when the
    // phone had already taken it). Returns at once.
    void RequestStop();
    bool Finished() const { return finished_.load(); }

private:
    void Execute();
    void Connect();
    // Handles line `i` of the current list; returns the next position.
    std::size_t SendLine(std::size_t i, bool& stop);
    void Progress(std::int64_t position, std::int64_t size, bool& abort);

    TBTDevice& device_;
    std::string address_;
    std::unique_ptr<obex::TBFObjectPushClient> client_;
    std::atomic<bool> stop_{false};
    bool abortedPush_ = false;  // the push in progress was aborted (run's thread only)
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tavrin::phone
