/*
 * Connects the data-line page of the bottom pane to copy runs that work off the GUI thread.
 * FillHooks hands the application lambdas: the page-filling one builds the page once, wires its
 * signals, reads the mount table, shows the home drive, fills the drive box and starts the mount
 * watchers. A socket notifier and a 2 s timer both lead into MountTableChanged. SendClicked goes
 * to StartRun, which takes the transfer gate (the Bluetooth side's, or ownGate_ until that
 * exists), retries while a scan round holds it, and starts a TDataLineSend that reports through
 * Host. Host posts each report to the GUI thread, and its stopping flag is set by the destructor,
 * the stopWorkers hook and Shutdown, then cleared at each new run.
 */
#include "app/ui/dataline/DataLineController.h"

#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/GuiThread.h"
#include "app/ui/shell/ProgressThrottle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "app/dataline/UsageReport.h"
#include "app/phone/BTDevice.h"
#include "app/ui/dataline/DataLinePage.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"

namespace tavrin::ui {

namespace {

using Clock = std::chrono::steady_clock;
// Progress reaches the GUI thread at most this often.
// The backup poll of the mount table.
constexpr int kMountPollMs = 2000;
// A press during a Bluetooth scan round tries again this often, this long.
constexpr int kScanRetryMs = 200;
// With retries every 200 ms, a press waits through at most 150 retries (30000 / 200) before the
// busy hint is shown.
constexpr int kScanWaitMs = 30000;



}  // namespace

// The run's view of the page. Reports arrive under the worker lock (so in
// order) and are queued onto the GUI thread.
class TDataLineController::Host : public dataline::IDataLineHost {
public:
    explicit Host(TDataLineController& owner) : owner_(owner) {}

    void SetHint(const std::string& text) override {
        // The text is converted on the worker's thread and captured by value; the posted call
        // checks app_ before using it.
        Post([this, caption = Q(text)] {
            if (owner_.app_) owner_.app_->MainWindow().SetHintCaption(caption);
        });
    }
    void ShowProgress(bool shown) override {
        Post([this, shown] {
            if (owner_.page_) owner_.page_->Progress().setVisible(shown);
        });
    }
    void SetProgress(int percent) override {
        // Offer drops most updates, but 0 and 100 are forced through so the start and end always
        // reach the bar. The posted call reads the value with Take when it runs, not the percent
        // passed here.
        if (!progress_.Offer(percent, percent == 0 || percent == 100)) return;
        Post([this] {
            const int value = progress_.Take();
            if (owner_.page_) owner_.page_->Progress().setValue(value);
        });
    }
    bool AskOverwrite(const std::string& /*target*/) override {
        // A stopping run gets No at once, without waiting on the GUI thread.
        if (stopping) return false;
        // A closing program answers No for the user.
        return AskOnGuiThread(
            owner_,
            [this] {
                // Checked again inside, because stopping may be set between the post and the
                // moment the question would be shown.
                return !stopping && owner_.app_ != nullptr &&
                       AskYesNo(&owner_.app_->MainWindow(), HintCaption(),
                                QStringLiteral("该文件已经存在，是否要覆盖该文件？"));
            },
            [this] { return stopping.load(); });
    }
    // Read from the worker's thread; written on the GUI thread by the ExpandedChanged connection
    // in FillHooks.
    bool HistoryViewShowing() const override { return historyShowing.load(); }
    void RunEnded(bool unreadableLine) override {
        Post([this, unreadableLine] {
            // An unreadable line keeps its hint until the user closes it.
            if (owner_.app_ && !unreadableLine) owner_.app_->ScheduleHintHide();
        });
    }

    std::atomic<bool> historyShowing{false};
    // Set by the destructor, the stopWorkers hook and Shutdown; cleared only when StartRun begins
    // a new run.
    std::atomic<bool> stopping{false};

private:
    template <class F>
    void Post(F&& f) {
        PostTo(owner_, std::forward<F>(f));
    }

