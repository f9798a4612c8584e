#pragma once
// The data-line road of the main window: it fills the data-line page of
// the bottom pane, follows the mount table, runs one copy run at a time
// (off the GUI thread, through the same transfer gate as the Bluetooth
// runs) and sends the usage report at exit.
//
// Drive arrival and removal: the mount table is watched (the kernel marks
// /proc/self/mountinfo with POLLPRI on every change; a 2 s poll backs it
// up). A new removable drive starts Timer5, whose drive refresh shows the
// first removable drive; a drive that went away refreshes the box and the
// tree falls back to the user's home folder.
//
// Wiring: FillHooks before the application is made (Timer5, the report at
// exit, the stop of a run), Attach once it exists; Shutdown after its
// event loop ended.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dataline/DataLineSend.h"
#include "app/dataline/MountTable.h"
#include "app/phone/TransferGate.h"
#include "platform/UniqueFd.h"

class QSocketNotifier;
class QTimer;

namespace tavrin::phone {
class TBTDevice;
}

namespace tavrin::ui {

class TDataLinePage;
class TTavrinApp;
struct TAppHooks;

class TDataLineController : public QObject {
    Q_OBJECT
public:
    // `bluetooth` gives the Bluetooth side (its transfer gate, counters and
    // radio address) once it exists; null before.
    explicit TDataLineController(std::function<phone::TBTDevice*()> bluetooth = {}, QObject* parent = nullptr);
    ~TDataLineController() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app);
    // Stops a run and waits up to `timeoutMs` for it; false when it is
    // still copying (the caller then ends the process without destroying
    // what it uses).
    bool Shutdown(int timeoutMs);

    // ---- for the tests ----
    TDataLinePage* Page();
    bool RunGoing() const { return send_ && !send_->Finished(); }
    dataline::TDataLineCounters& Counters() { return counters_; }
    phone::TTransferGate& Gate();
    // The drive list as last seen.
    const std::vector<dataline::TDrive>& Drives() const { return drives_; }
    // The folder the tree falls back to (the user's home).
    static QString HomeFolder();

    // The handlers, public so that tests can press them.
    void RefreshDrives();
    void NewFolderClicked();
    void SendClicked();
    void MountTableChanged();
    void SendFeedback(long long minutesOfUse);

private:
    class Host;
    void ShowHomeDrive();
    void FillDriveBox();
    void StartRun(int waitedMs);

    std::function<phone::TBTDevice*()> bluetooth_;
    TTavrinApp* app_ = nullptr;
    QPointer<TDataLinePage> page_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<dataline::TDataLineSend> send_;
    dataline::TDataLineCounters counters_;
    phone::TTransferGate ownGate_;  // until the Bluetooth side exists
    const dataline::TDriveProbe probe_ = dataline::TDriveProbe::System();
    std::vector<dataline::TDrive> drives_;
    std::string mountText_;
    platform::UniqueFd mountFd_;
    QSocketNotifier* mountNotifier_ = nullptr;
    QTimer* mountPoll_ = nullptr;
};

}  // namespace tavrin::ui
