#pragma once
// The Bluetooth road of the main window: it owns the phone workers (the scan
// worker for the whole run, one send run at a time), fills the Bluetooth
// page of the bottom pane and turns its clicks into worker calls. The
// workers report through a panel sink that queues every call onto the GUI
// thread; progress is coalesced there (at most about 20 updates a second).
//
// Wiring: FillHooks before the application is made (start-up, Timer1,
// Timer6, the settings' lock rule, the options dialog's radio text, exit),
// Attach once it exists; Shutdown after its event loop ended.
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "app/phone/BTDevice.h"
#include "app/phone/BTRun.h"
#include "app/phone/BTSend.h"
#include "app/ui/bluetooth/ConfirmPairingForm.h"

namespace tavrin::bluetooth {
class TBFAPI;
}
namespace tavrin::platform {
class KeyStore;
}

namespace tavrin::ui {

class TBluetoothPage;
class TMessagePump;
class TTavrinApp;
struct TAppHooks;

class TBluetoothController : public QObject {
    Q_OBJECT
public:
    TBluetoothController(bluetooth::TBFAPI& api, platform::KeyStore& keys, QObject* parent = nullptr);
    ~TBluetoothController() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app);

    // Asks the workers to stop and waits up to `timeoutMs` for them, handling
    // this thread's platform messages meanwhile. False when one is still
    // inside a stack call: the caller must then end the process without
    // destroying what the worker uses (the lists are saved by then).
    bool Shutdown(int timeoutMs);

    // ---- for the tests and the benchmark ----
    TBluetoothPage* Page();
    phone::TBTDevice* Device() { return device_.get(); }
    bool SendRunning() const;
    bool ScanSuspended() const;
    // GUI-thread updates of the progress bar so far (coalescing check).
    int ProgressUpdates() const { return progressUpdates_; }

    // The handlers of the page, public so that tests can press them.
    void ScanClicked();
    void SendClicked();
    void LockToggle();

private:
    class Panel;
    void StartScanWorker();
    void ShowDeviceLock(bool locked, const std::string& address);
    std::string RadioInfo();

    bluetooth::TBFAPI& api_;
    platform::KeyStore& keys_;
    TTavrinApp* app_ = nullptr;
    QPointer<TBluetoothPage> page_;
    std::unique_ptr<TMessagePump> pump_;
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<phone::TBTDevice> device_;
    // The yes-or-no questions of a pairing; outlives the scan worker's
    // authenticator.
    TPairingPrompt prompt_;
    std::unique_ptr<phone::TBTRun> run_;
    std::unique_ptr<phone::TBTSend> send_;
    int progressUpdates_ = 0;
};

}  // namespace tavrin::ui
