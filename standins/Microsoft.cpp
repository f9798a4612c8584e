// Stand-in for the Microsoft stack's control-panel library (irprops.cpl ->
// libirprops.so, and the same code as bthprops.cpl -> libbthprops.so).
//
// BluetoothFindFirstRadio finds the world's Microsoft radios when the
// [Stacks] Microsoft state is ready; installed and absent find none. A
// radio handle is a file descriptor of its own (at least 3) that the caller
// closes; a search handle is a number this library hands out and takes back
// in BluetoothFindRadioClose. BluetoothFindNextRadio walks the rest of the
// world's Microsoft radios; BluetoothGetRadioInfo describes the radio of a
// handle and BluetoothGetDeviceInfo a device the stack sees (remembered and
// authenticated when paired, never connected, no times).
//
// Authentication: BluetoothRegisterForAuthentication keeps the callback and
// its parameter. A test makes a device ask for its PIN with
// TavrinStandinRequestPIN (see PinRequests.h): the callback runs on a thread
// of this library, and BluetoothSendAuthenticationResponse, called from
// within it, takes the PIN only when it is the device's world PIN. The
// other entry points fail for now.
#include "stackabi/BFAuthRecords.h"
#include "stackabi/BFDetectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "standins/OwnedFd.h"
#include "standins/PinRequests.h"
#include "standins/StackBytes.h"
#include "standins/Standin.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <type_traits>
#include <unistd.h>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::OwnedFd;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldStack;

namespace {

std::mutex g_lock;
std::map<BFHandle, std::size_t> g_searches;  // search handle -> index of the next radio
std::map<BFHandle, std::size_t> g_radios;    // radio handle -> index among the Microsoft radios
BFHandle g_nextSearch = 1;

constexpr BFDword kErrorNotSupported = 50;
constexpr BFDword kErrorInvalidParameter = 87;
constexpr BFDword kErrorNotFound = 1168;

std::vector<tavrin::standins::WorldRadio> MicrosoftRadios(const World& world) {
    std::vector<tavrin::standins::WorldRadio> radios;
    if (world.State(WorldStack::Microsoft) != StackState::Ready) return radios;
    for (const auto& radio : world.radios) {
        if (radio.stack == WorldStack::Microsoft) radios.push_back(radio);
    }
    return radios;
}

std::uint64_t AddressNumber(const tavrin::standins::WorldAddress& address) {
    std::uint64_t value = 0;
    for (std::uint8_t b : address) value = (value << 8) | b;
    return value;
}

void PutName(BFWChar* out, std::size_t count, const std::string& text) {
    const std::u16string wide = tavrin::standins::Utf8ToUtf16(text);
    std::fill(out, out + count, 0);
    std::copy_n(wide.begin(), std::min(count - 1, wide.size()), out);
}

// A descriptor that is never 0, 1 or 2, so 0 stays "no handle".
int OpenRadioHandle() {
    OwnedFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd || fd.get() > 2) return fd.release();
    return ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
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
    g_radios[*radio] = 0;
    const BFHandle search = g_nextSearch++;
    g_searches.emplace(search, 1);
    return search;
}

TAVRIN_STANDIN_EXPORT BFBool BluetoothFindRadioClose(BFHandle find) {
    Log(Call("BluetoothFindRadioClose"));
    std::lock_guard lock(g_lock);
    return g_searches.erase(find) == 1;
}

TAVRIN_STANDIN_EXPORT BFBool BluetoothFindNextRadio(BFHandle find, BFHandle* radio) {
    Log(Call("BluetoothFindNextRadio"));
    if (radio == nullptr) return 0;
    *radio = 0;
    const auto radios = MicrosoftRadios(World::Current());
    std::lock_guard lock(g_lock);
    const auto it = g_searches.find(find);
    if (it == g_searches.end() || it->second >= radios.size()) return 0;
    const int fd = OpenRadioHandle();
    if (fd < 0) return 0;
    *radio = static_cast<BFHandle>(fd);
    g_radios[*radio] = it->second++;
    return 1;
}

TAVRIN_STANDIN_EXPORT BFDword BluetoothGetRadioInfo(BFHandle radio, TBluetoothRadioInfo* info) {
    Log(Call("BluetoothGetRadioInfo", info != nullptr ? std::to_string(info->dwSize) : "null"));
    if (info == nullptr || info->dwSize != sizeof *info) return kErrorInvalidParameter;
    const auto radios = MicrosoftRadios(World::Current());
    std::size_t index = 0;
    {
        std::lock_guard lock(g_lock);
        const auto it = g_radios.find(radio);
        if (it == g_radios.end()) return kErrorInvalidParameter;
        index = it->second;
    }
    if (index >= radios.size()) return kErrorNotFound;
    const auto& r = radios[index];
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof *info;
    info->address = AddressNumber(r.address);
    PutName(info->szName, std::size(info->szName), r.name);
    info->ulClassofDevice = r.classOfDevice;
    info->lmpSubversion = r.subVersion;
    info->manufacturer = r.manufacturer;
    return 0;
}

TAVRIN_STANDIN_EXPORT BFDword BluetoothGetDeviceInfo(BFHandle radio, TBluetoothDeviceInfo* info) {
    Log(Call("BluetoothGetDeviceInfo", std::to_string(radio)));
    if (info == nullptr || info->dwSize != sizeof *info) return kErrorInvalidParameter;
    const auto shared = World::Shared();  // asked once per device: no copy
    const World& world = *shared;
    if (world.State(WorldStack::Microsoft) != StackState::Ready) return kErrorNotFound;
    for (const auto& device : world.devices) {
        if (!device.SeenBy(WorldStack::Microsoft) || AddressNumber(device.address) != info->address) continue;
        const std::uint64_t address = info->address;
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        info->address = address;
        info->ulClassofDevice = device.classOfDevice;
        info->fRemembered = device.paired ? 1 : 0;
        info->fAuthenticated = device.paired ? 1 : 0;
        PutName(info->szName, std::size(info->szName), device.name);
        return 0;
    }
    return kErrorNotFound;
}

