#include "app/phone/BTRun.h"

#include "app/model/DeviceLine.h"
#include "bluetooth/BFDiscovery.h"

#include <exception>
#include <optional>

namespace tavrin::phone {

namespace {

constexpr const char* kScanning = "扫描中";
constexpr const char* kConnected = "已连接";
constexpr const char* kNotConnected = "未连接";

}  // namespace

TBTRun::TBTRun(TBTDevice& device, platform::KeyStore& keys, std::function<std::string()> pin,
               bluetooth::IPINPrompt* prompt)
    : device_(device), pin_(std::move(pin)) {
    authenticator_ = std::make_unique<bluetooth::TBFAuthenticator>(device_.API(), keys, prompt);
    authenticator_->OnPINRequest = [this](bluetooth::TBFAuthenticator&, const std::string&, std::string& answer) {
        answer = pin_();
    };
    device_.Gate().TryBegin(TransferKind::ScanRound);
    thread_ = std::make_unique<platform::SuspendableThread>(
        [this](platform::SuspendableThread& self) { Execute(self); });
}

TBTRun::~TBTRun() {
    RequestStop();
    thread_.reset();  // stop, wake, join
    device_.SetOpenAuthenticator(nullptr);
    try {
        authenticator_->Close();
    } catch (const std::exception&) {
        // Closing restores the agent's switch; nothing is left to report to.
    }
}

bool TBTRun::TryResume() {
    if (!thread_->IsSuspended() || thread_->StopRequested()) return false;
    if (!device_.Gate().TryBegin(TransferKind::ScanRound)) return false;
    thread_->Resume();
    return true;
}

bool TBTRun::Suspended() const { return thread_->IsSuspended(); }

bool TBTRun::WaitUntilSuspended(int timeoutMs) const { return thread_->WaitUntilSuspended(timeoutMs); }

void TBTRun::RequestStop() {
    thread_->RequestStop();
    // A BlueZ inquiry can be cut short; the other stacks' searches end in
    // their own time.
    bluetooth::StopSearches(device_.API(), 0);
}

bool TBTRun::Finished() const { return thread_->Finished(); }

bool TBTRun::FindRadio() {
    std::optional<bluetooth::TBFBluetoothRadio> radio;
    try {
        radio = bluetooth::FirstRadio(device_.API());
    } catch (const std::exception&) {
        radio.reset();
    }
    device_.SetScanResult(radio.has_value(), radio.value_or(bluetooth::TBFBluetoothRadio{}));
    return radio.has_value();
}

void TBTRun::Execute(platform::SuspendableThread& self) {
    // The first refresh, and the authenticator opened once when it found a
    // radio. A stack that refuses the registration leaves it closed; the
    // stack's own prompt then asks the user.
    try {
        bluetooth::TBFAPIInfo(device_.API()).Refresh();
        if (FindRadio()) {
            authenticator_->Open();
            device_.SetOpenAuthenticator(authenticator_.get());
        }
    } catch (const std::exception&) {
    }
    while (!self.StopRequested()) {
        Round();
        if (!self.Suspend()) break;
    }
}

void TBTRun::Round() {
    bool present = false;
    bool listChanged = false;
    std::vector<std::string> lines;
    try {
        bluetooth::TBFAPIInfo(device_.API()).Refresh();
        present = FindRadio();
        if (present) {
            {
                platform::LockGuard lock(device_.WorkerLock());
                device_.Panel().SetButtonsEnabled(false);
                device_.Panel().ShowScanPicture(true);
                device_.Panel().SetStatusCaption(kScanning);
            }
            // Made on this thread: a blocking Toshiba search waits on the
            // component's window, which belongs to the thread that made it.
            bluetooth::TBFBluetoothDiscovery discovery(device_.API());
            const bluetooth::TBFBluetoothRadio radio = device_.ScanRadio();
            std::optional<bluetooth::TBFBluetoothDevices> devices = discovery.Discovery(&radio, false, true, false);
            if (devices) {
                for (const bluetooth::TBFBluetoothDevice& d : *devices) {
                    lines.push_back(model::MakeDeviceLine(d.ClassOfDevice, d.Address, d.StoredName()));
                }
                listChanged = true;
            } else {
                present = false;
            }
        }
    } catch (const std::exception&) {
        // A stack error during the round ends the round, not the worker.
        present = false;
    }
    EndRound(present, std::move(lines), listChanged);
}

void TBTRun::EndRound(bool present, std::vector<std::string> deviceLines, bool listChanged) {
    if (!present) device_.SetScanResult(false, device_.ScanRadio());
    platform::LockGuard lock(device_.WorkerLock());
    if (listChanged) device_.Lists().SetDeviceLines(std::move(deviceLines));
    IBluetoothPanel& panel = device_.Panel();
    if (present) {
        panel.SetStatusCaption(kConnected);
    } else {
        panel.SetStatusCaption(kNotConnected);
        panel.NoRadioFound();
    }
    panel.ShowScanPicture(false);
    panel.SetButtonsEnabled(true);
    device_.Lists().RebuildDeviceView(device_.Settings().DevlockAddress);
    // Ended inside the lock, after the buttons were switched on: a send run
    // that begins now queues its own "off" behind this "on".
    device_.Gate().End(TransferKind::ScanRound);
}

}  // namespace tavrin::phone
