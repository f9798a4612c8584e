// Stand-in for the Widcomm bridge (bftowdthunk.dll -> libbftowdthunk.so).
//
// Start-up follows the [Stacks] Widcomm state: absent has no stack server;
// installed has the server up but no device ready; ready has both.
//
// Once ready: the local radio is the world's first Widcomm radio; the
// inquiry lists the devices Widcomm sees (from the cache: only the paired
// ones), the discovery a device's world services. The result count is how
// many the stack has, even beyond the 50 entries the buffer holds; only the
// entries that fit are written. Addresses go least significant byte first,
// the class of device most significant first.
//
// Bonding: a device is bonded when the world says it is paired or once
// WD_Bond succeeded; WD_Bond takes the device's world PIN (any PIN for a
// device that has none) and refuses any other.
//
// COM port associations: WD_CreateCOMPortAssociation finds the device and
// its service by the 16-bit UUID, connects to the service's endpoint and
// makes a virtual port "COMn" (n from 100 up): a pty bridged to the
// endpoint. With the authenticate flag ($10) a device that has a PIN must be
// bonded first. It answers false for an unknown device or service, a device
// with ConnectFails=1 or an endpoint that is down. WD_IsRemoteDeviceConnected
// is true while a port to the device is up and its link has not closed.
// Other entry points answer false.
#include "stackabi/BFAuthRecords.h"
#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "standins/PtyBridge.h"
#include "standins/StackBytes.h"
#include "standins/Standin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

StackState g_state = StackState::Absent;
bool g_initialised = false;

[[gnu::constructor]] void OnLoad() {
    Log("load");
}

bool Ready() {
    return g_initialised && g_state == StackState::Ready;
}

void PutText(char* out, std::size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(size, text.size()));  // a name that fills the field has no NUL
}

