// The desktop application object.
#include "app/ui/shell/TavrinApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/dataline/UsageReport.h"
#include "app/model/AutoStart.h"
#include "app/model/StartupCommand.h"
#include "app/ui/dialogs/FormFileInfo.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/dialogs/SetupForm.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/TrayIcon.h"
#include "app/ui/shell/VeskForm.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace tavrin::ui {
namespace {

// Why a file could not be saved, in the window's language: the usual
// causes by name, any other by the system's own text.
QString SaveFailureText(int code) {
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("磁盘只读");
    case EISDIR:
        return QStringLiteral("同名的文件夹占用了这个文件名");
    case 0:
        return QStringLiteral("原因不明");
    default:
        return QString::fromLocal8Bit(platform::SystemText(code).c_str());
    }
}

template <typename F, typename... Args>
void Call(const F& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}

struct TimerDef {
    int number;
    int intervalMs;
    bool singleShot;
};
// As created; Timer12 (30000, one-shot) lives in the main window.
constexpr TimerDef kTimers[] = {
    {1, 600000, false}, {2, 100, true},  {4, 12000, false}, {5, 2000, true},
    {6, 100, false},    {7, 600000, true}, {8, 500, true},  {9, 5000, false},
    {10, 20, true},     {11, 20, true},  {13, 100, true},
};

}  // namespace

TTavrinApp::TTavrinApp(model::TProgramLayout layout, TAppHooks hooks, QObject* parent)
    : QObject(parent), layout_(std::move(layout)), hooks_(std::move(hooks)), lists_(locks_.view) {
    if (!hooks_.setAutoStart) hooks_.setAutoStart = [](bool on) { model::SetAutoStart(on); };
    MakeTimers();
}

TTavrinApp::~TTavrinApp() {
    // The windows refer to the lists and settings: they go first.
    lists_.SetViews(nullptr);
    fileInfo_.reset();
    setup_.reset();
    form_.reset();
}

void TTavrinApp::MakeTimers() {
    for (const TimerDef& def : kTimers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("Timer%1").arg(def.number));
        timer->setInterval(def.intervalMs);
        timer->setSingleShot(def.singleShot);
        timers_[static_cast<std::size_t>(def.number)] = timer;
    }
    connect(&Timer(1), &QTimer::timeout, this, [this] { Call(hooks_.resumeScanWorker); });
    connect(&Timer(2), &QTimer::timeout, this, &TTavrinApp::Timer2Timer);
    connect(&Timer(4), &QTimer::timeout, this, [this] { Call(hooks_.rotateBanner); });
    connect(&Timer(5), &QTimer::timeout, this, [this] { Call(hooks_.refreshDrives); });
    connect(&Timer(6), &QTimer::timeout, this, [this] {
        scanFrame_ = scanFrame_ % 8 + 1;
        Call(hooks_.animateScan, scanFrame_);
    });
    connect(&Timer(7), &QTimer::timeout, this, [this] { Call(hooks_.reloadRemoteConfig); });
    connect(&Timer(8), &QTimer::timeout, this, [this] {
        dataLineSwitched_ = true;
        if (form_) form_->ShowDevicePage(1);
    });
    connect(&Timer(9), &QTimer::timeout, this, [this] { Exit(); });
    connect(&Timer(10), &QTimer::timeout, this, [this] { Call(hooks_.openPendingTab); });
    connect(&Timer(11), &QTimer::timeout, this, [this] { Call(hooks_.closeActiveTab); });
    connect(&Timer(13), &QTimer::timeout, this, [this] { lists_.RebuildCurrentView(); });
}

QTimer& TTavrinApp::Timer(int n) {
    if (n == 12 && form_) return form_->Timer12();
    if (n < 1 || n >= static_cast<int>(timers_.size()) || timers_[static_cast<std::size_t>(n)] == nullptr) {
        throw std::out_of_range("no such timer");
    }
    return *timers_[static_cast<std::size_t>(n)];
}

void TTavrinApp::ScheduleDataLineSwitch() { Timer(8).start(); }
void TTavrinApp::ScheduleHintHide() { Timer(12).start(); }
void TTavrinApp::CancelHintHide() { Timer(12).stop(); }
void TTavrinApp::ScheduleCurrentViewRebuild() { Timer(13).start(); }
void TTavrinApp::ScheduleNewTab() { Timer(10).start(); }
void TTavrinApp::ScheduleTabClose() { Timer(11).start(); }
void TTavrinApp::ScheduleDriveRefresh() { Timer(5).start(); }
void TTavrinApp::StartBannerRotation() { Timer(4).start(); }
void TTavrinApp::ScheduleConfigReload() { Timer(7).start(); }
void TTavrinApp::ScheduleUpdateExit() { Timer(9).start(); }

