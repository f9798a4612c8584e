#pragma once
// One data-line send run: every sendable entry (state 1, 2 or 3) of the
// current list is copied into the target folder, in list order, on a thread
// of its own so that a large file never freezes the window. A copied entry
// moves to the history list in state 2, a missing file in state 6; a copy
// that fails (or whose overwrite the user refused) stays in state 3. Each
// step has its hint; the two counters record the outcome.
//
// The run walks the current list itself (as the Bluetooth send run does):
// each decision about a line is made in one hold of the worker lock; its
// outcome is applied later, the line found again by its text. The
// overwrite question is asked without the lock, so the window stays free to
// answer it.
//
// Batches: copied files are flushed to the drive together (see CopyEntry.h),
// so entries wait in a batch - their bytes at temporary names - until the
// batch is committed; only then is each of them reported (hint, history,
// counter), in list order, and a missing file's entry waits its turn too.
// A batch is committed once it holds kBatchFiles entries or kBatchBytes
// bytes, once kBatchTime has passed since it began, after a copy that
// failed, at a stop and at the run's end - so hints keep coming and a
// pulled cable costs at most entries that were never reported. It is
// committed before an entry whose name exists on the drive or is taken by
// an entry of the batch (compared without case, as FAT does), so that the
// question for an existing name and the fate of a second file of the same
// name come out as they would one entry at a time.
//
// The transfer gate must have been taken for the run
// (TransferKind::DataLineCopy); the run gives it back when it ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

    // A batch's bounds.
    static constexpr std::size_t kBatchFiles = 64;
    static constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;
    static constexpr std::chrono::milliseconds kBatchTime{1000};

private:
    struct Pending;
    void Execute();
    // Handles line `i`; returns the next position.
    std::size_t CopyLine(std::size_t i, bool& end);
    // Commits the batch and reports its entries; `next` (the walk's next
    // position) comes back moved past the lines that left the list.
    std::size_t Commit(std::size_t next);
    bool BatchTakes(const std::string& target) const;

    TDataLineRunContext c_;
    std::string folder_;
    bool onFat_ = false;  // names in the folder are mapped (CopyEntry.h)
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::vector<Pending> batch_;
    std::int64_t batchBytes_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
    std::thread thread_;
};

}  // namespace tavrin::dataline
