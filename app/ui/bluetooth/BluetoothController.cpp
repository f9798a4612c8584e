/*
 * Connects the Bluetooth page of the main window's device pane to the phone workers. FillHooks
 * gives the application its callbacks and Attach records the application. The start-up hook then
 * builds the page, the TBTDevice and the TBTRun scan worker, once. Worker reports go through the
 * Panel, which posts each call onto the GUI thread and checks that the page still exists when the
 * call runs; page clicks come back as ScanClicked, SendClicked and LockToggle. Shutdown asks both
 * workers to stop, handles platform messages while it waits, then releases them.
 */
#include "app/ui/bluetooth/BluetoothController.h"

#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/GuiThread.h"
#include "app/ui/shell/ProgressThrottle.h"

#include <QCheckBox>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QLayout>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "app/model/PhoneList.h"
#include "app/phone/BTRun.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/lists/GuiListViews.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/MessagePump.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "bluetooth/BFAPI.h"
#include "bluetooth/RadioInfo.h"
#include "platform/MessageLoop.h"

namespace tavrin::ui {

namespace {

using Clock = std::chrono::steady_clock;
// Progress reaches the GUI thread at most this often.


}  // namespace

// The workers' view of the page. Every call arrives under the worker lock
// (so the calls are serialised) and is queued onto the GUI thread in order.
class TBluetoothController::Panel : public phone::IBluetoothPanel {
public:
    explicit Panel(TBluetoothController& owner) : owner_(owner) {}

    void SetButtonsEnabled(bool enabled) override {
        // The lambda runs later on the GUI thread, so page_ is checked through its QPointer at
        // that time, not when the worker reported.
        Post([this, enabled] {
            if (!owner_.page_) return;
            owner_.page_->ScanButton().setEnabled(enabled);
            owner_.page_->SendButton().setEnabled(enabled);
        });
    }
    void ShowScanPicture(bool shown) override {
        Post([this, shown] {
            if (owner_.page_) owner_.page_->ScanPicture().setVisible(shown);
        });
    }
    void SetStatusCaption(const std::string& caption) override {
        // The string is converted on the reporting thread and captured by value, so the posted
        // call carries its own copy.
        Post([this, text = Q(caption)] {
            if (owner_.page_) owner_.page_->StatusLabel().setText(text);
        });
    }
    void SetHint(const std::string& text) override {
        // A progress report repeats its hint for every packet.
        if (text == lastHint_) return;
        lastHint_ = text;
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
        // (A bar that hides before a skipped value would have shown loses
        // nothing the user could read.)
        if (!progress_.Offer(percent)) return;
        Post([this] {
            const int value = progress_.Take();
            // Counted even when the page is gone, so ProgressUpdates counts GUI-thread deliveries
            // rather than visible bar changes.
            ++owner_.progressUpdates_;
            if (owner_.page_) owner_.page_->Progress().setValue(value);
        });
    }
    void SetDeviceProgress(const std::string& address, int percent) override {
        Post([this, key = Q(address), percent] {
            if (owner_.page_) owner_.page_->Devices().SetPercent(key, percent);
        });
    }
    void NoRadioFound() override {
        Post([this] {
            // The data-line switch is scheduled only while the application reports it not yet
            // done.
            if (owner_.app_ && !owner_.app_->DataLineSwitchDone()) owner_.app_->ScheduleDataLineSwitch();
        });
    }
    void SendRunEnded() override {
        Post([this] {
            if (owner_.app_) owner_.app_->ScheduleHintHide();
        });
    }
    // The flag is written on the GUI thread (StartScanWorker and the panels' ExpandedChanged) and
    // read by the workers through this call, hence the atomic.
    bool HistoryViewShowing() const override { return historyShowing.load(); }

    // Before a run starts (no worker reports meanwhile): the GUI changed the
    // caption, so the next hint must go through.
    void ForgetHint() { lastHint_.clear(); }

    std::atomic<bool> historyShowing{false};

private:
    template <class F>
    void Post(F&& f) {
        PostTo(owner_, std::forward<F>(f));
    }

