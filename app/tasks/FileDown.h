#pragma once
// The download tasks of the program: AddDownloadTask (the duplicate
// question, the folder and name rules, the task start), the variant that
// resolves the address first, and the redownload of an existing entry. It
// owns every task thread and joins them; the program's exit stops them all.
//
// Threads. Any thread may add a task (the new-download dialog adds from a
// helper thread, so that the address look-up and the duplicate question
// never block the GUI thread); the lists are changed under the worker lock.
//
// Limit. At most TTaskConfig::maxRunning transfers run at once (16 by
// default): each task is one thread with a few descriptors, and a page that
// starts hundreds would otherwise run the process out of descriptors and
// fail them all. A task over the limit shows its entry in state 0 at once
// and starts its transfer when a slot frees.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/tasks/TaskHost.h"
#include "app/tasks/TaskRegistry.h"
#include "app/tasks/ThreadLoad.h"

namespace tavrin::tasks {

struct TDownloadRequest {
    std::string url;
    std::string folder;    // empty: the downloads folder
    std::string fileName;  // empty: from the address
    std::string iconUrl;
    std::string infoUrl;
    std::string title;     // empty: the file name
};

class TDownloadTasks {
public:
    TDownloadTasks(model::TFileLists& lists, platform::ReentrantLock& workerLock, ITaskHost& host,
                   TTaskConfig config);
    // Stops every task and waits for its thread.
    ~TDownloadTasks();
    TDownloadTasks(const TDownloadTasks&) = delete;
    TDownloadTasks& operator=(const TDownloadTasks&) = delete;

    // The proxy later tasks use (the settings' values).
    void SetProxy(download::ProxySettings proxy);

    // True when a task was started.
    //  - an empty address: "网址链接无法下载", nothing started;
    //  - the current, then the history, then the recycle list is searched
    //    for a line that contains the address; on the first hit the
    //    redownload question is asked: No starts nothing, Yes removes that
    //    line and rebuilds its view; the search ends;
    //  - the folder rule (SettleFolder) and the given-name rule
    //    (GivenOrUrlName); the icon's file name from its address; an empty
    //    title becomes the file name.
    bool AddDownloadTask(const TDownloadRequest& request);
    // ResolveDownloadUrl first; its result replaces the address. When
    // `cancelled` is set by the time the address is resolved (the user gave
    // up waiting), nothing starts and nothing is said.
    bool ResolveAndAddDownloadTask(TDownloadRequest request, const std::atomic<bool>* cancelled = nullptr);
    // A task for an entry that is in the current list already (the
    // redownload): its address and file, resumed from the .part it left.
    bool StartForEntry(const std::string& entryLine);
    // True while a task holds the file at `path` (it writes it or waits
    // for a transfer slot to).
    bool Downloading(const std::string& path) const { return registry_.Claimed(path); }

    // The program is closing: every task stops at once (the .part files
    // stay; the entries keep their lines) and no new task starts.
    void StopAll();
    // Joins the tasks that ended; true when none runs any more. Waits at
    // most `timeoutMs` for the running ones.
    bool WaitAll(int timeoutMs);
    // Tasks whose thread has not ended.
    std::size_t Running() const;

private:
    bool Start(TTaskOrder order);
    void ReapLocked();

    TTaskRegistry registry_;
    TTaskContext context_;
    mutable std::mutex mutex_;  // tasks_, proxy_, stopping_
    download::ProxySettings proxy_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<TThreadLoad>> tasks_;
};

}  // namespace tavrin::tasks
