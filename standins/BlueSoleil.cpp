// Stand-in for the BlueSoleil library (btfunc.dll -> libbtfunc.so).
//
// Start-up follows the [Stacks] BlueSoleil state: absent refuses to
// initialise; installed initialises but its service never starts, so it is
// never ready; ready initialises with the service running.
//
// Once ready: the local radio is the world's first BlueSoleil radio; the
// inquiry lists the devices BlueSoleil sees (mode 2, the known devices, only
// the paired ones); services are the device's world services, each serial-port
// based (it has a channel). A list call reports the length ALL its records
// need, even when that is more than the caller's buffer, and writes only the
// whole records that fit: callers must not read past their buffer. Addresses
// and classes are stored least significant byte first. Other entry points
// answer the general failure status (0).
//
// Serial-port connections: BT_ConnectSPPExService finds the device (seen by
// BlueSoleil) and its service on the record's channel, connects to the
// service's endpoint and makes a virtual port "COMn" (n from 10 up, the
// first not in use by this library): a pty bridged to the endpoint. It
// writes n at offset 153 of the service record and a connection handle.
// Failures: 3 not ready, 9 bad records, 11 unknown device, 10 no service on
// that channel (or none with an endpoint), 0 when the link cannot be made
// (ConnectFails=1, endpoint down). BT_DisconnectSPPExService removes the
// port; 8 for a handle it does not know.
//
// PIN requests: BT_RegisterCallback keeps the PIN callback (event 2). A test
// makes a device ask for its PIN with TavrinStandinRequestPIN (see
// PinRequests.h): the callback runs on a thread of this library and the
// answer is checked against the device's world PIN.
#include "stackabi/BFAuthRecords.h"
#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "standins/PinRequests.h"
#include "standins/PtyBridge.h"
#include "standins/StackBytes.h"
#include "standins/Standin.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldAddress;
using tavrin::standins::WorldDevice;
using tavrin::standins::WorldStack;

namespace {

// Detection runs on one thread at a time (the caller's rule), so no lock yet.
StackState g_state = StackState::Absent;
bool g_initialised = false;
bool g_serviceStarted = false;

constexpr BFDword kGeneralFailure = 0;
constexpr BFDword kGeneralSuccess = 1;
constexpr BFDword kDeviceNotExist = 11;

bool Ready() {
    return g_initialised && g_serviceStarted && g_state == StackState::Ready;
}

// World addresses are most significant byte first; BlueSoleil's least first.
void PutAddress(std::uint8_t* out, const WorldAddress& address) {
    std::reverse_copy(address.begin(), address.end(), out);
}

WorldAddress TakeAddress(const std::uint8_t* in) {
    WorldAddress address{};
    std::reverse_copy(in, in + 6, address.begin());
    return address;
}

void PutClass(std::uint8_t* out, std::uint32_t classOfDevice) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(classOfDevice >> (8 * i));
}

void PutText(char* out, std::size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(size, text.size()));  // a name that fills the field has no NUL
}

std::vector<WorldDevice> SeenDevices(const World& world) {
    std::vector<WorldDevice> seen;
    for (const auto& device : world.devices) {
        if (device.SeenBy(WorldStack::BlueSoleil)) seen.push_back(device);
    }
    return seen;
}

const WorldDevice* FindDevice(const std::vector<WorldDevice>& devices, const WorldAddress& address) {
    for (const auto& device : devices) {
        if (device.address == address) return &device;
    }
    return nullptr;
}

