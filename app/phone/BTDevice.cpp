#include "app/phone/BTDevice.h"

#include <utility>

#include "app/model/PhoneList.h"

namespace tavrin::phone {

TBTDevice::TBTDevice(bluetooth::TBFAPI& api, model::TFileLists& lists, model::TSettings& settings,
                     platform::ReentrantLock& workerLock, IBluetoothPanel& panel)
    : api_(api), lists_(lists), settings_(settings), workerLock_(workerLock), panel_(panel) {}

bluetooth::TBFBluetoothRadio TBTDevice::ScanRadio() const {
    std::lock_guard guard(mutex_);
    return scanRadio_;
}

void TBTDevice::SetScanResult(bool present, const bluetooth::TBFBluetoothRadio& radio) {
    {
        std::lock_guard guard(mutex_);
        scanRadio_ = radio;
    }
    radioPresent_ = present;
}

std::string TBTDevice::LocalAddress() const {
    std::lock_guard guard(mutex_);
    return localAddress_;
}

void TBTDevice::KeepLocalAddress(std::string address) {
    std::lock_guard guard(mutex_);
    localAddress_ = std::move(address);
}

void TBTDevice::LockPhone(const std::string& key) {
    platform::LockGuard lock(workerLock_);
    settings_.Devlock = true;
    settings_.DevlockAddress = key;
    lists_.RebuildDeviceView(settings_.DevlockAddress);
}

void TBTDevice::UnlockPhone() {
    platform::LockGuard lock(workerLock_);
    settings_.Devlock = false;
    settings_.DevlockAddress.clear();
    lists_.RebuildDeviceView(settings_.DevlockAddress);
}

void TBTDevice::RebuildDeviceView() {
    platform::LockGuard lock(workerLock_);
    lists_.RebuildDeviceView(settings_.DevlockAddress);
}

std::string TargetAddressOf(std::string_view text) {
    constexpr std::size_t kAddressLength = 19;
    return std::string(text.size() > kAddressLength ? text.substr(text.size() - kAddressLength) : text);
}

std::string SelectedDeviceKey(std::string_view caption) {
    const std::size_t run = caption.find("    ");
    // Position P counts from 1; the first P - 1 characters stand before the
    // run. Without a run nothing stands before the address.
    const std::string_view head = run == std::string_view::npos ? std::string_view{} : caption.substr(0, run);
    return std::string(head) + TargetAddressOf(caption);
}

SendStart CheckSendStart(const TSendStartInput& input, std::string& address) {
    address.clear();
    if (!input.hasSendableEntry) return SendStart::NoSendableEntry;
    if (!input.bluetoothPage) return SendStart::NotBluetoothPage;
    if (!input.radioPresent) return SendStart::NoRadio;
    if (input.devlock && !input.devlockAddress.empty()) {
        address = TargetAddressOf(input.devlockAddress);
    } else if (input.rowSelected) {
        address = TargetAddressOf(input.selectedCaption);
    } else {
        return SendStart::NoPhoneChosen;
    }
    return SendStart::Start;
}

std::vector<std::string> SendTargets(const TSendStartInput& input, const std::vector<std::string>& selectedCaptions) {
    std::vector<std::string> keys;
    if (input.devlock && !input.devlockAddress.empty()) {
        keys = model::SplitPhoneList(input.devlockAddress);
    } else {
        keys = selectedCaptions;
        if (keys.empty() && input.rowSelected) keys.push_back(input.selectedCaption);
    }
    std::vector<std::string> addresses;
    for (const std::string& key : keys) {
        std::string address = TargetAddressOf(key);
        if (!address.empty() && !model::PhoneListHas(addresses, address)) addresses.push_back(std::move(address));
    }
    return addresses;
}

std::string_view SendStartMessage(SendStart outcome) {
    switch (outcome) {
    case SendStart::NoSendableEntry:
        return "当前文件列表无有效文件发送";
    case SendStart::NoRadio:
        return "蓝牙设备未连接";
    case SendStart::NoPhoneChosen:
        return "请选择需要发送的手机";
    case SendStart::NotBluetoothPage:
    case SendStart::Start:
        break;
    }
    return {};
}

}  // namespace tavrin::phone
