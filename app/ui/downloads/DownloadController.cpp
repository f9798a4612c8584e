/*
 * Connects the download tasks and the new-download dialog to the GUI thread. The nested Host
 * answers the tasks' callbacks. Its question blocks the asking thread until the GUI answers or
 * closing_ is set. Its messages and panel changes run at once on the GUI thread and are queued to
 * it from any other thread. Attach builds the task set over the application's lists and worker
 * lock. PrepareDialog makes the dialog once and disables the main window and tray until the
 * dialog's closed signal. Dialog starts run on helper threads kept in checks_, whose done flags
 * let JoinChecks and Shutdown join only the ones that have finished; StopAll sets closing_ so the
 * start methods return early from then on.
 */
#include "app/ui/downloads/DownloadController.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <future>

#include "app/tasks/DownloadNames.h"
#include "app/tasks/TextNote.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/downloads/NewDownForm.h"
#include "app/ui/lists/ListActions.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/GuiThread.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/TrayIcon.h"
#include "app/ui/shell/VeskForm.h"
#include "download/zkDownload.h"

namespace tavrin::ui {
namespace {


// How often a thread that waits for the GUI's answer looks whether the
// program is closing.
constexpr int kAnswerSliceMs = 100;

}  // namespace

// ITaskHost on the GUI thread: calls from other threads are queued; the
// question blocks its caller until the GUI answered or the program closes.
class TDownloadController::Host : public tasks::ITaskHost {
public:
    explicit Host(TDownloadController& owner) : owner_(owner) {}

    bool AskRedownload() override {
        // The first lambda answers false without any box once closing_ is set; the second is the
        // closing test the waiting caller repeats every kAnswerSliceMs, so a task thread is let go
        // when the program closes even if the GUI never answers.
        return AskOnGuiThread(
            owner_, [this] { return !owner_.closing_ && Ask(); }, [this] { return owner_.closing_.load(); },
            kAnswerSliceMs);
    }
    void ShowInformation(const std::string& text) override {
        // text is captured by value because the call may be queued and run after the caller's
        // string is gone.
        Post([this, text] { ui::ShowInformation(Parent(), HintCaption(), Q(text)); });
    }
    void ShowError(const std::string& text) override {
        Post([this, text] {
            // exec runs a nested event loop, so other queued posts can run while the error box is
            // open.
            auto box = MakeMessageBox(Parent(), QMessageBox::Critical, QStringLiteral("错误"), Q(text), QMessageBox::Ok);
            box->exec();
        });
    }
    void RebuildCurrentViewSoon() override {
        Post([this] {
            // The exiting test is repeated here because a queued call can arrive after exit has
            // begun.
            if (owner_.app_ != nullptr && !owner_.app_->Exiting()) owner_.app_->ScheduleCurrentViewRebuild();
        });
    }
    void ShowCurrentPanel() override {
        Post([this] {
            if (owner_.app_ == nullptr) return;
            TListPanels& panels = owner_.app_->MainWindow().Panels();
            // Clicks only while the panel is collapsed, so an expanded panel is left as it is.
            if (!panels.IsExpanded(model::ListKind::Current)) panels.Header(model::ListKind::Current).click();
        });
    }
    void FolderSettled(const std::string& folder) override {
        Post([this, folder] {
            // dialog_ is a QPointer, so a dialog that has been deleted reads as null here and the
            // call is skipped.
            if (owner_.dialog_) owner_.dialog_->FolderSettled(Q(folder));
        });
    }

private:
    bool Ask() {
        // A test answer set through SetQuestionAnswer replaces the box.
        if (owner_.answer_) return owner_.answer_();
        return AskYesNo(Parent(), HintCaption(),
                        QStringLiteral("该地址已经被下载到文件列表中，是否重新下载该文件吗？"),
                        QMessageBox::Information);
    }
    QWidget* Parent() const {
        // While the dialog shows, boxes go over it, because the main window is disabled behind it;
        // before Attach the parent is null.
        if (owner_.dialog_ && owner_.dialog_->isVisible()) return owner_.dialog_;
        return owner_.app_ != nullptr ? &owner_.app_->MainWindow() : nullptr;
    }
    template <typename F>
    void Post(F&& f) {
        // On the owner's thread the call runs inline, so GUI-thread callers see its effect before
        // they return; other threads queue it through PostTo.
        if (QThread::currentThread() == owner_.thread()) {
            f();
            return;
        }
        PostTo(owner_, std::forward<F>(f));
    }

