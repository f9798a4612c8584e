#pragma once
// The downloads of the main window: it owns the download tasks and the
// new-download dialog, answers what the tasks ask (the redownload question,
// messages, the current view's rebuild timer, the "待发送" panel) on the
// GUI thread, and runs the dialog's address look-up and task start on a
// helper thread, so the window never freezes while a server is slow.
//
// Wiring: FillHooks before the application is made ("新建下载", exit),
// Attach once it exists; Shutdown after its event loop ended.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/tasks/FileDown.h"

namespace tavrin::ui {

class TnewDown;
class TTavrinApp;
struct TAppHooks;

class TDownloadController : public QObject {
    Q_OBJECT
public:
    explicit TDownloadController(QObject* parent = nullptr);
    ~TDownloadController() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app);

    // "新建下载": the dialog on its link page (the main window disabled
    // until it closes).
    void NewDownload();
    // AddDownloadTask on the GUI thread, with the proxy of the settings as
    // they are now (page commands and the browser start downloads so).
    bool AddDownloadTask(const tasks::TDownloadRequest& request);
    // The program is closing: no question is asked any more, every task
    // stops (partial files stay for a later resume).
    void StopAll();
    // Waits up to `timeoutMs` for the task threads and the helper; false
    // when one still runs.
    bool Shutdown(int timeoutMs);

    // ---- for the tests ----
    TnewDown* Dialog();
    tasks::TDownloadTasks* Tasks() { return tasks_.get(); }
    tasks::TTaskConfig& Config() { return config_; }
    // The tasks' redownload question is answered by this instead of a box.
    void SetQuestionAnswer(std::function<bool()> answer) { answer_ = std::move(answer); }

private:
    class Host;
    void StartFromDialog(const tasks::TDownloadRequest& request);
    void TakeProxy();
    void JoinHelper();

    TTavrinApp* app_ = nullptr;
    std::unique_ptr<Host> host_;
    tasks::TTaskConfig config_;
    std::unique_ptr<tasks::TDownloadTasks> tasks_;
    QPointer<TnewDown> dialog_;
    std::function<bool()> answer_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> helperDone_{true};
    std::thread helper_;
};

}  // namespace tavrin::ui
