#pragma once
// Runs the page commands the application takes from Timer2: the command is
// read and reduced to what the program may act on by site/ (PageCommand,
// PageCommandChecks); this class only forwards each kind to its owner.
//  - bdown: the address is resolved on the runner's own thread (a slow
//    server never freezes the window), then the download controller starts
//    the task or opens the dialog (DownloadOrOpenDialog);
//  - bfile: each accepted path joins the current list in state 1;
//  - btext: the download controller saves the note or opens the dialog;
//  - binfo: the address goes to the information window (SetShowInfoWindow).
//
// Wiring: FillHooks before the application is made, Attach once it exists;
// Shutdown after its event loop ended.
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "site/PageCommand.h"

namespace tavrin::ui {

class TDownloadController;
class TTavrinApp;
struct TAppHooks;

class TPageCommandRunner : public QObject {
    Q_OBJECT
public:
    explicit TPageCommandRunner(QObject* parent = nullptr);
    // Stops and joins the resolving thread.
    ~TPageCommandRunner() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app, TDownloadController& downloads);
    // Shows an address in the information window (set by the browser;
    // unset: binfo does nothing).
    void SetShowInfoWindow(std::function<void(const std::string& address)> show) { showInfoWindow_ = std::move(show); }

    // The pending command text as Timer2 hands it over (GUI thread).
    void Run(const std::string& command);

    // No new look-up starts; the one under way (bounded by the look-up's
    // time limit) is waited for up to `timeoutMs`. False when it still runs.
    bool Shutdown(int timeoutMs);

private:
    void Download(const site::TDownloadCommand& command);
    void AddLocalFiles(const site::TLocalFilesCommand& command);
    void Resolver();

    TTavrinApp* app_ = nullptr;
    TDownloadController* downloads_ = nullptr;
    std::function<void(const std::string&)> showInfoWindow_;

    std::mutex mutex_;  // queue_, stopping_, busy_
    std::condition_variable changed_;
    std::deque<site::TDownloadCommand> queue_;
    bool stopping_ = false;
    bool busy_ = false;
    int resolveTimeOutMs_ = 10000;
    std::thread resolver_;
};

}  // namespace tavrin::ui
