#pragma once
// One data-line send run: every sendable entry (state 1, 2 or 3) of the
// current list is copied into the target folder, in list order, on a thread
// of its own so that a large file never freezes the window. A copied entry
// moves to the history list in state 2, a missing file in state 6; a copy
// that fails (or whose overwrite the user refused) stays in state 3. Each
// step has its hint; the two counters record the outcome.
//
// The run walks the current list itself (as the Bluetooth send run does):
// each decision about a line is made and applied in one hold of the worker
// lock; after a copy (outside the lock) the line is found again by its
// text. The overwrite question is asked without the lock, so the window
// stays free to answer it.
//
// The transfer gate must have been taken for the run
// (TransferKind::DataLineCopy); the run gives it back when it ends.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/dataline/DataLineHost.h"
#include "app/model/FileLists.h"
#include "app/phone/TransferGate.h"
#include "platform/Locks.h"

namespace tavrin::dataline {

struct TDataLineCounters {
    std::atomic<std::uint32_t> success{0};  // usbsucc
    std::atomic<std::uint32_t> failure{0};  // usbfail
};

// The hint texts, after the entry's title.
inline constexpr const char* kHintMissing = "  该文件不存在";
inline constexpr const char* kHintCopied = " 成功,需手机安装";
inline constexpr const char* kHintFailed = "  发送失败,请查看USB";
// A line of the current list that cannot be read ends the run.
inline constexpr const char* kHintUnreadable = "当前列表有一行无法读取，发送已停止";

struct TDataLineRunContext {
    model::TFileLists& lists;
    platform::ReentrantLock& workerLock;
    IDataLineHost& host;
    phone::TTransferGate& gate;
    TDataLineCounters& counters;
};

class TDataLineSend {
public:
    // Starts the run at once; `folder` is the target folder.
    TDataLineSend(TDataLineRunContext context, std::string folder);
    // Stops the run (RequestStop) and waits for its thread.
    ~TDataLineSend();
    TDataLineSend(const TDataLineSend&) = delete;
    TDataLineSend& operator=(const TDataLineSend&) = delete;

    // The program is closing: the copy in hand stops at its next block
    // (its entry fails, no half file stays) and no further entry starts.
    void RequestStop() { stop_ = true; }
    bool Finished() const { return finished_.load(); }

private:
    void Execute();
    // Handles line `i`; returns the next position.
    std::size_t CopyLine(std::size_t i, bool& end);

    TDataLineRunContext c_;
    std::string folder_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tavrin::dataline
