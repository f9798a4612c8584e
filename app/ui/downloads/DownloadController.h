#pragma once
// The downloads of the main window: it owns the download tasks and the
// new-download dialog, answers what the tasks ask (the redownload question,
// messages, the current view's rebuild timer, the "待发送" panel) on the
// GUI thread, and runs the dialog's address look-up and task start on a
// helper thread, so the window never freezes while a server is slow.
//
// Wiring: FillHooks before the application is made ("新建下载", exit),
// Attach once it exists, ConnectWindow once it has started (its main window
// exists); Shutdown after its event loop ended.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tasks/FileDown.h"
#include "app/ui/lists/EntryDownloads.h"

namespace tavrin::ui {

class TnewDown;
class TTavrinApp;
struct TAppHooks;

class TDownloadController : public QObject, public IEntryDownloads {
    Q_OBJECT
public:
    // A download that a page asks for: the file's address (resolved
    // already), its information page, title and icon; all but the address
    // may be empty.
    struct LinkRequest {
        std::string url, infoUrl, title, iconUrl;
    };

    explicit TDownloadController(QObject* parent = nullptr);
    ~TDownloadController() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app);
    // The redownload action of the main window's lists starts its tasks
    // here, and the lists' actions hold the worker lock.
    void ConnectWindow();

    // A download from a page (a page command, a clicked file link). Any
    // thread may call it; it runs on the GUI thread. The information window
    // closes first (SetCloseInfoWindow). With DefaultDownFlag on the task
    // starts at once, into DefaultDownPath when that folder exists and the
    // downloads folder otherwise, named after the address (an empty address
    // ends with "网址链接无法下载"); with it off the dialog opens on its link
    // page with the request filled in.
    void DownloadOrOpenDialog(const LinkRequest& request);
    // A text note from a page, on the GUI thread: with DefaultDownFlag on it
    // is saved at once under the default name (plain text when
    // DefaultTextType is on, vNote otherwise); with it off the dialog opens
    // on its text page with the note.
    void SaveNoteOrOpenDialog(const std::string& note);
    // Closes the information window when it shows (set by the browser;
    // unset: nothing).
    void SetCloseInfoWindow(std::function<void()> close) { closeInfoWindow_ = std::move(close); }
    // The advertising animations of the dialog's banner (set before the
    // dialog is first made; unset: the still picture).
    void SetDialogMovies(std::function<QStringList()> movies) { dialogMovies_ = std::move(movies); }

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

    // ---- IEntryDownloads (the redownload action) ----
    bool Downloading(const std::string& filePath) override;
    void StartForEntry(const std::string& entryLine) override;

    // ---- for the tests ----
    TnewDown* Dialog();
    tasks::TDownloadTasks* Tasks() { return tasks_.get(); }
    tasks::TTaskConfig& Config() { return config_; }
    // The tasks' redownload question is answered by this instead of a box.
    void SetQuestionAnswer(std::function<bool()> answer) { answer_ = std::move(answer); }

private:
    class Host;
    // The dialog made on first use, the main window and tray disabled
    // until it closes; null before Attach or while closing.
    TnewDown* PrepareDialog();
    bool SaveNote(bool plainText, const std::string& name, const std::string& text);
    void StartFromDialog(const tasks::TDownloadRequest& request);
    void TakeProxy();
    // Joins the checks that have ended; `all`: waits for every one.
    void JoinChecks(bool all);

    TTavrinApp* app_ = nullptr;
    std::unique_ptr<Host> host_;
    tasks::TTaskConfig config_;
    std::unique_ptr<tasks::TDownloadTasks> tasks_;
    QPointer<TnewDown> dialog_;
    std::function<bool()> answer_;
    std::function<void()> closeInfoWindow_;
    std::function<QStringList()> dialogMovies_;
    std::atomic<bool> closing_{false};
    // The dialog's address checks on helper threads. A check the user
    // cancelled (the dialog closed while it ran) goes on until its server
    // answers or times out, then starts nothing and says nothing; a new
    // check does not wait for it.
    struct Check {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Check> checks_;
    std::shared_ptr<std::atomic<bool>> checkCancelled_;  // the check the dialog waits for
};

}  // namespace tavrin::ui