std::vector<WorldDevice> SeenDevices(const World& world) {
    std::vector<WorldDevice> seen;
    for (const auto& device : world.devices) {
        if (device.SeenBy(WorldStack::Widcomm)) seen.push_back(device);
    }
    return seen;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool WD_GetLocalDeviceVersionInfo(TWDVersionInfo* info) {
    Log(Call("WD_GetLocalDeviceVersionInfo"));
    if (!Ready() || info == nullptr) return 0;
    const World world = World::Current();
    const auto* radio = world.FirstRadio(WorldStack::Widcomm);
    if (radio == nullptr) return 0;
    std::memset(info, 0, sizeof *info);
    std::reverse_copy(radio->address.begin(), radio->address.end(), info->address);
    info->manufacturer = radio->manufacturer;
    info->lmpSubVersion = radio->subVersion;
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool WD_GetLocalDeviceName(char* name, BFDword length) {
    Log(Call("WD_GetLocalDeviceName", std::to_string(length)));
    if (!Ready() || name == nullptr) return 0;
    const World world = World::Current();
    const auto* radio = world.FirstRadio(WorldStack::Widcomm);
    if (radio == nullptr) return 0;
    PutText(name, length, radio->name);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool WD_Inquiry(TWDInquiryResult* result, BFBool fromCache) {
    Log(Call("WD_Inquiry", std::to_string(fromCache)));
    // The stack is asked anew: a radio pulled out since start-up fails here.
    const World world = World::Current();
    if (!Ready() || result == nullptr || world.State(WorldStack::Widcomm) != StackState::Ready) return 0;
    std::vector<WorldDevice> devices = SeenDevices(world);
    if (fromCache) std::erase_if(devices, [](const WorldDevice& d) { return !d.paired; });
    result->count = static_cast<BFDword>(devices.size());
    for (std::size_t i = 0; i < std::min(devices.size(), kWDMaxEntries); ++i) {
        TWDDeviceEntry& entry = result->entries[i];
        std::memset(&entry, 0, sizeof entry);
        std::reverse_copy(devices[i].address.begin(), devices[i].address.end(), entry.address);
        for (int b = 0; b < 3; ++b) entry.classOfDevice[b] = static_cast<std::uint8_t>(devices[i].classOfDevice >> (16 - 8 * b));
        PutText(entry.name, sizeof entry.name, devices[i].name);
        entry.paired = devices[i].paired ? 1 : 0;
    }
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool WD_Discovery(const std::uint8_t* address, TWDDiscoveryResult* result, BFDword reserved) {
    Log(Call("WD_Discovery", std::to_string(reserved)));
    if (!Ready() || address == nullptr || result == nullptr) return 0;
    WorldAddress wanted{};
    std::reverse_copy(address, address + 6, wanted.begin());
    for (const auto& device : SeenDevices(World::Current())) {
        if (device.address != wanted) continue;
        result->count = static_cast<BFDword>(device.services.size());
        for (std::size_t i = 0; i < std::min(device.services.size(), kWDMaxEntries); ++i) {
            TWDServiceEntry& entry = result->entries[i];
            std::memset(&entry, 0, sizeof entry);
            const auto uuid = tavrin::standins::NativeUuidBytes(device.services[i].uuid16);
            std::memcpy(entry.uuid, uuid.data(), uuid.size());
            entry.channel = static_cast<std::uint8_t>(device.services[i].channel);
            PutText(entry.name, sizeof entry.name, device.services[i].name);
        }
        return 1;
    }
    return 0;
}

static_assert(std::is_same_v<decltype(WD_GetLocalDeviceVersionInfo), PFN_WD_GetLocalDeviceVersionInfo>);
static_assert(std::is_same_v<decltype(WD_GetLocalDeviceName), PFN_WD_GetLocalDeviceName>);
static_assert(std::is_same_v<decltype(WD_Inquiry), PFN_WD_Inquiry>);
static_assert(std::is_same_v<decltype(WD_Discovery), PFN_WD_Discovery>);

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

// ---- Bonding ---------------------------------------------------------------

namespace {

std::mutex g_bondLock;
std::set<WorldAddress> g_bonded;  // bonded since the library was loaded

const WorldDevice* FindSeen(const std::vector<WorldDevice>& devices, const std::uint8_t* address) {
    WorldAddress wanted{};
    std::reverse_copy(address, address + 6, wanted.begin());
    for (const auto& device : devices) {
        if (device.address == wanted) return &device;
    }
    return nullptr;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool WD_BondQuery(const std::uint8_t* address) {
    Log(Call("WD_BondQuery"));
    if (!Ready() || address == nullptr) return 0;
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* device = FindSeen(devices, address);
    if (device == nullptr) return 0;
    std::lock_guard guard(g_bondLock);
    return device->paired || g_bonded.count(device->address) == 1;
}

TAVRIN_STANDIN_EXPORT BFDword WD_Bond(const std::uint8_t* address, const char* pin) {
    Log(Call("WD_Bond", pin != nullptr ? pin : "null"));
    if (!Ready() || address == nullptr || pin == nullptr) return kWDBondFailed;
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* device = FindSeen(devices, address);
    if (device == nullptr) return kWDBondNoDevice;
    std::lock_guard guard(g_bondLock);
    if (device->paired || g_bonded.count(device->address) == 1) return kWDBondAlreadyBonded;
    if (!device->pin.empty() && device->pin != pin) return kWDBondFailed;
    g_bonded.insert(device->address);
    return kWDBondSuccess;
}

static_assert(std::is_same_v<decltype(WD_BondQuery), PFN_WD_BondQuery>);
static_assert(std::is_same_v<decltype(WD_Bond), PFN_WD_Bond>);

// ---- COM port associations -------------------------------------------------------

namespace {

constexpr BFDword kFlagAuthenticate = 0x10;
constexpr int kFirstPort = 100;
constexpr int kLastPort = 199;
constexpr int kConnectTimeoutMs = 10000;

struct PortLink {
    WorldAddress device{};
    std::unique_ptr<tavrin::standins::PtyBridge> bridge;
};

std::mutex g_portLock;
std::map<int, PortLink> g_ports;  // by port number

bool Bonded(const WorldDevice& device) {
    std::lock_guard guard(g_bondLock);
    return device.paired || g_bonded.count(device.address) == 1;
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool WD_CreateCOMPortAssociation(const std::uint8_t* address, const BFDword*,
                                                         const char* serviceName, BFDword flags, std::uint16_t uuid16,
                                                         BFDword* comPort) {
    const std::uint16_t wanted = uuid16;
    Log(Call("WD_CreateCOMPortAssociation", std::string(serviceName != nullptr ? serviceName : "null") + "," +
                                               std::to_string(flags & 0xFFFF) + "," + std::to_string(wanted)));
    if (!Ready() || address == nullptr || comPort == nullptr) return 0;
    const auto devices = SeenDevices(World::Current());
    const WorldDevice* device = FindSeen(devices, address);
    if (device == nullptr || device->connectFails) return 0;
    if ((flags & kFlagAuthenticate) && !device->pin.empty() && !Bonded(*device)) return 0;
    const tavrin::standins::WorldService* target = nullptr;
    for (const auto& service : device->services) {
        if (service.uuid16 == wanted && !service.endpoint.empty()) {
            target = &service;
            break;
        }
    }
    if (target == nullptr) return 0;
    std::lock_guard guard(g_portLock);
    int port = kFirstPort;
    while (port <= kLastPort && g_ports.count(port) == 1) ++port;
    if (port > kLastPort) return 0;
    int error = 0;
    auto bridge = tavrin::standins::PtyBridge::Open(target->endpoint, port, kConnectTimeoutMs, &error);
    if (!bridge) {
        Log(Call("WD_CreateCOMPortAssociation.failed", std::to_string(error)));
        return 0;
    }
    g_ports.emplace(port, PortLink{device->address, std::move(bridge)});
    *comPort = static_cast<BFDword>(port);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool WD_RemoveCOMPortAssociation(std::uint16_t comPort) {
    const int port = comPort;
    Log(Call("WD_RemoveCOMPortAssociation", std::to_string(port)));
    PortLink link;
    {
        std::lock_guard guard(g_portLock);
        const auto it = g_ports.find(port);
        if (it == g_ports.end()) return 0;
        link = std::move(it->second);
        g_ports.erase(it);
    }
    return 1;  // the port goes with `link`
}

TAVRIN_STANDIN_EXPORT BFBool WD_IsRemoteDeviceConnected(const std::uint8_t* address) {
    Log(Call("WD_IsRemoteDeviceConnected"));
    if (address == nullptr) return 0;
    WorldAddress wanted{};
    std::reverse_copy(address, address + 6, wanted.begin());
    std::lock_guard guard(g_portLock);
    for (const auto& [port, link] : g_ports) {
        if (link.device == wanted && link.bridge->Connected()) return 1;
    }
    return 0;
}

static_assert(std::is_same_v<decltype(WD_CreateCOMPortAssociation),
                             PFN_WD_CreateCOMPortAssociation>);
static_assert(std::is_same_v<decltype(WD_RemoveCOMPortAssociation),
                             PFN_WD_RemoveCOMPortAssociation>);
static_assert(std::is_same_v<decltype(WD_IsRemoteDeviceConnected),
                             PFN_WD_IsRemoteDeviceConnected>);

// The rest of the table: present for the binding, answering false until
// bonding and serial ports are acted out. Their argument lists are set
// when the calls that use them are built.
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT BFBool name() { return 0; }
STANDIN_FAIL(WD_SetLocalDeviceName)
STANDIN_FAIL(WD_OpenServer)
STANDIN_FAIL(WD_CloseServer)
STANDIN_FAIL(WD_Write)
STANDIN_FAIL(WD_UnBond)
STANDIN_FAIL(WD_GetRemoteAddr)
STANDIN_FAIL(WD_GetConnectionStats)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FAIL(WD_GetVersion)
#endif