    TDataLineController& owner_;
    // Shared between the worker's Offer calls and the GUI thread's Take calls.
    TProgressThrottle progress_;
};

TDataLineController::TDataLineController(std::function<phone::TBTDevice*()> bluetooth, QObject* parent)
    : QObject(parent), bluetooth_(std::move(bluetooth)), host_(std::make_unique<Host>(*this)) {}

TDataLineController::~TDataLineController() {
    // Set before the run object is destroyed, so a question the run asks meanwhile is answered No.
    host_->stopping = true;
    send_.reset();
}

phone::TTransferGate& TDataLineController::Gate() {
    // An empty function or a null device both fall back to ownGate_.
    phone::TBTDevice* device = bluetooth_ ? bluetooth_() : nullptr;
    return device != nullptr ? device->Gate() : ownGate_;
}

QString TDataLineController::HomeFolder() { return QDir::homePath(); }

TDataLinePage* TDataLineController::Page() { return page_.data(); }

void TDataLineController::FillHooks(TAppHooks& hooks) {
    hooks.fillDataLinePage = [this] {
        // The page comes with the main window, before the first drive refresh.
        if (app_ == nullptr || page_) return;
        TVeskForm& form = app_->MainWindow();
        QWidget& host = form.DevicePane().Page(TDevicePane::kDataLine);
        // The pane page's existing direct children are hidden so that only the data-line page
        // shows.
        for (QWidget* child : host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->hide();
        page_ = new TDataLinePage(&host);
        host.layout()->addWidget(page_);
        connect(page_, &TDataLinePage::NewFolderClicked, this, &TDataLineController::NewFolderClicked);
        connect(page_, &TDataLinePage::SendClicked, this, &TDataLineController::SendClicked);
        // The index is mapped through the page's stored items; an empty root (an index out of
        // range) changes nothing.
        connect(page_, &TDataLinePage::DriveChosen, this, [this](int index) {
            const QString root = page_->DriveRootAt(index);
            if (!root.isEmpty()) page_->SetTreeRoot(root);
        });
        TListPanels& panels = form.Panels();
        host_->historyShowing = panels.IsExpanded(model::ListKind::History);
        // Only the value 2 counts as the history view showing.
        connect(&panels, &TListPanels::ExpandedChanged, this, [this](int n) { host_->historyShowing = n == 2; });

        // The raw text is kept so that MountTableChanged can tell when nothing changed.
        mountText_ = dataline::ReadMountInfo();
        drives_ = dataline::DrivesFromMountInfo(mountText_, probe_);
        // Runs before FillDriveBox, because the box selects the drive that holds the tree root.
        ShowHomeDrive();
        FillDriveBox();

        mountFd_.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        // If the open fails, only the 2 s poll follows the mount table.
        if (mountFd_) {
            mountNotifier_ = new QSocketNotifier(mountFd_.get(), QSocketNotifier::Exception, this);
            connect(mountNotifier_, &QSocketNotifier::activated, this, &TDataLineController::MountTableChanged);
        }
        // The poll runs even when the notifier works; duplicate calls are cheap because
        // MountTableChanged returns early on unchanged text.
        mountPoll_ = new QTimer(this);
        mountPoll_->setInterval(kMountPollMs);
        connect(mountPoll_, &QTimer::timeout, this, &TDataLineController::MountTableChanged);
        mountPoll_->start();
    };
    hooks.refreshDrives = [this] { RefreshDrives(); };
    hooks.sendFeedback = [this](long long minutes) { SendFeedback(minutes); };
    // Only asks the run to stop; Shutdown is the one that waits for it.
    hooks.stopWorkers.push_back([this] {
        host_->stopping = true;
        if (send_) send_->RequestStop();
    });
}

void TDataLineController::Attach(TTavrinApp& app) { app_ = &app; }

void TDataLineController::ShowHomeDrive() {
    // The tree always shows a drive the box can show: the one that holds
    // the home folder, with the home folder selected as the target.
    const QString home = HomeFolder();
    const dataline::TDrive* drive = dataline::DriveOf(drives_, home.toStdString());
    // For example, a home of /home/u on the drive "/" roots the tree at "/" and selects /home/u.
    // With no drive found, the home folder itself becomes the root.
    page_->SetTreeRoot(drive != nullptr ? Q(drive->root) : home);
    page_->SelectPath(home);
}

void TDataLineController::FillDriveBox() {
    if (!page_) return;
    std::vector<TDataLinePage::DriveItem> items;
    for (const dataline::TDrive& d : drives_) items.push_back({Q(d.Caption()), Q(d.root)});
    // The box selects the drive holding the current tree root; none gives an empty root, which
    // selects no item.
    const dataline::TDrive* shown = dataline::DriveOf(drives_, page_->TreeRoot().toStdString());
    page_->SetDrives(items, shown != nullptr ? Q(shown->root) : QString());
}

void TDataLineController::RefreshDrives() {
    if (!page_) return;
    mountText_ = dataline::ReadMountInfo();
    drives_ = dataline::DrivesFromMountInfo(mountText_, probe_);
    const dataline::TDrive* removable = dataline::FirstRemovable(drives_);
    // With no removable drive, the new list is kept and the tree and box are left as they are.
    if (removable == nullptr) return;
    page_->SetTreeRoot(Q(removable->root));
    FillDriveBox();
}

void TDataLineController::MountTableChanged() {
    if (!page_) return;
    std::string text = dataline::ReadMountInfo();
    // Returns early on unchanged text, so the notifier and the poll reporting the same change cost
    // one rebuild.
    if (text == mountText_) return;
    mountText_ = std::move(text);
    std::vector<dataline::TDrive> now = dataline::DrivesFromMountInfo(mountText_, probe_);
    // Drives are matched by root path only.
    const auto has = [](const std::vector<dataline::TDrive>& list, const std::string& root) {
        for (const dataline::TDrive& d : list) {
            if (d.root == root) return true;
        }
        return false;
    };
    bool arrived = false;
    for (const dataline::TDrive& d : now) {
        // Arrival means a removable root that the previous list did not have: {/, /media/card}
        // becoming {/, /media/card, /media/usb} counts as one.
        if (d.kind == dataline::DriveKind::Removable && !has(drives_, d.root)) arrived = true;
    }
    bool treeLost = false;
    const std::string treeRoot = page_->TreeRoot().toStdString();
    // Looked up in the old list, before drives_ is replaced: the drive the tree shows is lost when
    // its root is missing from the new list.
    const dataline::TDrive* treeDrive = dataline::DriveOf(drives_, treeRoot);
    if (treeDrive != nullptr && !has(now, treeDrive->root)) treeLost = true;
    drives_ = std::move(now);
    // The tree never stays on a drive that is gone.
    if (treeLost) ShowHomeDrive();
    FillDriveBox();
    // An arrival only schedules the app's drive refresh; the tree is not moved here.
    if (arrived && app_ != nullptr) app_->ScheduleDriveRefresh();
}

void TDataLineController::NewFolderClicked() {
    if (!page_ || app_ == nullptr) return;
    const QString folder = page_->TargetFolder();
    if (folder.isEmpty()) {
        ShowInformation(&app_->MainWindow(), HintCaption(), QStringLiteral("请选择文件路径"));
        return;
    }
    const QDir dir(folder);
    QString name = QStringLiteral("新建文件夹");
    // The first free name wins: when 新建文件夹 and 新建文件夹1 exist, the folder becomes 新建文件夹2.
    for (int n = 1; dir.exists(name); ++n) name = QStringLiteral("新建文件夹%1").arg(n);
    const QString path = dir.filePath(name);
    // A raw mkdir is used so that errno gives the reason shown in the warning; 0755 is still
    // reduced by the umask.
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0) {
        ShowWarning(&app_->MainWindow(), HintCaption(),
                    QStringLiteral("无法创建文件夹 %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void TDataLineController::SendClicked() { StartRun(0); }

// `waitedMs` adds up the retry delays spent waiting on a scan round.
void TDataLineController::StartRun(int waitedMs) {
    if (!page_ || app_ == nullptr) return;
    TVeskForm& form = app_->MainWindow();
    const QString folder = page_->TargetFolder();
    if (folder.isEmpty()) {
        ShowInformation(&form, HintCaption(), QStringLiteral("请选择发送的路径"));
        return;
    }
    phone::TTransferGate& gate = Gate();
    if (!gate.TryBegin(phone::TransferKind::DataLineCopy)) {
        // A scan round leaves the list alone and ends within seconds: the
        // copy starts after it.
        if (gate.Current() == phone::TransferKind::ScanRound && waitedMs < kScanWaitMs) {
            // The retry goes back through all of StartRun, so the target folder and the gate are
            // read again. The timer's context is this, so no retry runs after the controller is
            // gone.
            QTimer::singleShot(kScanRetryMs, this, [this, waitedMs] { StartRun(waitedMs + kScanRetryMs); });
            return;
        }
        // A Bluetooth send run (or a copy run) walks the list now.
        form.ShowHint(QStringLiteral("手机传送正在进行，请稍后再发送"));
        return;
    }
    app_->CancelHintHide();
    form.ShowHint(QStringLiteral("欢迎使用Tavrin，享受手机之趣"));
    form.RelayoutPanels();
    // Cleared because an earlier stop request may have left it set.
    host_->stopping = false;
    send_.reset();  // the previous run has ended (the gate was free)
    // The folder is encoded as a local file name. The run gets the lists, the worker lock, Host,
    // the gate and the shared counters.
    send_ = std::make_unique<dataline::TDataLineSend>(
        dataline::TDataLineRunContext{app_->Lists(), app_->Locks().worker, *host_, gate, counters_},
        QFile::encodeName(folder).toStdString());
}

void TDataLineController::SendFeedback(long long minutesOfUse) {
    // Nothing is sent unless the usage-report setting is on.
    if (app_ == nullptr || !app_->Settings().UsageReport) return;
    dataline::TUsageCounts counts;
    counts.usbsucc = counters_.success;
    counts.usbfail = counters_.failure;
    // The Bluetooth fields are filled only when the device exists; otherwise they keep
    // TUsageCounts' defaults.
    if (phone::TBTDevice* device = bluetooth_ ? bluetooth_() : nullptr) {
        counts.bthsucc = device->Counters().success;
        counts.bthfail = device->Counters().failure;
        counts.bthtout = device->Counters().timeout;
        counts.bthaddr = device->LocalAddress();
    }
    counts.usetime = minutesOfUse;
    // Called directly on this thread, so the caller waits up to the report's time bound.
    const dataline::TReportOutcome outcome =
        dataline::SendUsageReport(dataline::FeedbackUrl(app_->Settings().SiteAddress, counts),
                                 dataline::kDefaultReportBoundMs);
    // The trace reads, for example, "feedback 2 ok" for two requests with acceptance, and
    // "feedback 1" without it.
    app_->Trace(QStringLiteral("feedback %1%2").arg(outcome.requests).arg(outcome.accepted ? " ok" : ""));
}

bool TDataLineController::Shutdown(int timeoutMs) {
    // Set even with no run, so any later question is answered No.
    host_->stopping = true;
    if (!send_) return true;
    send_->RequestStop();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 10 ms until the deadline; on timeout send_ stays alive and false is returned.
    while (!send_->Finished()) {
        if (Clock::now() >= deadline) return false;
        QThread::msleep(10);
    }
    send_.reset();
    return true;
}

}  // namespace tavrin::ui