void TTavrinApp::Start(const std::vector<std::string>& args) {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin手机平台"));

    // The main window comes first; it owns the list views.
    form_ = std::make_unique<TVeskForm>(lists_, settings_, layout_.programFolder, *this);
    form_->setWindowTitle(QStringLiteral("Tavrin手机平台"));
    // The list actions read and then write the lists, as the workers do.
    form_->SetWorkerLock(&locks_.worker);

    // Folders, one level each, failures silent.
    model::CreateDataFolders(layout_);

    {
        // The scan worker starts at once; its first round waits with its
        // results until the settings and the lists are loaded, so a stored
        // device list never replaces a fresher one.
        platform::LockGuard worker(locks_.worker);
        Call(hooks_.startScanWorker);

        // Settings, then the lists into the main window's views.
        ReadSettings();
        lists_.SetViews(&form_->Views());
        lists_.LoadLists(layout_.ParaFile(), settings_.DevlockAddress);
    }

    Call(hooks_.startReceiving);
    Call(hooks_.openFirstTab);

    const model::TStartupCommand command = model::CommandFromArguments(args);
    updateCheckAllowed_ = command.allowUpdateCheck;
    if (command.pending) SetPendingCommand(*command.pending);

    Call(hooks_.startConfigLoader, updateCheckAllowed_);
    startTime_ = std::chrono::steady_clock::now();

    // Bluetooth page of the bottom pane, current list open.
    form_->ShowDevicePage(0);
    form_->ShowListPanel(1);
    Call(hooks_.fillDataLinePage);
    Timer(5).start();
    Timer(6).start();
    Call(hooks_.pointSideBrowser);

    // The other windows; the options dialog fills its controls from the
    // settings just read.
    TsetupForm::Hooks setupHooks;
    setupHooks.startScanTimer = [this](int ms) { return StartScanTimer(ms); };
    setupHooks.setAutoStart = hooks_.setAutoStart;
    setupHooks.radioInfoText = hooks_.radioInfoText;
    setupHooks.receiveSettingsChanged = hooks_.receiveSettingsChanged;
    setup_ = std::make_unique<TsetupForm>(settings_, layout_.programFolder, std::move(setupHooks), form_.get());
    connect(setup_.get(), &TsetupForm::closed, this, [this] {
        form_->setEnabled(true);
        form_->Tray().SetEnabled(true);
    });
    fileInfo_ = std::make_unique<TFormFileInfo>(form_.get());
    connect(fileInfo_.get(), &TFormFileInfo::closed, this, [this] { form_->setEnabled(true); });

    if (!tracePath_.isEmpty()) form_->installEventFilter(this);
    form_->showMaximized();
    Trace(QStringLiteral("ready"));
}

bool TTavrinApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.get() && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // Stamped after this first paint has drawn, not before.
        QTimer::singleShot(0, this, [this] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            Trace(QStringLiteral("painted ") +
                  QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        });
    }
    return QObject::eventFilter(watched, event);
}

void TTavrinApp::ReadSettings() {
    const std::string config = layout_.ConfigIni();
    if (!platform::FileExists(config)) {
        // First run: the built-in defaults, and starting with the session
        // is switched on from the default.
        hooks_.setAutoStart(settings_.AutoStart);
    } else {
        settings_.ReadSettings(config);
    }
    settings_.ApplyLoadRules(*this, layout_.programFolder);
}

void TTavrinApp::ShowDeviceLock(bool locked, const std::string& address) {
    Call(hooks_.showDeviceLock, locked, address);
}

bool TTavrinApp::StartScanTimer(int intervalMs) {
    if (intervalMs <= 0) return false;
    Timer(1).setInterval(intervalMs);
    Timer(1).start();
    return true;
}

void TTavrinApp::SetPendingCommand(std::string command) {
    Trace(QStringLiteral("pending ") + QString::fromStdString(command));
    pending_ = std::move(command);
    Timer(2).start();
}

void TTavrinApp::HandOverReceived(const QByteArray& payload) {
    const std::string bytes(payload.constData(), static_cast<std::size_t>(payload.size()));
    if (auto command = model::PendingCommandFromHandOver(bytes)) SetPendingCommand(std::move(*command));
}

