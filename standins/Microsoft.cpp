// Stand-in for the Microsoft stack's control-panel library (irprops.cpl ->
// libirprops.so, and the same code as bthprops.cpl -> libbthprops.so).
//
// BluetoothFindFirstRadio finds the world's Microsoft radios when the
// [Stacks] Microsoft state is ready; installed and absent find none. A
// radio handle is a file descriptor of its own (at least 3) that the caller
// closes; a search handle is a number this library hands out and takes back
// in BluetoothFindRadioClose. The other entry points fail for now: radios,
// discovery, services and authentication come next.
#include "bluetooth/BFAPITables.h"
#include "standins/Standin.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <type_traits>
#include <unistd.h>

using namespace tavrin::bluetooth;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldStack;

namespace {

std::mutex g_lock;
std::map<BFHandle, std::size_t> g_searches;  // search handle -> index of the next radio
BFHandle g_nextSearch = 1;

constexpr BFDword kErrorNotSupported = 50;

// A descriptor that is never 0, 1 or 2, so 0 stays "no handle".
int OpenRadioHandle() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFHandle BluetoothFindFirstRadio(const TBluetoothFindRadioParams* params, BFHandle* radio) {
    Log(Call("BluetoothFindFirstRadio", params != nullptr ? std::to_string(params->dwSize) : "null"));
    if (radio != nullptr) *radio = 0;
    if (params == nullptr || params->dwSize != sizeof(TBluetoothFindRadioParams) || radio == nullptr) return 0;
    const World world = World::Current();
    if (world.State(WorldStack::Microsoft) != StackState::Ready || world.FirstRadio(WorldStack::Microsoft) == nullptr) {
        return 0;
    }
    const int fd = OpenRadioHandle();
    if (fd < 0) return 0;
    *radio = static_cast<BFHandle>(fd);
    std::lock_guard lock(g_lock);
    const BFHandle search = g_nextSearch++;
    g_searches.emplace(search, 1);
    return search;
}

TAVRIN_STANDIN_EXPORT BFBool BluetoothFindRadioClose(BFHandle find) {
    Log(Call("BluetoothFindRadioClose"));
    std::lock_guard lock(g_lock);
    return g_searches.erase(find) == 1;
}

static_assert(std::is_same_v<decltype(BluetoothFindFirstRadio), PFN_BluetoothFindFirstRadio>);
static_assert(std::is_same_v<decltype(BluetoothFindRadioClose), PFN_BluetoothFindRadioClose>);

// The rest of the table: present for the binding, failing until radios,
// discovery, services and authentication are acted out (BOOL calls answer
// false, DWORD calls ERROR_NOT_SUPPORTED). Their argument lists are set when
// the calls that use them are built.
#define STANDIN_FALSE(name) \
    TAVRIN_STANDIN_EXPORT BFBool name() { return 0; }
#define STANDIN_ERROR(name) \
    TAVRIN_STANDIN_EXPORT BFDword name() { return kErrorNotSupported; }
STANDIN_FALSE(BluetoothFindNextRadio)
STANDIN_ERROR(BluetoothGetDeviceInfo)
STANDIN_ERROR(BluetoothGetRadioInfo)
STANDIN_ERROR(BluetoothRegisterForAuthentication)
STANDIN_FALSE(BluetoothUnregisterAuthentication)
STANDIN_ERROR(BluetoothSendAuthenticationResponse)
STANDIN_ERROR(BluetoothRemoveDevice)
STANDIN_ERROR(BluetoothSetServiceState)
STANDIN_ERROR(BluetoothUpdateDeviceRecord)
STANDIN_ERROR(BluetoothAuthenticateDevice)
STANDIN_ERROR(BluetoothSdpGetAttributeValue)
STANDIN_FALSE(BluetoothIsDiscoverable)
STANDIN_FALSE(BluetoothIsConnectable)
STANDIN_FALSE(BluetoothEnableDiscovery)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FALSE(BluetoothEnableIncomingConnections)
#endif
