// Stand-in for the Toshiba library (TosBtAPI.dll -> libTosBtAPI.so).
//
// Start-up follows the [Stacks] Toshiba state: absent refuses BtOpenAPI;
// installed opens and runs the manager but has no local radio information,
// so it never counts; ready answers BtGetLocalInfo2 from the world's first
// Toshiba radio (zeros when there is none). The other entry points answer
// false with a failure status for now: radios, discovery and services come
// next, posting their completions to the window given to BtOpenAPI.
#include "bluetooth/BFAPITables.h"
#include "standins/Standin.h"

#include <cstring>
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
STANDIN_FAIL(BtGetLocalDeviceName)
STANDIN_FAIL(BtGetClassOfDevice)
STANDIN_FAIL(BtGetDiscoverabilityMode)
STANDIN_FAIL(BtGetConnectabilityMode)
STANDIN_FAIL(BtDiscoverRemoteDevice2)
STANDIN_FAIL(BtMemFree)
STANDIN_FAIL(BtGetRemoteDeviceList2)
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
