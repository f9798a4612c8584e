/*
 * Runs on the GUI thread: Run parses the command text and hands each kind of command to its owner.
 * Download commands that carry an address are queued under mutex_ and resolved one at a time on a
 * single resolver thread, which starts with the first such command. The resolver drops the lock
 * while a look-up runs and sets busy_ so that Shutdown can wait for it. stopping_ is set by the
 * destructor, by the stopWorkers hook and by Shutdown; once it is set, new addresses are dropped
 * and the thread leaves its loop when it next wakes.
 */
#include "app/ui/downloads/PageCommandRunner.h"

#include <chrono>
#include <type_traits>
#include <variant>

#include "app/model/FileInfo.h"
#include "app/tasks/ResolveUrl.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/shell/TavrinApp.h"
#include "platform/Locks.h"
#include "site/PageCommandChecks.h"

namespace tavrin::ui {

TPageCommandRunner::TPageCommandRunner(QObject* parent) : QObject(parent) {}

// Emptying the queue before the wake-up makes the thread stop instead of taking another address;
// the join still waits for a look-up already under way.
TPageCommandRunner::~TPageCommandRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (resolver_.joinable()) resolver_.join();
}

void TPageCommandRunner::FillHooks(TAppHooks& hooks) {
    hooks.runPageCommand = [this](const std::string& command) { Run(command); };
    // Stops the thread without joining it; Shutdown or the destructor joins it later.
    hooks.stopWorkers.push_back([this] {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        changed_.notify_all();
    });
}

void TPageCommandRunner::Attach(TTavrinApp& app, TDownloadController& downloads) {
    app_ = &app;
    downloads_ = &downloads;
    // The time limit is read once here, so later changes to the configuration do not reach the
    // resolver.
    resolveTimeOutMs_ = downloads.Config().resolveTimeOutMs;
}

void TPageCommandRunner::Run(const std::string& command) {
    // Commands that arrive before Attach are dropped.
    if (app_ == nullptr || downloads_ == nullptr) return;
    std::visit(
        [this](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, site::TDownloadCommand>) {
                Download(c);
            } else if constexpr (std::is_same_v<T, site::TLocalFilesCommand>) {
                AddLocalFiles(c);
            } else if constexpr (std::is_same_v<T, site::TTextNoteCommand>) {
                downloads_->SaveNoteOrOpenDialog(c.note);
            } else if constexpr (std::is_same_v<T, site::TInfoCommand>) {
                if (showInfoWindow_) showInfoWindow_(c.address);
            }
        },
        site::ActionablePageCommand(site::ParsePageCommand(command)));
}

void TPageCommandRunner::Download(const site::TDownloadCommand& command) {
    if (command.durl.empty()) {
        // Nothing to look up: the controller says the address cannot be
        // downloaded (or opens the dialog).
        downloads_->DownloadOrOpenDialog({"", command.iurl, command.name, command.iico});
        return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(command);
    // A thread that has left its loop stays joinable until it is joined, so it is never replaced
    // by a second one.
    if (!resolver_.joinable()) resolver_ = std::thread([this] { Resolver(); });
    changed_.notify_all();
}

void TPageCommandRunner::Resolver() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        const site::TDownloadCommand command = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Unlocked while resolving, so the GUI thread can keep queueing addresses.
        lock.unlock();
        const std::string url = tasks::ResolveDownloadUrl(command.durl, resolveTimeOutMs_);
        // Queued onto the GUI thread by the controller.
        downloads_->DownloadOrOpenDialog({url, command.iurl, command.name, command.iico});
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void TPageCommandRunner::AddLocalFiles(const site::TLocalFilesCommand& command) {
    platform::LockGuard worker(app_->Locks().worker);
    for (const std::string& path : command.paths) app_->Lists().AddLocalFile(path, model::stWaiting);
    app_->Lists().RebuildCurrentView();
}

bool TPageCommandRunner::Shutdown(int timeoutMs) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    changed_.notify_all();
    // For example, with timeoutMs 2000 and a look-up limited to 10000 ms, this returns false after
    // 2 s and leaves the thread unjoined for the destructor to join.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !busy_; })) return false;
    lock.unlock();
    if (resolver_.joinable()) resolver_.join();
    return true;
}

}  // namespace tavrin::ui