void TTavrinApp::Timer2Timer() {
    Timer(2).stop();
    // A hand-over that arrives while the exit tells of a failed save finds
    // the lists written already: it is not run.
    if (!pending_ || exiting_) return;
    const std::string command = std::move(*pending_);
    pending_.reset();
    // A command brings the window back from the tray.
    if (form_ && form_->isHidden()) form_->ShowFromTray();
    Call(hooks_.runPageCommand, command);
}

void TTavrinApp::ShowOptions(QWidget* /*parent*/) {
    if (!setup_) return;
    form_->setEnabled(false);
    form_->Tray().SetEnabled(false);
    setup_->setEnabled(true);
    setup_->show();
    setup_->raise();
    setup_->activateWindow();
}

void TTavrinApp::ShowFileProperties(const model::TFileInfo& entry, QWidget* /*parent*/, int left, int top) {
    if (fileInfo_) fileInfo_->ShowFileInfo(entry, left, top);
}

void TTavrinApp::InstallDriver() {
    const QString installer = QString::fromStdString(layout_.programFolder) + QStringLiteral("USBSetup");
    if (QFileInfo(installer).isFile() && TSystemLauncher().StartProgram(installer, {})) return;
    ShowInformation(form_.get(), HintCaption(), QStringLiteral("驱动文件遭到破坏！"));
}

void TTavrinApp::NewDownload() { Call(hooks_.newDownload); }
void TTavrinApp::ShowHelp() { Call(hooks_.showHelp); }
void TTavrinApp::SendFeedback() { Call(hooks_.openFeedbackPage); }
void TTavrinApp::OpenInfoPage(const std::string& url) { Call(hooks_.openInfoPage, url); }
void TTavrinApp::ShowAbout(QWidget*) { Call(hooks_.showAbout); }

void TTavrinApp::Exit(ExitRequest by) {
    if (exiting_) return;
    exiting_ = true;
    for (QTimer* timer : timers_) {
        if (timer != nullptr) timer->stop();
    }
    // The window vanishes at once.
    if (setup_) setup_->hide();
    if (fileInfo_) fileInfo_->hide();
    if (form_) form_->hide();

    const auto used = std::chrono::steady_clock::now() - startTime_;
    try {
        Call(hooks_.sendFeedback, dataline::UseMinutes(used));
    } catch (const std::exception&) {
        // The report never stops the exit.
    }

    // Workers finish the entry in hand and start no other; the program
    // does not wait for them beyond that.
    for (const auto& stop : hooks_.stopWorkers) Call(stop);
    std::vector<model::TFileLists::SaveFailure> failures;
    {
        // A worker in the middle of a change finishes it before the lists
        // are written, so no half-made change is saved.
        platform::LockGuard worker(locks_.worker);
        int settingsError = 0;
        if (!settings_.WriteSettings(layout_.ConfigIni(), &settingsError)) {
            failures.push_back({layout_.ConfigIni(), settingsError});
        }
        // Every list that can be written is; a failed one keeps its
        // previous file whole.
        for (auto& failure : lists_.TrySaveLists(layout_.ParaFile())) failures.push_back(std::move(failure));
    }
    if (failures.empty()) {
        Trace(QStringLiteral("saved"));
    } else {
        // The run's changes to these files are lost: that is said, not
        // passed over.
        exitStatus_ = 1;
        Trace(QStringLiteral("save failed"));
        QString listed;
        for (const auto& f : failures) {
            const std::string reason = f.code != 0 ? platform::SystemText(f.code) : "unknown error";
            std::fprintf(stderr, "tavrin: cannot save %s: %s\n", f.path.c_str(), reason.c_str());
            listed += QStringLiteral("\n") + QString::fromLocal8Bit(f.path.c_str()) + QStringLiteral("（") +
                      SaveFailureText(f.code) + QStringLiteral("）");
        }
        std::fflush(stderr);
        if (by == ExitRequest::Inside && form_) {
            ShowWarning(nullptr, HintCaption(),
                        QStringLiteral("以下文件无法保存，本次运行的更改没有存入，原来的文件保持不变：") + listed);
        }
    }
    QCoreApplication::exit(exitStatus_);
}

void TTavrinApp::Trace(const QString& line) const {
    if (tracePath_.isEmpty()) return;
    QFile file(tracePath_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write((line + QLatin1Char('\n')).toUtf8());
}

}  // namespace tavrin::ui
