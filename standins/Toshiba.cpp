// Stand-in for the Toshiba library (TosBtAPI.dll -> libTosBtAPI.so).
//
// Start-up follows the [Stacks] Toshiba state: absent refuses BtOpenAPI;
// installed opens and runs the manager but has no local radio information,
// so it never counts; ready answers BtGetLocalInfo2 from the world's first
// Toshiba radio (zeros when there is none), BtGetLocalDeviceName and
// BtGetClassOfDevice likewise. BtGetRemoteDeviceList2 lists the paired
// devices Toshiba sees; BtDiscoverRemoteDevice2 all of them. A discovery is
// accepted at once: it writes the list and status, then posts to the window
// and message id the caller gave first a progress message (wParam 0x600001,
// which the caller must pass over) and then the end code 0x600000.
// With TAVRIN_STANDIN_TOSHIBA_SILENT=1 in the environment the discovery is
// accepted but its completion never comes: a caller that waits without a
// limit hangs. Lists are allocated here and released with BtMemFree. The
// other entry points answer false with a failure status for now: the SDP
// calls and COM ports come next.
#include "bluetooth/BFStackRecords.h"
#include "standins/Standin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <type_traits>

using namespace tavrin::bluetooth;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldStack;

// From the program (platform/tavrin_msg.h), weak so that the library still
// loads into a program that does not export it.
extern "C" int tavrin_is_window(std::uintptr_t hwnd) __attribute__((weak));
extern "C" int tavrin_post_message(std::uintptr_t hwnd, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
    __attribute__((weak));

namespace {

World g_world;
bool g_open = false;
BFHandle g_window = 0;

constexpr BFLong kNotRunning = -3000;  // "TosBtMng.exe not running"
constexpr BFLong kNotReady = -3004;    // "TosBtMng.exe not ready"

void SetStatus(BFLong* status, BFLong value) {
    if (status != nullptr) *status = value;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool BtOpenAPI(BFHandle window, const char* appName, BFLong* status) {
    const bool live = tavrin_is_window != nullptr && tavrin_is_window(window) != 0;
    Log(Call("BtOpenAPI", std::string(appName != nullptr ? appName : "") + (live ? ",window" : ",nowindow")));
    g_world = World::Current();
    if (g_world.State(WorldStack::Toshiba) == StackState::Absent || appName == nullptr) {
        SetStatus(status, kNotRunning);
        return 0;
    }
    g_open = true;
    g_window = window;
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtCloseAPI(BFLong* status) {
    Log(Call("BtCloseAPI"));
    const bool wasOpen = g_open;
    g_open = false;
    g_window = 0;
    SetStatus(status, wasOpen ? 0 : kNotRunning);
    return wasOpen;
}

TAVRIN_STANDIN_EXPORT BFBool BtExecBtMng(BFLong* status) {
    Log(Call("BtExecBtMng"));
    SetStatus(status, g_open ? 0 : kNotRunning);
    return g_open;
}

TAVRIN_STANDIN_EXPORT BFBool BtGetLocalInfo2(TBtLocalInfo2* info, BFLong* status) {
    Log(Call("BtGetLocalInfo2"));
    if (!g_open || info == nullptr || g_world.State(WorldStack::Toshiba) != StackState::Ready) {
        SetStatus(status, kNotReady);
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    if (const auto* radio = g_world.FirstRadio(WorldStack::Toshiba)) {
        std::memcpy(info->BdAddr, radio->address.data(), sizeof info->BdAddr);
        info->Manufacturer = radio->manufacturer;
        info->LmpSubVersion = radio->subVersion;
    }
    SetStatus(status, 0);
    return 1;
}

namespace {

bool Ready() {
    return g_open && g_world.State(WorldStack::Toshiba) == StackState::Ready;
}

void PutText(char* out, std::size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(size, text.size()));
}

std::vector<tavrin::standins::WorldDevice> SeenDevices(bool pairedOnly) {
    std::vector<tavrin::standins::WorldDevice> seen;
    for (const auto& device : World::Current().devices) {
        if (device.SeenBy(WorldStack::Toshiba) && (device.paired || !pairedOnly)) seen.push_back(device);
    }
    return seen;
}

void FillEntry(TBtDeviceInfo2& entry, const tavrin::standins::WorldDevice& device) {
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.BdAddr, device.address.data(), sizeof entry.BdAddr);
    entry.ClassOfDevice = device.classOfDevice;
    PutText(entry.DeviceName, sizeof entry.DeviceName, device.name);
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool BtGetLocalDeviceName(char* name, BFLong* status) {
    Log(Call("BtGetLocalDeviceName"));
    const auto* radio = g_world.FirstRadio(WorldStack::Toshiba);
    if (!Ready() || name == nullptr || radio == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    PutText(name, kToshibaNameBytes, radio->name);
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtGetClassOfDevice(std::uint8_t* classOfDevice, BFLong* status) {
    Log(Call("BtGetClassOfDevice"));
    const auto* radio = g_world.FirstRadio(WorldStack::Toshiba);
    if (!Ready() || classOfDevice == nullptr || radio == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    for (int i = 0; i < 4; ++i) classOfDevice[i] = static_cast<std::uint8_t>(radio->classOfDevice >> (8 * i));
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtGetRemoteDeviceList2(BFDword reserved, BFDword entrySize, BFDword maxCount,
                                                     BFDword* count, TBtDeviceInfo2** list, BFLong* status) {
    Log(Call("BtGetRemoteDeviceList2", std::to_string(reserved) + "," + std::to_string(entrySize) + "," +
                                           std::to_string(maxCount)));
    if (!Ready() || count == nullptr || list == nullptr || entrySize != sizeof(TBtDeviceInfo2)) {
        SetStatus(status, kNotReady);
        return 0;
    }
    auto devices = SeenDevices(true);
    if (maxCount != 0 && devices.size() > maxCount) devices.resize(maxCount);
    *count = static_cast<BFDword>(devices.size());
    *list = static_cast<TBtDeviceInfo2*>(std::calloc(std::max<std::size_t>(devices.size(), 1), sizeof(TBtDeviceInfo2)));
    if (*list == nullptr) return 0;
    for (std::size_t i = 0; i < devices.size(); ++i) FillEntry((*list)[i], devices[i]);
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtDiscoverRemoteDevice2(TBtDeviceList2** list, BFDword reserved, BFLong* status,
                                                      BFHandle window, std::uint32_t message, std::intptr_t lParam) {
    Log(Call("BtDiscoverRemoteDevice2", std::to_string(reserved) + "," + std::to_string(message)));
    if (!Ready() || list == nullptr || tavrin_post_message == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    const char* silent = std::getenv("TAVRIN_STANDIN_TOSHIBA_SILENT");
    if (silent != nullptr && std::strcmp(silent, "1") == 0) return 1;  // accepted; nothing ever follows
    const auto devices = SeenDevices(false);
    const std::size_t bytes = sizeof(BFDword) + std::max<std::size_t>(devices.size(), 1) * sizeof(TBtDeviceInfo2);
    auto* result = static_cast<TBtDeviceList2*>(std::calloc(1, bytes));
    if (result == nullptr) return 0;
    result->count = static_cast<BFDword>(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) FillEntry(result->entries[i], devices[i]);
    *list = result;
    SetStatus(status, 0);
    tavrin_post_message(window, message, kTosDiscoveryEnd + 1, lParam);
    tavrin_post_message(window, message, kTosDiscoveryEnd, lParam);
    return 1;
}

TAVRIN_STANDIN_EXPORT void BtMemFree(void* memory) {
    Log(Call("BtMemFree"));
    std::free(memory);
}

static_assert(std::is_same_v<decltype(BtGetLocalDeviceName), PFN_BtGetLocalDeviceName>);
static_assert(std::is_same_v<decltype(BtGetClassOfDevice), PFN_BtGetClassOfDevice>);
static_assert(std::is_same_v<decltype(BtGetRemoteDeviceList2), PFN_BtGetRemoteDeviceList2>);
static_assert(std::is_same_v<decltype(BtDiscoverRemoteDevice2), PFN_BtDiscoverRemoteDevice2>);
static_assert(std::is_same_v<decltype(BtMemFree), PFN_BtMemFree>);
static_assert(std::is_same_v<decltype(BtOpenAPI), PFN_BtOpenAPI>);
static_assert(std::is_same_v<decltype(BtCloseAPI), PFN_BtCloseAPI>);
static_assert(std::is_same_v<decltype(BtExecBtMng), PFN_BtExecBtMng>);
static_assert(std::is_same_v<decltype(BtGetLocalInfo2), PFN_BtGetLocalInfo2>);

// The rest of the table: present for the binding, answering false until
// radios, discovery and services are acted out. Their argument lists are set
// when the calls that use them are built.
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT BFBool name() { return 0; }
STANDIN_FAIL(BtSetLocalDeviceName)
STANDIN_FAIL(BtGetDiscoverabilityMode)
STANDIN_FAIL(BtGetConnectabilityMode)
STANDIN_FAIL(BtRemoveRemoteDevice)
STANDIN_FAIL(BtConnectSDP)
STANDIN_FAIL(BtDisconnectSDP)
STANDIN_FAIL(BtMakeServiceSearchPattern2)
STANDIN_FAIL(BtServiceSearchAttribute2)
STANDIN_FAIL(BtMakeAttributeIDList2)
STANDIN_FAIL(BtAnalyzeServiceAttributeLists2)
STANDIN_FAIL(BtFreePBTANALYZEDATTRLIST2)
STANDIN_FAIL(BtAnalyzeProtocolParameter2)
STANDIN_FAIL(BtServiceSearchAttributeSDDB2)
STANDIN_FAIL(BtRefreshSDDB2)
STANDIN_FAIL(BtCreateCOMM)
STANDIN_FAIL(BtDestroyCOMM)
STANDIN_FAIL(BtConnectCOMM2)
STANDIN_FAIL(BtDisconnectCOMM)
STANDIN_FAIL(BtGetConnectionHandle)
STANDIN_FAIL(BtGetLinkQuality)
STANDIN_FAIL(BtAssignSCN)
STANDIN_FAIL(BtFreeSCN)
STANDIN_FAIL(BtGetCOMMInfoList2)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FAIL(BtMemAlloc)
#endif
