// Stand-in for the Widcomm bridge (bftowdthunk.dll -> libbftowdthunk.so).
//
// Start-up follows the [Stacks] Widcomm state: absent has no stack server;
// installed has the server up but no device ready; ready has both. The
// other entry points answer false for now: radios, discovery and services
// come next.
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

StackState g_state = StackState::Absent;
bool g_initialised = false;

[[gnu::constructor]] void OnLoad() {
    Log("load");
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool WD_InitDLL() {
    Log(Call("WD_InitDLL"));
    g_state = World::Current().State(WorldStack::Widcomm);
    g_initialised = true;
    return g_state != StackState::Absent;
}

TAVRIN_STANDIN_EXPORT void WD_FreeDLL() {
    Log(Call("WD_FreeDLL"));
    g_initialised = false;
}

TAVRIN_STANDIN_EXPORT BFBool WD_IsStackServerUp() {
    Log(Call("WD_IsStackServerUp"));
    return g_initialised && g_state != StackState::Absent;
}

TAVRIN_STANDIN_EXPORT BFBool WD_IsDeviceReady() {
    Log(Call("WD_IsDeviceReady"));
    return g_initialised && g_state == StackState::Ready;
}

static_assert(std::is_same_v<decltype(WD_InitDLL), PFN_WD_InitDLL>);
static_assert(std::is_same_v<decltype(WD_FreeDLL), PFN_WD_FreeDLL>);
static_assert(std::is_same_v<decltype(WD_IsStackServerUp), PFN_WD_IsStackServerUp>);
static_assert(std::is_same_v<decltype(WD_IsDeviceReady), PFN_WD_IsDeviceReady>);

// The rest of the table: present for the binding, answering false until
// radios, discovery and services are acted out. Their argument lists are set
// when the calls that use them are built.
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT BFBool name() { return 0; }
STANDIN_FAIL(WD_GetLocalDeviceVersionInfo)
STANDIN_FAIL(WD_GetLocalDeviceName)
STANDIN_FAIL(WD_SetLocalDeviceName)
STANDIN_FAIL(WD_Inquiry)
STANDIN_FAIL(WD_Discovery)
STANDIN_FAIL(WD_CreateCOMPortAssociation)
STANDIN_FAIL(WD_RemoveCOMPortAssociation)
STANDIN_FAIL(WD_Bond)
STANDIN_FAIL(WD_BondQuery)
STANDIN_FAIL(WD_OpenServer)
STANDIN_FAIL(WD_CloseServer)
STANDIN_FAIL(WD_Write)
STANDIN_FAIL(WD_UnBond)
STANDIN_FAIL(WD_IsRemoteDeviceConnected)
STANDIN_FAIL(WD_GetRemoteAddr)
STANDIN_FAIL(WD_GetConnectionStats)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FAIL(WD_GetVersion)
#endif