    TDownloadController& owner_;
};

TDownloadController::TDownloadController(QObject* parent)
    : QObject(parent), host_(std::make_unique<Host>(*this)) {}

TDownloadController::~TDownloadController() {
    // The order matters. StopAll first lets the tasks and checks wind down. JoinChecks(true) then
    // waits for every check, including one still waiting on a server, and only after that is
    // tasks_, which those threads use, destroyed.
    StopAll();
    JoinChecks(true);
    tasks_.reset();  // joins the task threads
}

void TDownloadController::FillHooks(TAppHooks& hooks) {
    hooks.newDownload = [this] { NewDownload(); };
    // Appended rather than assigned, so other workers registered in stopWorkers are stopped as
    // well.
    hooks.stopWorkers.push_back([this] { StopAll(); });
}

TnewDown* TDownloadController::Dialog() { return dialog_; }

void TDownloadController::Attach(TTavrinApp& app) {
    app_ = &app;
    const model::TProgramLayout& layout = app.Layout();
    // config_ is filled before the tasks are made from it.
    config_.downloadsFolder = layout.Downloads();
    config_.iconsFolder = layout.GameIcons();
    config_.languageId = download::SystemLanguageId();
    // tasks_ exists only after Attach, and every start method tests it for null.
    tasks_ = std::make_unique<tasks::TDownloadTasks>(app.Lists(), app.Locks().worker, *host_, config_);
}

void TDownloadController::ConnectWindow() {
    if (app_ == nullptr) return;
    // The tasks change the lists under the worker lock; the list actions
    // that read and then write them must hold it too.
    app_->MainWindow().SetWorkerLock(&app_->Locks().worker);
    app_->MainWindow().Actions().SetEntryDownloads(this);
}

TnewDown* TDownloadController::PrepareDialog() {
    if (app_ == nullptr || closing_) return nullptr;
    if (!dialog_) {
        TnewDown::Hooks hooks;
        hooks.startDownload = [this](const TnewDown::LinkFields& f) {
            StartFromDialog(tasks::TDownloadRequest{f.url.toStdString(), f.folder.toStdString(),
                                                    f.fileName.toStdString(), f.iconUrl.toStdString(),
                                                    f.infoUrl.toStdString(), f.title.toStdString()});
        };
        hooks.saveNote = [this](bool plain, const QString& name, const QString& text) {
            return SaveNote(plain, name.toStdString(), text.toStdString());
        };
        dialog_ = new TnewDown(app_->Settings(), Q(app_->Layout().Downloads()), std::move(hooks),
                               &app_->MainWindow());
        dialog_->SetMovieSource(dialogMovies_);
        connect(dialog_, &TnewDown::closed, this, [this] {
            // A check still running is the user's no longer.
            if (checkCancelled_) checkCancelled_->store(true);
            checkCancelled_.reset();
            if (app_ == nullptr) return;
            app_->MainWindow().setEnabled(true);
            app_->MainWindow().Tray().SetEnabled(true);
        });
    }
    // These run on every opening, not only the first, because the closed handler enables the
    // window and tray again.
    app_->MainWindow().setEnabled(false);
    app_->MainWindow().Tray().SetEnabled(false);
    dialog_->setEnabled(true);
    return dialog_;
}

void TDownloadController::NewDownload() {
    if (TnewDown* dialog = PrepareDialog()) dialog->Open(TnewDown::kLinkPage);
}

void TDownloadController::DownloadOrOpenDialog(const LinkRequest& request) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, request] { DownloadOrOpenDialog(request); }, Qt::QueuedConnection);
        return;
    }
    // Tested after the hop because a queued call may run after closing began.
    if (app_ == nullptr || closing_ || app_->Exiting()) return;
    if (closeInfoWindow_) closeInfoWindow_();
    const model::TSettings& s = app_->Settings();
    if (!s.DefaultDownFlag) {
        if (TnewDown* dialog = PrepareDialog())
            dialog->OpenLink(Q(request.url), Q(request.title), Q(request.infoUrl), Q(request.iconUrl));
        return;
    }
    // For example, a DefaultDownPath that is an existing directory is used; an empty path or a
    // path that is not a directory falls back to the downloads folder.
    const std::string folder =
        !s.DefaultDownPath.empty() && QFileInfo(Q(s.DefaultDownPath)).isDir() ? s.DefaultDownPath : app_->Layout().Downloads();
    AddDownloadTask(tasks::TDownloadRequest{request.url, folder, tasks::FileNameFromUrl(request.url), request.iconUrl,
                                            request.infoUrl, request.title});
}

