#pragma once
// The desktop application object: start-up in its fixed order, the pending
// page command, the main window's timers and the exit sequence. It owns the
// process-wide state (locks, settings, the four lists) and the windows made
// at start-up, and is the main window's host.
//
// Parts of the program that come later (the scan worker, the browser tabs,
// the remote configuration, page commands, the data-line pane, feedback)
// plug in through TAppHooks; a hook that is not set does nothing.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/FileLists.h"
#include "app/model/ProgramLayout.h"
#include "app/model/Settings.h"
#include "app/ui/shell/MainWindowHost.h"
#include "platform/Locks.h"

class QTimer;

namespace tavrin::ui {

class TFormFileInfo;
class TVeskForm;
class TsetupForm;

struct TAppHooks {
    // ---- start-up, in the order they run ----
    std::function<void()> startScanWorker;                  // scan worker: first round at once
    std::function<void()> openFirstTab;                     // browser tabs: the site's start page
    std::function<void(bool allowUpdateCheck)> startConfigLoader;  // remote configuration
    std::function<void()> pointSideBrowser;                 // WebBrowser1: "pelzo/resource.html"
    std::function<void()> fillDataLinePage;                 // ts_dataline, before the first drive refresh
    std::function<void()> startReceiving;                   // files pushed from phones, when switched on
    // ---- settings load rules and the options dialog ----
    std::function<void(bool locked, const std::string& address)> showDeviceLock;  // Bluetooth panel
    std::function<QString()> radioInfoText;                 // options page 2 (bluetooth RadioInfoText)
    std::function<void(bool on)> setAutoStart;              // default: model::SetAutoStart
    std::function<void()> receiveSettingsChanged;           // options page 2: the two receive switches taken
    // ---- timers ----
    std::function<void()> resumeScanWorker;                 // Timer1, when the worker is suspended
    std::function<void(const std::string& command)> runPageCommand;  // Timer2
    std::function<void()> rotateBanner;                     // Timer4
    std::function<void()> refreshDrives;                    // Timer5
    std::function<void(int frame)> animateScan;             // Timer6: picture "scan" + frame, 1..8
    std::function<void()> reloadRemoteConfig;               // Timer7
    std::function<void()> openPendingTab;                   // Timer10
    std::function<void()> closeActiveTab;                   // Timer11
    // ---- exit ----
    // Synchronous, bounded by its owner; the minutes of use rounded.
    std::function<void(long long minutesOfUse)> sendFeedback;
    // Each owner of worker threads adds its stop; all run, in order, before
    // the lists are written: no new changes begin.
    std::vector<std::function<void()>> stopWorkers;
    // ---- actions of the main window ----
    std::function<void()> newDownload;                      // act_newdown "新建下载"
    std::function<void(const std::string& url)> openInfoPage;  // act_openInfo: TnewWeb
    std::function<void()> showHelp;                         // "帮助..": the help page in a tab
    std::function<void()> openFeedbackPage;                 // "给我们提建议": the feedback page in a tab
    std::function<void()> showAbout;                        // "关于我们": the about box
};

class TTavrinApp : public QObject, public IMainWindowHost, private model::ISettingsHost {
    Q_OBJECT
public:
    explicit TTavrinApp(model::TProgramLayout layout, TAppHooks hooks = {}, QObject* parent = nullptr);
    ~TTavrinApp() override;

    // Lines "ready", "painted <ns>", "pending <command>", "saved" go to this
    // file when it is not empty (TAVRIN_TRACE), so a test can watch a running
    // copy. <ns> is the steady clock (CLOCK_MONOTONIC) at the main window's
    // first paint, for the start-up benchmark.
    void SetTraceFile(QString path) { tracePath_ = std::move(path); }
    // Appends a line to the trace file (nothing without one).
    void Trace(const QString& line) const;

    // Everything from folders to the first drive refresh, then the main
    // window is shown maximised. `args` excludes the program name.
    void Start(const std::vector<std::string>& args);

