// The Toshiba stack: the local radio, the known-device list and the fresh
// discovery. Calls answer a Boolean and a status (negative = failure);
// addresses travel most significant byte first; asynchronous calls post
// their completion to the window and message id given, with an end or error
// code in wParam.
#include "bluetooth/BFStacks.h"

#include "bluetooth/BFBase.h"
#include "bluetooth/BFStatus.h"
#include "stackabi/BFDetectRecords.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::bluetooth::stacks {

using namespace stackabi;

namespace {

constexpr std::uint32_t kDiscoveryMessage = 4034;

TBFBluetoothDevice DeviceOf(const TBtDeviceInfo2& entry, const TBFBluetoothRadio& radio, bool remembered) {
    TBFBluetoothDevice device(&radio);
    device.SetAddress(ReverseBluetoothAddress(AddressBytes(entry.BdAddr)));
    device.ClassOfDevice = entry.ClassOfDevice;
    device.SetName(FixedText(entry.DeviceName, sizeof entry.DeviceName));
    device.Remembered = remembered;
    return device;
}

// Where the stack writes the outcome of a fresh discovery. It lives on the
// heap because the stack writes it from its own thread when it completes: a
// wait that gave up must leave it behind rather than let a late completion
// write into freed memory.
struct DiscoverySlot {
    TBtDeviceList2* list = nullptr;
    BFLong status = 0;
};

// Slots of waits that gave up stay here for the rest of the run: a few
// bytes per stack that stopped answering, kept where a late completion can
// still write them.
void Abandon(DiscoverySlot* slot) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<DiscoverySlot>> abandoned;
    std::lock_guard guard(lock);
    abandoned.emplace_back(slot);
}

}  // namespace

void AddToshibaRadios(const TBFAPI& api, TBFBluetoothRadios& radios) {
    const auto& table = api.Toshiba();
    TBtLocalInfo2 info{};
    BFLong status = 0;
    if (!table.Get<PFN_BtGetLocalInfo2>(ToshibaFn::BtGetLocalInfo2)(&info, &status)) {
        CheckToshibaStatus(status);
        return;
    }
    TBFBluetoothRadio radio;
    radio.SetAddress(ReverseBluetoothAddress(AddressBytes(info.BdAddr)));
    radio.API = baToshiba;
    radio.Manufacturer = info.Manufacturer;
    radio.SubVersion = info.LmpSubVersion;
    std::uint8_t classOfDevice[4] = {};
    if (table.Get<PFN_BtGetClassOfDevice>(ToshibaFn::BtGetClassOfDevice)(classOfDevice, &status)) {
        radio.ClassOfDevice = classOfDevice[0] | (classOfDevice[1] << 8) | (classOfDevice[2] << 16) |
                              (static_cast<std::uint32_t>(classOfDevice[3]) << 24);
    }
    char name[kToshibaNameBytes] = {};
    if (table.Get<PFN_BtGetLocalDeviceName>(ToshibaFn::BtGetLocalDeviceName)(name, &status)) {
        radio.Name = FixedText(name, sizeof name);
    }
    radios.Add(std::move(radio));
}

std::optional<TBFBluetoothDevices> ToshibaDevices(const TBFDeviceSearch& search) {
    const auto& table = search.api.Toshiba();
    auto* memFree = table.Get<PFN_BtMemFree>(ToshibaFn::BtMemFree);
    TBFBluetoothDevices devices;

    if (search.fromCache) {
        BFDword count = 0;
        TBtDeviceInfo2* list = nullptr;
        BFLong status = 0;
        const bool ok = table.Get<PFN_BtGetRemoteDeviceList2>(ToshibaFn::BtGetRemoteDeviceList2)(
                            0, sizeof(TBtDeviceInfo2), 0, &count, &list, &status) != 0;
        if (ok && list != nullptr) {
            for (BFDword i = 0; i < count; ++i) {
                TBFBluetoothDevice device = DeviceOf(list[i], search.radio, true);
                FetchServices(search, device);
                devices.Add(std::move(device));
            }
        }
        if (list != nullptr) memFree(list);
        return devices;
    }

    auto* slot = new DiscoverySlot;
    const bool accepted = table.Get<PFN_BtDiscoverRemoteDevice2>(ToshibaFn::BtDiscoverRemoteDevice2)(
                              &slot->list, 0, &slot->status, search.window, kDiscoveryMessage, 0) != 0;
    if (!accepted) {
        delete slot;
        return devices;
    }
    const TBFNotification done = WaitForStackNotification(search.window, kDiscoveryMessage, kTosDiscoveryEnd,
                                                          kTosDiscoveryError, search.toshibaTimeoutMs);
    if (!done.arrived) {
        Abandon(slot);
        return devices;
    }

    if (slot->list != nullptr && slot->status >= 0) {
        for (BFDword i = 0; i < slot->list->count; ++i) {
            TBFBluetoothDevice device = DeviceOf(slot->list->entries[i], search.radio, false);
            FetchServices(search, device);
            devices.Add(std::move(device));
        }
    }
    if (slot->list != nullptr) memFree(slot->list);
    delete slot;
    return devices;
}

}  // namespace tavrin::bluetooth::stacks