    TBluetoothController& owner_;
    std::string lastHint_;
    // Shared between the reporting side (Offer) and the posted GUI call (Take).
    TProgressThrottle progress_;
};

// The Panel is made here and lives as long as the controller, so it exists before any worker
// starts and until both are released.
TBluetoothController::TBluetoothController(bluetooth::TBFAPI& api, platform::KeyStore& keys, QObject* parent)
    : QObject(parent), api_(api), keys_(keys), pump_(std::make_unique<TMessagePump>()),
      panel_(std::make_unique<Panel>(*this)) {}

TBluetoothController::~TBluetoothController() {
    // Shutdown normally ran; what is left is joined here.
    send_.reset();
    run_.reset();
}

void TBluetoothController::FillHooks(TAppHooks& hooks) {
    hooks.startScanWorker = [this] { StartScanWorker(); };
    // A resume request before the scan worker exists does nothing.
    hooks.resumeScanWorker = [this] {
        if (run_) run_->TryResume();
    };
    hooks.animateScan = [this](int frame) {
        // Frames are skipped before the page exists and while the scan picture is hidden.
        if (page_ && page_->ScanPicture().isVisible()) page_->ShowScanFrame(frame);
    };
    hooks.showDeviceLock = [this](bool locked, const std::string& address) { ShowDeviceLock(locked, address); };
    hooks.radioInfoText = [this] { return Q(RadioInfo()); };
    // push_back keeps any stop calls already in the exit list.
    hooks.stopWorkers.push_back([this] {
        if (send_) send_->RequestStop();
        if (run_) run_->RequestStop();
    });
}

void TBluetoothController::Attach(TTavrinApp& app) { app_ = &app; }

void TBluetoothController::StartScanWorker() {
    // Runs once: without the application, or with a scan worker already made, it returns, so a
    // second start-up call builds no second page.
    if (app_ == nullptr || run_) return;
    TVeskForm& form = app_->MainWindow();
    QWidget& host = form.DevicePane().Page(TDevicePane::kBluetooth);
    // The placeholder goes; the page takes the whole tab.
    for (QWidget* child : host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->hide();
    page_ = new TBluetoothPage(&host);
    host.layout()->addWidget(page_);
    connect(page_, &TBluetoothPage::ScanClicked, this, &TBluetoothController::ScanClicked);
    connect(page_, &TBluetoothPage::SendClicked, this, &TBluetoothController::SendClicked);
    connect(page_, &TBluetoothPage::LockToggleRequested, this, &TBluetoothController::LockToggle);
    TGuiListViews& views = form.GuiViews();
    // Each change of the device list replaces the page's whole model and writes a trace line with
    // the new count.
    connect(&views, &TGuiListViews::DevicesChanged, this, [this, &views] {
        if (page_) page_->Devices().SetDevices(views.Devices());
        if (app_) app_->Trace(QStringLiteral("devices %1").arg(views.Devices().size()));
    });
    page_->Devices().SetDevices(views.Devices());
    TListPanels& panels = form.Panels();
    // Seeded from the panels' current state; afterwards the signal keeps it, with panel index 2
    // read as history being expanded.
    panel_->historyShowing = panels.IsExpanded(model::ListKind::History);
    connect(&panels, &TListPanels::ExpandedChanged, this, [this](int n) { panel_->historyShowing = n == 2; });

    // Made after the page, its connections and the history flag are in place, so the device's
    // first reports through *panel_ find them.
    device_ = std::make_unique<phone::TBTDevice>(api_, app_->Lists(), app_->Settings(), app_->Locks().worker,
                                                 *panel_);
    // The settings are read after the worker starts: the PIN is taken from
    // them at each request (on this thread, which answers the requests).
    run_ = std::make_unique<phone::TBTRun>(*device_, keys_, [this] { return app_->Settings().AuthPIN; }, &prompt_);
}

void TBluetoothController::ShowDeviceLock(bool locked, const std::string& address) {
    if (!page_) return;
    if (locked) {
        page_->ShowLocked(Q(address));
    } else {
        // Unlocking leaves the lock box disabled until a row is selected, or pointed at with a
        // selection.
        page_->ShowUnlocked(false);
    }
}

std::string TBluetoothController::RadioInfo() {
    // The stacks detected afresh on every showing, through a binding of its
    // own: the scan worker may be reloading the process's binding meanwhile.
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    std::string local;
    std::string text = bluetooth::RadioInfoText(api, &local);
    // The local address is kept only when the device exists and the query returned one.
    if (device_ && !local.empty()) device_->KeepLocalAddress(local);
    return text;
}

TBluetoothPage* TBluetoothController::Page() { return page_.data(); }

bool TBluetoothController::SendRunning() const { return send_ && !send_->Finished(); }

bool TBluetoothController::ScanSuspended() const { return run_ && run_->Suspended(); }

void TBluetoothController::ScanClicked() {
    if (!run_ || !page_) return;
    // When TryResume refuses, the buttons stay as they are; otherwise both are disabled until a
    // SetButtonsEnabled report turns them on.
    if (!run_->TryResume()) return;
    page_->ScanButton().setEnabled(false);
    page_->SendButton().setEnabled(false);
}

void TBluetoothController::SendClicked() {
    if (!device_ || !page_ || app_ == nullptr) return;
    model::TSettings& settings = app_->Settings();
    phone::TSendStartInput input;
    input.hasSendableEntry = app_->Lists().HasSendableEntry(model::ListKind::Current);
    input.bluetoothPage = app_->MainWindow().DevicePage() == TDevicePane::kBluetooth;
    input.radioPresent = device_->RadioPresent();
    input.devlock = settings.Devlock;
    input.devlockAddress = settings.DevlockAddress;
    input.rowSelected = page_->RowSelected();
    input.selectedCaption = page_->SelectedCaption().toStdString();
    std::string address;
    const phone::SendStart outcome = phone::CheckSendStart(input, address);
    const std::string_view message = phone::SendStartMessage(outcome);
    // A non-empty message refuses the press with that text; an empty one with an outcome other
    // than Start refuses it silently.
    if (!message.empty()) {
        ShowInformation(&app_->MainWindow(), HintCaption(), Q(std::string(message)));
        return;
    }
    if (outcome != phone::SendStart::Start) return;
    // A scan round or another run holds the gate: the press does nothing.
    if (!device_->Gate().TryBegin(phone::TransferKind::BluetoothSend)) return;

    TVeskForm& form = app_->MainWindow();
    // A pending hint hide is cancelled so that a timer set for an earlier run does not remove the
    // new hint.
    app_->CancelHintHide();
    form.ShowHint(QStringLiteral("欢迎使用Tavrin，享受手机之趣"));
    form.RelayoutPanels();
    page_->ScanButton().setEnabled(false);
    page_->SendButton().setEnabled(false);
    // Cleared on the GUI thread before the new run exists, so no worker touches lastHint_ at the
    // same time.
    panel_->ForgetHint();
    send_.reset();  // the previous run has ended (the gate was free)
    std::vector<std::string> captions;
    for (const QString& caption : page_->SelectedCaptions()) captions.push_back(caption.toStdString());
    const std::vector<std::string> phones = phone::SendTargets(input, captions);
    // Two or more targets use the list form; otherwise the run goes to the single address
    // CheckSendStart filled in.
    if (phones.size() > 1) {
        send_ = std::make_unique<phone::TBTSend>(*device_, phones, phone::TSendOptions{});
    } else {
        send_ = std::make_unique<phone::TBTSend>(*device_, address, phone::TSendOptions{});
    }
}

void TBluetoothController::LockToggle() {
    if (!device_ || !page_ || app_ == nullptr) return;
    // With a lock set, the toggle always means unlock, whatever rows are selected.
    if (app_->Settings().Devlock) {
        device_->UnlockPhone();
        page_->ShowUnlocked(false);
        return;
    }
    // Every selected phone is locked; one key stays the old single value.
    std::vector<std::string> keys;
    for (const QString& caption : page_->SelectedCaptions()) {
        std::string key = phone::SelectedDeviceKey(caption.toStdString());
        if (!key.empty()) keys.push_back(std::move(key));
    }
    const std::string key = model::JoinPhoneList(keys);
    // No selected row yielded a key: the box is unchecked again and the device is not asked.
    if (key.empty()) {
        page_->SetLockBoxChecked(false);
        return;
    }
    device_->LockPhone(key);
    page_->ShowLocked(Q(key));
}

bool TBluetoothController::Shutdown(int timeoutMs) {
    if (send_) send_->RequestStop();
    if (run_) run_->RequestStop();
    // One deadline covers both workers: with 500 ms, a send that takes 400 ms to stop leaves the
    // scan worker 100 ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto busy = [this] { return (send_ && !send_->Finished()) || (run_ && !run_->Finished()); };
    while (busy()) {
        // Returning false keeps both workers alive; resetting them here would join a thread still
        // inside a stack call.
        if (Clock::now() >= deadline) return false;
        // A worker may be waiting for this thread (a PIN request).
        platform::MessageLoop::Wait(10);
    }
    // Both workers have finished, so releasing them does not wait on a running thread.
    send_.reset();
    run_.reset();
    return true;
}

}  // namespace tavrin::ui