static_assert(std::is_same_v<decltype(BluetoothFindFirstRadio), PFN_BluetoothFindFirstRadio>);
static_assert(std::is_same_v<decltype(BluetoothFindNextRadio), PFN_BluetoothFindNextRadio>);
static_assert(std::is_same_v<decltype(BluetoothGetRadioInfo), PFN_BluetoothGetRadioInfo>);
static_assert(std::is_same_v<decltype(BluetoothGetDeviceInfo), PFN_BluetoothGetDeviceInfo>);
static_assert(std::is_same_v<decltype(BluetoothFindRadioClose), PFN_BluetoothFindRadioClose>);

// ---- Authentication --------------------------------------------------------

namespace {

constexpr BFDword kErrorNotAuthenticated = 1244;

struct Registration {
    PFN_BluetoothAuthCallback* callback;
    void* parameter;
};
std::map<BFHandle, Registration> g_registrations;
BFHandle g_nextRegistration = 1;
tavrin::standins::PinRequests g_pinRequests;

// What the response given on this callback thread said: a pending request
// records it here.
thread_local int t_response = tavrin::standins::kPINRefused;

std::string Narrow(const BFWChar* text) {
    std::string out;
    for (; text != nullptr && *text != 0 && out.size() < 64; ++text) {
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFDword BluetoothRegisterForAuthentication(const TBluetoothDeviceInfo* device,
                                                                 BFHandle* registration,
                                                                 PFN_BluetoothAuthCallback* callback,
                                                                 void* parameter) {
    Log(Call("BluetoothRegisterForAuthentication", device != nullptr ? std::to_string(device->dwSize) : "null"));
    if (device == nullptr || device->dwSize != sizeof *device || registration == nullptr || callback == nullptr) {
        return kErrorInvalidParameter;
    }
    if (World::Current().State(WorldStack::Microsoft) != StackState::Ready) return kErrorNotFound;
    std::lock_guard lock(g_lock);
    *registration = g_nextRegistration++;
    g_registrations[*registration] = Registration{callback, parameter};
    return 0;
}

TAVRIN_STANDIN_EXPORT BFBool BluetoothUnregisterAuthentication(BFHandle registration) {
    Log(Call("BluetoothUnregisterAuthentication"));
    std::lock_guard lock(g_lock);
    return g_registrations.erase(registration) == 1;
}

TAVRIN_STANDIN_EXPORT BFDword BluetoothSendAuthenticationResponse(BFHandle radio, const TBluetoothDeviceInfo* device,
                                                                  const BFWChar* passkey) {
    const std::string pin = Narrow(passkey);
    Log(Call("BluetoothSendAuthenticationResponse", std::to_string(radio) + "," + pin));
    if (device == nullptr || passkey == nullptr) return kErrorInvalidParameter;
    for (const auto& known : World::Current().devices) {
        if (!known.SeenBy(WorldStack::Microsoft) || AddressNumber(known.address) != device->address) continue;
        const bool right = !known.pin.empty() && pin == known.pin;
        t_response = right ? tavrin::standins::kPINAccepted : tavrin::standins::kPINWrong;
        return right ? 0 : kErrorNotAuthenticated;
    }
    return kErrorNotFound;
}

TAVRIN_STANDIN_EXPORT int TavrinStandinRequestPIN(const char* address) {
    Log(Call("TavrinStandinRequestPIN", address != nullptr ? address : ""));
    const auto wanted = tavrin::standins::ParseWorldAddress(address != nullptr ? address : "");
    if (!wanted) return 0;
    Registration registration{};
    {
        std::lock_guard lock(g_lock);
        if (g_registrations.empty()) return 0;
        registration = g_registrations.begin()->second;
    }
    for (const auto& device : World::Current().devices) {
        if (!device.SeenBy(WorldStack::Microsoft) || device.address != *wanted || device.pin.empty()) continue;
        return g_pinRequests.Start([registration, device] {
            TBluetoothDeviceInfo info{};
            info.dwSize = sizeof info;
            info.address = AddressNumber(device.address);
            info.ulClassofDevice = device.classOfDevice;
            PutName(info.szName, std::size(info.szName), device.name);
            t_response = tavrin::standins::kPINRefused;
            const BFBool answered = registration.callback(registration.parameter, &info);
            Log(Call("PINAnswer", std::to_string(answered)));
            return t_response;
        });
    }
    return 0;
}

TAVRIN_STANDIN_EXPORT int TavrinStandinPINResult(int id) {
    return g_pinRequests.Result(id);
}

static_assert(std::is_same_v<decltype(BluetoothRegisterForAuthentication), PFN_BluetoothRegisterForAuthentication>);
static_assert(std::is_same_v<decltype(BluetoothUnregisterAuthentication), PFN_BluetoothUnregisterAuthentication>);
static_assert(std::is_same_v<decltype(BluetoothSendAuthenticationResponse), PFN_BluetoothSendAuthenticationResponse>);

// The rest of the table: present for the binding, failing until
// authentication and service state are acted out (BOOL calls answer
// false, DWORD calls ERROR_NOT_SUPPORTED). Their argument lists are set when
// the calls that use them are built.
#define STANDIN_FALSE(name) \
    TAVRIN_STANDIN_EXPORT BFBool name() { return 0; }
#define STANDIN_ERROR(name) \
    TAVRIN_STANDIN_EXPORT BFDword name() { return kErrorNotSupported; }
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
