/*
 * Owns the download task threads. AddDownloadTask and StartForEntry build a TTaskOrder from a
 * request or from an existing entry line, and Start hands it to a new TThreadLoad. Every task
 * shares one context: the lists, the worker lock, the host, the config and the registry. mutex_
 * guards the task vector, the proxy and the stopping flag; finished tasks are removed when a new
 * one starts and while WaitAll polls. StopAll sets the stop flag, and the destructor then destroys
 * the tasks outside the lock.
 */
#include "app/tasks/FileDown.h"

#include <chrono>
#include <thread>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/tasks/DownloadNames.h"
#include "app/tasks/ResolveUrl.h"
#include "platform/Locks.h"
#include "platform/Text.h"

namespace tavrin::tasks {

namespace {

constexpr const char* kCannotDownload = "网址链接无法下载";

}  // namespace

TDownloadTasks::TDownloadTasks(model::TFileLists& lists, platform::ReentrantLock& workerLock, ITaskHost& host,
                               TTaskConfig config)
    : registry_(config.maxRunning), context_{lists, workerLock, host, std::move(config), registry_} {}

TDownloadTasks::~TDownloadTasks() {
    StopAll();
    std::vector<std::unique_ptr<TThreadLoad>> tasks;
    {
        std::lock_guard lock(mutex_);
        // The tasks are moved out under the lock and destroyed after it, so joining a thread never
        // happens while mutex_ is held.
        tasks.swap(tasks_);
    }
    tasks.clear();  // each destructor joins its thread
}

void TDownloadTasks::SetProxy(download::ProxySettings proxy) {
    std::lock_guard lock(mutex_);
    proxy_ = std::move(proxy);
}

bool TDownloadTasks::AddDownloadTask(const TDownloadRequest& request) {
    const std::string url(platform::Trim(request.url));
    if (url.empty()) {
        context_.host.ShowInformation(kCannotDownload);
        return false;
    }
    // Only the first list with a hit is asked about; the loop stops after handling it.
    for (const auto list : {model::ListKind::Current, model::ListKind::History, model::ListKind::Recycle}) {
        std::string hit;
        for (const std::string& line : context_.lists.Snapshot(list)) {
            // A plain substring test: any line containing the address counts, including one with a
            // longer address that contains it.
            if (line.find(url) != std::string::npos) {
                hit = line;
                break;
            }
        }
        if (hit.empty()) continue;
        // A No leaves the lists untouched and starts nothing.
        if (!context_.host.AskRedownload()) return false;
        // The worker lock covers only the removal and the view rebuild, not the question.
        platform::LockGuard worker(context_.workerLock);
        switch (list) {
        case model::ListKind::Current: context_.lists.RemoveFromCurrent(hit); break;
        case model::ListKind::History: context_.lists.RemoveFromHistory(hit); break;
        case model::ListKind::Recycle: context_.lists.RemoveFromRecycle(hit); break;
        }
        context_.lists.RebuildView(list);
        break;
    }

    // SettleFolder may create the folder or fall back to the default, and the host is told the
    // folder actually used.
    const std::string folder = SettleFolder(request.folder, context_.config.downloadsFolder);
    context_.host.FolderSettled(folder);
    TTaskOrder order;
    order.url = url;
    order.folder = folder;
    order.fileName = GivenOrUrlName(request.fileName, url);
    order.iconUrl = std::string(platform::Trim(request.iconUrl));
    order.iconFileName = FileNameFromUrl(order.iconUrl);
    order.infoUrl = request.infoUrl;
    order.title = request.title.empty() ? order.fileName : request.title;
    return Start(std::move(order));
}

bool TDownloadTasks::ResolveAndAddDownloadTask(TDownloadRequest request, const std::atomic<bool>* cancelled) {
    request.url = ResolveDownloadUrl(request.url, context_.config.resolveTimeOutMs, context_.config.cookies);
    // Cancellation is checked only once the address is resolved; once AddDownloadTask has begun it
    // is not checked again.
    if (cancelled != nullptr && cancelled->load()) return false;
    return AddDownloadTask(request);
}

bool TDownloadTasks::StartForEntry(const std::string& entryLine) {
    model::TFileInfo entry;
    try {
        model::DecodeEntry(entryLine, entry);
    } catch (const model::EDecodeError&) {
        // An undecodable line starts nothing and shows no message.
        return false;
    }
    if (platform::Trim(entry.DownUrl).empty()) {
        context_.host.ShowInformation(kCannotDownload);
        return false;
    }
    TTaskOrder order;
    order.url = std::string(platform::Trim(entry.DownUrl));
    order.title = entry.Title;
    order.infoUrl = entry.InfoUrl;
    // The folder and file name stay empty here; the entry line travels with the order instead.
    order.entryLine = entryLine;
    return Start(std::move(order));
}

bool TDownloadTasks::Start(TTaskOrder order) {
    std::lock_guard lock(mutex_);
    // After StopAll no task starts and the caller gets false.
    if (stopping_) return false;
    // Removing finished tasks here keeps tasks_ from growing over many starts.
    ReapLocked();
    tasks_.push_back(std::make_unique<TThreadLoad>(context_, std::move(order), proxy_));
    return true;
}

void TDownloadTasks::ReapLocked() {
    std::erase_if(tasks_, [](const std::unique_ptr<TThreadLoad>& task) { return task->Finished(); });
}

void TDownloadTasks::StopAll() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& task : tasks_) task->RequestStop();
}

bool TDownloadTasks::WaitAll(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            ReapLocked();
            if (tasks_.empty()) return true;
        }
        // The deadline is checked only after a reap, so timeoutMs 0 still reaps once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Sleeps without holding mutex_, so Start, StopAll and Running are not blocked between
        // polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::size_t TDownloadTasks::Running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& task : tasks_) n += task->Finished() ? 0 : 1;
    return n;
}

}  // namespace tavrin::tasks