// Writes the records that fit into `capacity` bytes and reports the length
// all of them need.
template <typename Record, typename Fill>
void WriteRecords(std::size_t total, BFDword* length, Record* list, Fill fill) {
    const std::size_t fits = std::min<std::size_t>(total, *length / sizeof(Record));
    for (std::size_t i = 0; i < fits; ++i) {
        std::memset(&list[i], 0, sizeof(Record));
        list[i].dwSize = sizeof(Record);
        fill(i, list[i]);
    }
    *length = static_cast<BFDword>(total * sizeof(Record));
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFDword BT_GetLocalDeviceInfo(BFDword mask, TBSDeviceInfoEx* info) {
    Log(Call("BT_GetLocalDeviceInfo", std::to_string(mask)));
    if (!Ready() || info == nullptr || info->dwSize != sizeof *info) return kGeneralFailure;
    const World world = World::Current();
    const auto* radio = world.FirstRadio(WorldStack::BlueSoleil);
    if (radio == nullptr) return kGeneralFailure;
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof *info;
    PutAddress(info->address, radio->address);
    PutClass(info->classOfDevice, radio->classOfDevice);
    PutText(info->szName, sizeof info->szName, radio->name);
    info->wManuName = radio->manufacturer;
    info->wLmpSubversion = radio->subVersion;
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT BFDword BT_InquireDevices(std::uint8_t mode, std::uint8_t seconds, BFDword* length,
                                                TBSDeviceInfo* list) {
    Log(Call("BT_InquireDevices", std::to_string(mode) + "," + std::to_string(seconds)));
    if (!Ready()) return kGeneralFailure;
    if (length == nullptr || list == nullptr || list->dwSize != sizeof(TBSDeviceInfo)) return kGeneralFailure;
    if (World::Current().inquiryFails) return kGeneralFailure;
    std::vector<WorldDevice> devices = SeenDevices(World::Current());
    if (mode == kBSInquireKnown) {
        std::erase_if(devices, [](const WorldDevice& d) { return !d.paired; });
    }
    WriteRecords(devices.size(), length, list, [&](std::size_t i, TBSDeviceInfo& record) {
        PutAddress(record.address, devices[i].address);
        PutClass(record.classOfDevice, devices[i].classOfDevice);
        PutText(record.szName, sizeof record.szName, devices[i].name);
        record.bPaired = devices[i].paired ? 1 : 0;
    });
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT BFDword BT_GetRemoteDeviceInfo(BFDword mask, TBSDeviceInfoEx* info) {
    Log(Call("BT_GetRemoteDeviceInfo", std::to_string(mask)));
    if (!Ready() || info == nullptr || info->dwSize != sizeof *info) return kGeneralFailure;
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* device = FindDevice(devices, TakeAddress(info->address));
    if (device == nullptr) return kDeviceNotExist;
    if (mask & kBSMaskName) PutText(info->szName, sizeof info->szName, device->name);
    if (mask & kBSMaskClass) PutClass(info->classOfDevice, device->classOfDevice);
    if (mask & kBSMaskConnected) info->bConnected = 0;
    info->bPaired = device->paired ? 1 : 0;
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT BFDword BT_BrowseServices(const TBSDeviceInfo* device, BFBool browseAll, BFDword* length,
                                                TBSServiceInfo* list) {
    Log(Call("BT_BrowseServices", std::to_string(browseAll)));
    if (!Ready() || device == nullptr || device->dwSize != sizeof *device || length == nullptr || list == nullptr) {
        return kGeneralFailure;
    }
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* found = FindDevice(devices, TakeAddress(device->address));
    if (found == nullptr) return kDeviceNotExist;
    const auto& services = found->services;
    WriteRecords(services.size(), length, list, [&](std::size_t i, TBSServiceInfo& record) {
        record.dwServiceHandle = static_cast<BFDword>(0x10000 + i);
        record.wServiceClassUuid16 = services[i].uuid16;
        PutText(record.szServiceName, sizeof record.szServiceName, services[i].name);
    });
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT BFDword BT_SearchSPPExServices(const TBSDeviceInfo* device, BFDword* length,
                                                     TBSSPPExServiceInfo* list) {
    Log(Call("BT_SearchSPPExServices"));
    if (!Ready() || device == nullptr || length == nullptr || list == nullptr ||
        list->dwSize != sizeof(TBSSPPExServiceInfo) || *length < sizeof(TBSSPPExServiceInfo)) {
        return kGeneralFailure;
    }
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* found = FindDevice(devices, TakeAddress(device->address));
    if (found == nullptr) return kDeviceNotExist;
    const std::uint16_t wanted = tavrin::standins::Uuid16OfNative(list->serviceClassUuid128);
    for (const auto& service : found->services) {
        if (service.uuid16 != wanted || service.channel <= 0) continue;
        list->ucServiceChannel = static_cast<std::uint8_t>(service.channel);
        PutText(list->szServiceName, sizeof list->szServiceName, service.name);
        *length = sizeof(TBSSPPExServiceInfo);
        return kGeneralSuccess;
    }
    *length = 0;
    return kGeneralFailure;
}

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

// ---- PIN requests ----------------------------------------------------------

namespace {

std::atomic<PFN_BSPINCallback*> g_pinCallback{nullptr};
tavrin::standins::PinRequests g_pinRequests;

}  // namespace

TAVRIN_STANDIN_EXPORT BFDword BT_RegisterCallback(BFDword event, void* callback) {
    Log(Call("BT_RegisterCallback", std::to_string(event) + (callback != nullptr ? ",set" : ",null")));
    if (!Ready() || event != kBSEventPINRequest) return kGeneralFailure;
    g_pinCallback = reinterpret_cast<PFN_BSPINCallback*>(callback);
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT int TavrinStandinRequestPIN(const char* address) {
    Log(Call("TavrinStandinRequestPIN", address != nullptr ? address : ""));
    PFN_BSPINCallback* callback = g_pinCallback;
    const auto wanted = tavrin::standins::ParseWorldAddress(address != nullptr ? address : "");
    if (callback == nullptr || !wanted) return 0;
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* device = FindDevice(devices, *wanted);
    if (device == nullptr || device->pin.empty()) return 0;
    return g_pinRequests.Start([callback, device = *device] {
        std::uint8_t bytes[6];
        PutAddress(bytes, device.address);
        std::uint8_t pin[kBSPINBytes] = {};
        BFDword length = 0;
        if (callback(bytes, &length, pin) == 0) {
            Log(Call("PINAnswer", "refused"));
            return tavrin::standins::kPINRefused;
        }
        const std::string answer(reinterpret_cast<const char*>(pin), std::min<std::size_t>(length, kBSPINBytes));
        Log(Call("PINAnswer", answer));
        return answer == device.pin ? tavrin::standins::kPINAccepted : tavrin::standins::kPINWrong;
    });
}

TAVRIN_STANDIN_EXPORT int TavrinStandinPINResult(int id) {
    return g_pinRequests.Result(id);
}

static_assert(std::is_same_v<decltype(BT_RegisterCallback), PFN_BT_RegisterCallback>);

// ---- Serial-port connections ---------------------------------------------------

namespace {

constexpr BFDword kBluetoothNotReady = 3;
constexpr BFDword kConnectionReleased = 8;
constexpr BFDword kParameterError = 9;
constexpr BFDword kServiceNotExist = 10;
constexpr int kFirstPort = 10;
constexpr int kLastPort = 99;
constexpr int kConnectTimeoutMs = 10000;

std::mutex g_linkLock;
std::map<BFDword, std::unique_ptr<tavrin::standins::PtyBridge>> g_links;
BFDword g_nextLink = 1;

int FreePort() {
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        bool used = false;
        for (const auto& [handle, link] : g_links) used = used || link->ComNumber() == n;
        if (!used) return n;
    }
    return 0;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFDword BT_ConnectSPPExService(const TBSDeviceInfo* device,
                                                     TBSSPPExConnectInfo* service,
                                                     BFDword* handle) {
    Log(Call("BT_ConnectSPPExService", service != nullptr ? std::to_string(service->ucServiceChannel) : "null"));
    if (!Ready()) return kBluetoothNotReady;
    if (device == nullptr || service == nullptr || handle == nullptr || device->dwSize != sizeof *device ||
        service->dwSize != sizeof *service) {
        return kParameterError;
    }
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* found = FindDevice(devices, TakeAddress(device->address));
    if (found == nullptr) return kDeviceNotExist;
    const tavrin::standins::WorldService* target = nullptr;
    for (const auto& candidate : found->services) {
        if (candidate.channel == service->ucServiceChannel && !candidate.endpoint.empty()) {
            target = &candidate;
            break;
        }
    }
    if (target == nullptr) return kServiceNotExist;
    if (found->connectFails) return kGeneralFailure;
    std::lock_guard guard(g_linkLock);
    const int port = FreePort();
    if (port == 0) return kGeneralFailure;
    int error = 0;
    auto link = tavrin::standins::PtyBridge::Open(target->endpoint, port, kConnectTimeoutMs, &error);
    if (!link) {
        Log(Call("BT_ConnectSPPExService.failed", std::to_string(error)));
        return kGeneralFailure;
    }
    service->ucComIndex = static_cast<std::uint8_t>(port);
    *handle = g_nextLink++;
    g_links.emplace(*handle, std::move(link));
    return kGeneralSuccess;
}

TAVRIN_STANDIN_EXPORT BFDword BT_DisconnectSPPExService(BFDword handle) {
    Log(Call("BT_DisconnectSPPExService", std::to_string(handle)));
    std::unique_ptr<tavrin::standins::PtyBridge> link;
    {
        std::lock_guard guard(g_linkLock);
        const auto it = g_links.find(handle);
        if (it == g_links.end()) return kConnectionReleased;
        link = std::move(it->second);
        g_links.erase(it);
    }
    return kGeneralSuccess;  // the port goes with `link`
}

static_assert(std::is_same_v<decltype(BT_ConnectSPPExService), PFN_BT_ConnectSPPExService>);
static_assert(std::is_same_v<decltype(BT_DisconnectSPPExService), PFN_BT_DisconnectSPPExService>);

static_assert(std::is_same_v<decltype(BT_InitializeLibrary), PFN_BT_InitializeLibrary>);
static_assert(std::is_same_v<decltype(BT_IsBlueSoleilStarted), PFN_BT_IsBlueSoleilStarted>);
static_assert(std::is_same_v<decltype(BT_StartBluetooth), PFN_BT_StartBluetooth>);
static_assert(std::is_same_v<decltype(BT_IsBluetoothReady), PFN_BT_IsBluetoothReady>);
static_assert(std::is_same_v<decltype(BT_UninitializeLibrary), PFN_BT_UninitializeLibrary>);

// The rest of the table: present for the binding, failing until pairing and
// serial-port connections are acted out. Their argument lists are set when
// the calls that use them are built.
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT BFDword name() { return kGeneralFailure; }
STANDIN_FAIL(BT_SetLocalDeviceInfo)
STANDIN_FAIL(BT_PairDevice)
STANDIN_FAIL(BT_StartSPPExService)
STANDIN_FAIL(BT_StopSPPExService)
STANDIN_FAIL(BT_UnregisterCallback)
STANDIN_FAIL(BT_UnpairDevice)
STANDIN_FAIL(BT_ConnectService)
STANDIN_FAIL(BT_DisconnectService)
STANDIN_FAIL(BT_SetRemoteDeviceInfo)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FAIL(BT_GetVersion)
#endif

static_assert(std::is_same_v<decltype(BT_GetLocalDeviceInfo), PFN_BT_GetLocalDeviceInfo>);
static_assert(std::is_same_v<decltype(BT_InquireDevices), PFN_BT_InquireDevices>);
static_assert(std::is_same_v<decltype(BT_GetRemoteDeviceInfo), PFN_BT_GetRemoteDeviceInfo>);
static_assert(std::is_same_v<decltype(BT_BrowseServices), PFN_BT_BrowseServices>);
static_assert(std::is_same_v<decltype(BT_SearchSPPExServices), PFN_BT_SearchSPPExServices>);
