// Stand-in for the BlueSoleil library (btfunc.dll -> libbtfunc.so).
//
// Start-up follows the [Stacks] BlueSoleil state: absent refuses to
// initialise; installed initialises but its service never starts, so it is
// never ready; ready initialises with the service running. The other entry
// points answer with the general failure status (0) for now: radios,
// discovery and services come next, from the world's radios and devices.
#include "bluetooth/BFAPITables.h"
#include "standins/Standin.h"

#include <type_traits>

using namespace tavrin::bluetooth;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldStack;

namespace {

// Detection runs on one thread at a time (the caller's rule), so no lock yet.
StackState g_state = StackState::Absent;
bool g_initialised = false;
bool g_serviceStarted = false;

constexpr BFDword kGeneralFailure = 0;
constexpr BFDword kGeneralSuccess = 1;

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool BT_InitializeLibrary() {
    Log(Call("BT_InitializeLibrary"));
    g_state = World::Current().State(WorldStack::BlueSoleil);
    g_initialised = g_state != StackState::Absent;
    g_serviceStarted = g_state == StackState::Ready;
    return g_initialised;
}

TAVRIN_STANDIN_EXPORT BFBool BT_IsBlueSoleilStarted(BFDword seconds) {
    Log(Call("BT_IsBlueSoleilStarted", std::to_string(seconds)));
    return g_initialised && g_serviceStarted;
}

TAVRIN_STANDIN_EXPORT BFDword BT_StartBluetooth() {
    Log(Call("BT_StartBluetooth"));
    if (!g_initialised || g_state != StackState::Ready) return kGeneralFailure;
    g_serviceStarted = true;
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT BFBool BT_IsBluetoothReady(BFDword seconds) {
    Log(Call("BT_IsBluetoothReady", std::to_string(seconds)));
    return g_initialised && g_serviceStarted && g_state == StackState::Ready;
}

TAVRIN_STANDIN_EXPORT void BT_UninitializeLibrary() {
    Log(Call("BT_UninitializeLibrary"));
    g_initialised = false;
    g_serviceStarted = false;
}

static_assert(std::is_same_v<decltype(BT_InitializeLibrary), PFN_BT_InitializeLibrary>);
static_assert(std::is_same_v<decltype(BT_IsBlueSoleilStarted), PFN_BT_IsBlueSoleilStarted>);
static_assert(std::is_same_v<decltype(BT_StartBluetooth), PFN_BT_StartBluetooth>);
static_assert(std::is_same_v<decltype(BT_IsBluetoothReady), PFN_BT_IsBluetoothReady>);
static_assert(std::is_same_v<decltype(BT_UninitializeLibrary), PFN_BT_UninitializeLibrary>);

// The rest of the table: present for the binding, failing until radios,
// discovery and services are acted out. Their argument lists are set when
// the calls that use them are built.
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT BFDword name() { return kGeneralFailure; }
STANDIN_FAIL(BT_InquireDevices)
STANDIN_FAIL(BT_GetRemoteDeviceInfo)
STANDIN_FAIL(BT_BrowseServices)
STANDIN_FAIL(BT_GetLocalDeviceInfo)
STANDIN_FAIL(BT_SetLocalDeviceInfo)
STANDIN_FAIL(BT_DisconnectSPPExService)
STANDIN_FAIL(BT_ConnectSPPExService)
STANDIN_FAIL(BT_PairDevice)
STANDIN_FAIL(BT_StartSPPExService)
STANDIN_FAIL(BT_StopSPPExService)
STANDIN_FAIL(BT_RegisterCallback)
STANDIN_FAIL(BT_UnregisterCallback)
STANDIN_FAIL(BT_UnpairDevice)
STANDIN_FAIL(BT_SearchSPPExServices)
STANDIN_FAIL(BT_ConnectService)
STANDIN_FAIL(BT_DisconnectService)
STANDIN_FAIL(BT_SetRemoteDeviceInfo)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FAIL(BT_GetVersion)
#endif