    // Stores the command (replacing one still pending) and starts Timer2.
    void SetPendingCommand(std::string command);
    // A hand-over payload from a second start ("1" + argument + NUL).
    void HandOverReceived(const QByteArray& payload);

    // Who asked for the exit: the program's own window (the tray's "退出",
    // Timer9), or the outside (a signal, the session ending), where nobody
    // may be there to answer a message box.
    enum class ExitRequest { Inside, Outside };
    // The exit sequence, once: hide, feedback, "Config.ini", the four list
    // files; then the event loop ends. Later calls do nothing.
    // A file that could not be written keeps its previous content, and the
    // user is told: a message box when the window asked for the exit, a
    // line on stderr in every case, and the exit status becomes 1.
    void Exit(ExitRequest by = ExitRequest::Inside);
    bool Exiting() const { return exiting_; }
    // The status the program ends with: 0, or 1 when the exit sequence
    // could not write a file (also when the event loop had already ended).
    int ExitStatus() const { return exitStatus_; }

    // ---- IMainWindowHost ----
    void ShowOptions(QWidget* parent) override;
    void RequestExit() override { Exit(); }
    void ShowFileProperties(const model::TFileInfo& entry, QWidget* parent, int left, int top) override;
    // "安装万能驱动": the installer "USBSetup" beside the program, started
    // without a window of ours; "驱动文件遭到破坏！" when it is missing or
    // cannot be started.
    void InstallDriver() override;
    // "新建下载": the new-download dialog (the newDownload hook).
    void NewDownload() override;
    // The browser's pages, through their hooks.
    void ShowHelp() override;
    void SendFeedback() override;
    void OpenInfoPage(const std::string& url) override;
    void ShowAbout(QWidget* parent) override;

    // ---- for the later parts and the tests ----
    platform::AppLocks& Locks() { return locks_; }
    model::TSettings& Settings() { return settings_; }
    model::TFileLists& Lists() { return lists_; }
    const model::TProgramLayout& Layout() const { return layout_; }
    TVeskForm& MainWindow() { return *form_; }
    TsetupForm& Options() { return *setup_; }
    TFormFileInfo& FileInfo() { return *fileInfo_; }
    // Timer1..Timer13 (no Timer3; Timer12 belongs to the main window), by
    // number for the tests; the controllers use the intents below.
    QTimer& Timer(int n);

    // What the controllers ask of the main window's timers, by name.
    void ScheduleDataLineSwitch();  // once per run, 0.5 s later
    void ScheduleHintHide();  // the hint bar, 30 s later
    void CancelHintHide();
    void ScheduleCurrentViewRebuild();  // 100 ms later
    void ScheduleNewTab();  // the pending tab addresses
    void ScheduleTabClose();  // the active tab
    void ScheduleDriveRefresh();  // 2 s later
    void StartBannerRotation();  // every 12 s
    void ScheduleConfigReload();  // 10 min later
    void ScheduleUpdateExit();  // 5 s later
    const std::optional<std::string>& PendingCommand() const { return pending_; }
    bool UpdateCheckAllowed() const { return updateCheckAllowed_; }
    // The switch to the data-line page was made in this run.
    bool DataLineSwitchDone() const { return dataLineSwitched_; }

private:
    // ISettingsHost
    void ShowDeviceLock(bool locked, const std::string& address) override;
    bool StartScanTimer(int intervalMs) override;

    void MakeTimers();
    void ReadSettings();
    void Timer2Timer();

    model::TProgramLayout layout_;
    TAppHooks hooks_;
    platform::AppLocks locks_;
    model::TSettings settings_;
    model::TFileLists lists_;
    std::unique_ptr<TVeskForm> form_;
    std::unique_ptr<TsetupForm> setup_;
    std::unique_ptr<TFormFileInfo> fileInfo_;
    std::array<QTimer*, 14> timers_{};  // index = timer number
    std::optional<std::string> pending_;
    bool updateCheckAllowed_ = true;
    bool dataLineSwitched_ = false;
    bool exiting_ = false;
    int exitStatus_ = 0;
    int scanFrame_ = 0;
    std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
    QString tracePath_;
    bool painted_ = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tavrin::ui