void TDownloadController::SaveNoteOrOpenDialog(const std::string& note) {
    if (app_ == nullptr || closing_ || app_->Exiting()) return;
    const model::TSettings& s = app_->Settings();
    if (s.DefaultDownFlag) {
        // An empty name lets SaveTextNote pick the default name.
        SaveNote(s.DefaultTextType, "", note);
        return;
    }
    if (TnewDown* dialog = PrepareDialog()) dialog->OpenText(Q(note));
}

bool TDownloadController::SaveNote(bool plainText, const std::string& name, const std::string& text) {
    if (app_ == nullptr) return false;
    return tasks::SaveTextNote(app_->Lists(), app_->Locks().worker, *host_, tasks::NotesFolder(app_->Layout().TmpFile()),
                               plainText, name, text);
}

bool TDownloadController::Downloading(const std::string& filePath) {
    // False before Attach, when there are no tasks.
    return tasks_ && tasks_->Downloading(filePath);
}

void TDownloadController::StartForEntry(const std::string& entryLine) {
    if (!tasks_ || closing_) return;
    // The proxy is read from the settings at each start, so changes in the options dialog apply to
    // the next download.
    TakeProxy();
    tasks_->StartForEntry(entryLine);
}

void TDownloadController::StartFromDialog(const tasks::TDownloadRequest& request) {
    if (!tasks_ || closing_) return;
    // Finished checks are reaped first so checks_ does not grow; ones still running stay in the
    // list.
    JoinChecks(false);
    TakeProxy();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Only the newest check is the one the dialog's closed handler cancels; an older check keeps
    // its own flag.
    checkCancelled_ = cancelled;
    checks_.push_back(Check{std::thread([this, request, cancelled, done] {
                                // This call blocks on the server, which is why it runs off the GUI
                                // thread.
                                const bool started = tasks_->ResolveAndAddDownloadTask(request, cancelled.get());
                                QMetaObject::invokeMethod(
                                    this,
                                    [this, started, cancelled] {
                                        // The result returns to the GUI thread; it is dropped when
                                        // the user cancelled or the dialog is gone.
                                        if (!*cancelled && dialog_) dialog_->DownloadStarted(started);
                                    },
                                    Qt::QueuedConnection);
                                // done is set last, after the result is queued, so JoinChecks only
                                // joins threads that have finished their work.
                                done->store(true);
                            }),
                            done});
}

bool TDownloadController::AddDownloadTask(const tasks::TDownloadRequest& request) {
    if (!tasks_ || closing_) return false;
    TakeProxy();
    return tasks_->AddDownloadTask(request);
}

void TDownloadController::TakeProxy() {
    // app_ is non-null here because callers reach this only after tasks_, which Attach makes, was
    // found.
    const model::TSettings& s = app_->Settings();
    tasks_->SetProxy(download::ProxySettings{s.ProxyOn, s.ProxyServer, s.ProxyPort, s.ProxyUser, s.ProxyPassword});
}

void TDownloadController::JoinChecks(bool all) {
    for (auto it = checks_.begin(); it != checks_.end();) {
        if (all || it->done->load()) {
            if (it->thread.joinable()) it->thread.join();
            // erase returns the next element, so the iterator is not advanced on this branch.
            it = checks_.erase(it);
        } else {
            ++it;
        }
    }
}

void TDownloadController::StopAll() {
    // closing_ is set before the tasks stop, so a question or start that races with this call is
    // refused.
    closing_ = true;
    if (tasks_) tasks_->StopAll();
}

bool TDownloadController::Shutdown(int timeoutMs) {
    StopAll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto checking = [this] {
        for (const Check& c : checks_) {
            if (!c.done->load()) return true;
        }
        return false;
    };
    while (checking() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Returns false without joining while a check still waits on its server, because joining would
    // block past the deadline.
    if (checking()) return false;
    JoinChecks(true);
    if (!tasks_) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The tasks get whatever time is left, clamped at zero; for example, with timeoutMs 3000 and
    // checks ending after 1200 ms, WaitAll gets about 1800 ms.
    return tasks_->WaitAll(static_cast<int>(std::max<long long>(0, left.count())));
}

}  // namespace tavrin::ui
