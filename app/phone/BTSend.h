#pragma once
// BTSend: one send run. It connects an Object Push client to each chosen
// phone through the radio of the last scan round and pushes every sendable
// entry of the current list, in list order: a sent entry moves to the
// history list in state 2, a missing file in state 6, a failed one stays in
// state 3. The hint bar tells each step; the three counters record the
// outcome, per phone and file.
//
// The run walks the current list itself, not a copy: a line that leaves the
// list moves the next one into its position. Each decision about a line is
// made and applied in one hold of the worker lock; a line is found again by
// its text after a push (outside the lock), so a list changed meanwhile by
// the user or a download never has the wrong line removed or overwritten.
//
// Several phones: each phone has its own client (so its own push session:
// our OBEX session over its own link on the stand-in stacks, its own obexd
// session through BlueZ) and its own thread, and walks the list by itself;
// at most kSessionsPerRadio sessions are open at once (what one radio
// holds), the other phones wait for a free one in the order they were
// chosen. SendLedger.h says when an entry is settled: it goes to the
// history once every phone this run chose for it has it, and otherwise
// stays in state 3 naming the phones that still lack it (Spare1). A phone
// that fails to connect or loses its link does not stop the others. Every
// hint then starts with the phone's name and ": " (its device-list name, or
// its address when the list has none); the progress bar shows the whole
// run (bytes of all phones), each phone's device row its own percentage.
// With one phone chosen the run is exactly the run to one phone: no name
// before the hints, the progress bar per file, no row percentages, and the
// run's own thread does the pushing.
//
// The clients are made by the constructor, on the thread that starts the
// run (the GUI thread): their readers' messages are handled there while the
// phones' threads wait. The transfer gate must have been taken for the run
// (TransferKind::BluetoothSend); the run gives it back when it ends.
//
// Through a BlueZ radio the client pairs the phone with the scan worker's
// open authenticator and pushes through obexd; the entries end in the same
// states, hints and counters.
#include "app/phone/BTDevice.h"
#include "app/phone/SendLedger.h"
#include "obex/BFObjectPushClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::phone {

// Client settings a run may override (0: the client's default). The program
// uses the defaults; tests shorten the waits on a phone that never answers
// and lower the number of sessions at once.
struct TSendOptions {
    std::uint32_t readTimeOutMs = 0;
    std::uint32_t connectTimeOutMs = 0;
    std::size_t sessionsPerRadio = 0;
};

class TBTSend {
public:
    // The Object Push sessions one radio holds at once.
    static constexpr std::size_t kSessionsPerRadio = bluetooth::kRadioSessions;

    // Starts the run at once. `address` is the phone's 19-character address
    // text.
    TBTSend(TBTDevice& device, std::string address, TSendOptions options = {});
    // The same to every phone of `addresses` (at least one; repeats are
    // sent to once).
    TBTSend(TBTDevice& device, std::vector<std::string> addresses, TSendOptions options = {});
    // Stops the run (RequestStop) and waits for its thread.
    ~TBTSend();
    TBTSend(const TBTSend&) = delete;
    TBTSend& operator=(const TBTSend&) = delete;

    // The program is closing: the object being pushed to each phone is
    // aborted at its next packet and no further entry is started; the entry
    // keeps its line (state 3 when a push failed, state 2 in the history
    // when every phone had it). Returns at once.
    void RequestStop();
    bool Finished() const { return finished_.load(); }

    // The most sessions that were open at once in this run.
    std::size_t MostSessionsAtOnce() const { return mostSessions_.load(); }

private:
    struct Phone {
        std::string address;
        std::string prefix;  // before each hint: "Name: ", or empty for a run to one phone
        std::unique_ptr<obex::TBFObjectPushClient> client;
        bool abortedPush = false;  // the push in progress was aborted (the phone's thread only)
        // Under the worker lock: bytes this phone is to take in the run,
        // bytes of the entries it is done with, the push in progress.
        std::int64_t planned = 0;
        std::int64_t done = 0;
        std::int64_t position = 0;
        int rowPercent = -1;
    };

    void Execute();
    void Prepare();
    void RunPhone(std::size_t p);
    void Connect(Phone& phone);
    // Handles the line at the phone's cursor and moves the cursor on.
    void SendLine(std::size_t p, bool& stop);
    void Progress(std::size_t p, std::int64_t position, std::int64_t size, bool& abort);
    // Under the worker lock: writes what settling an entry means to the list.
    void ApplySettle(TSendLedger::Settle settle, long index, const model::TFileInfo& entry);
    void FileDone(Phone& phone, std::int64_t bytes);
    void ShowRunProgress(Phone& phone);
    bool TakeSession();
    void GiveSession();

    TBTDevice& device_;
    std::vector<std::unique_ptr<Phone>> phones_;
    bool several_ = false;
    TSendLedger ledger_;  // under the worker lock
    std::size_t sessionsPerRadio_ = kSessionsPerRadio;
    std::mutex sessionMutex_;
    std::condition_variable sessionFree_;
    std::size_t sessionsOpen_ = 0;
    std::atomic<std::size_t> mostSessions_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tavrin::phone
