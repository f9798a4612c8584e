#pragma once
// TThreadLoad: one download task. Its thread puts the file's entry into the
// current list in state 0 (the row reads "下载 " + percentage), fetches the
// resource's icon into gameIcons/, downloads the file with its own download
// component, retries transient failures by resuming, and leaves the entry in
// state 1 (waiting to be sent) or 4 (download failed).
//
// The file. The transfer writes "NAME.part" beside the file and the whole
// file takes the name only when it is complete, so a file of that name is
// never cut or mixed with stale bytes before a whole new copy is there. A
// fresh task starts the .part over; a task for an existing entry (the
// redownload) resumes from the .part it finds. The .part stays after a
// failure, a stop or the program's exit, for a later resume. A target that
// is not a regular file (a device, a FIFO) is written as it is.
//
// Threads. The task's component lives on the task's thread, which waits in
// the platform's message loop (socket notifications, timers, a stop
// request). Every list change together with the view call after it is made
// under the worker lock. A task whose entry line left the current list (the
// user cleared the list, or answered Yes to download the address again)
// stops at its next report and changes no list any more.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/tasks/TaskHost.h"
#include "download/ErrorCodes.h"
#include "platform/MessageLoop.h"

namespace tavrin::model {
class TFileLists;
}
namespace tavrin::platform {
class ReentrantLock;
}
namespace tavrin::download {
class TzkDownload;
}

namespace tavrin::tasks {

class TTaskRegistry;

// What the task is given.
struct TTaskOrder {
    std::string url;
    std::string folder;        // ends in "/"
    std::string fileName;      // empty: from the address
    std::string title;
    std::string infoUrl;
    std::string entryLine;     // empty: the task makes the entry
    std::string iconUrl;
    std::string iconFileName;
};

// What the task shares with the program and the other tasks.
struct TTaskContext {
    model::TFileLists& lists;
    platform::ReentrantLock& workerLock;
    ITaskHost& host;
    TTaskConfig config;
    TTaskRegistry& registry;
};

// Restarts after retryable errors (download::DownloadError::Retryable); the
// next one fails the task.
inline constexpr int kMaxRestarts = 9;
// The largest icon kept in gameIcons/. A larger one (announced, or once
// that many bytes arrived) ends its fetch at once and leaves nothing on
// disk; the download goes on without an icon.
inline constexpr std::int64_t kMaxIconBytes = std::int64_t{1} << 20;

class TThreadLoad {
public:
    // Starts the thread at once.
    TThreadLoad(TTaskContext& context, TTaskOrder order, download::ProxySettings proxy);
    // Stops the task (RequestStop) and waits for its thread.
    ~TThreadLoad();
    TThreadLoad(const TThreadLoad&) = delete;
    TThreadLoad& operator=(const TThreadLoad&) = delete;

    // The program is closing: the transfer is closed at once, the .part
    // stays, the entry keeps its line. Returns at once.
    void RequestStop();
    bool Finished() const { return finished_.load(); }

private:
    void Execute();
    bool SettleTarget();
    void MakeEntry();
    void FetchIcon();
    void Configure(download::TzkDownload& component);
    void Begin(download::TzkDownload& component);
    void GotData(download::TzkDownload& component);
    void Error(download::TzkDownload& component, const download::DownloadError& error);
    void Complete(download::TzkDownload& component);
    void Fail(download::TzkDownload& component);
    // The index of the entry's line in the current list, -1 when it left;
    // the caller holds the worker lock.
    long EntryIndex() const;
    void End() { done_ = true; }
    bool Stopping() const { return stop_.load(); }

    TTaskContext& context_;
    TTaskOrder order_;
    const download::ProxySettings proxy_;
    std::string name_;        // the file name in its folder
    std::string target_;      // folder + name
    std::string writing_;     // what the transfer writes: target_ + ".part", or target_
    std::string iconPath_;
    std::string sizeText_;
    bool sizeKnown_ = false;
    bool resume_ = false;
    int retryCount_ = 0;
    std::string lastProgress_;
    bool done_ = false;       // task thread only

    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::mutex wakerMutex_;
    platform::ThreadWaker waker_;
    std::thread thread_;
};

}  // namespace tavrin::tasks
