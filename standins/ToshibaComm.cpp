// The Toshiba stand-in's virtual COM ports (libTosBtAPI.so).
//
// BtMemAlloc (ToshibaState.cpp) hands out zeroed blocks and remembers their sizes.
// BtGetCOMMInfoList2 takes the address of the caller's list (a block of
// BtMemAlloc whose first entry's size is 29; anything else is refused) and
// writes every port into it; when they do not all fit it replaces the block
// with a larger one of its own and frees the old. The list holds the world's
// ToshibaPorts and every port created here, connected or not.
//
// BtCreateCOMM makes a port under a "COMn" name (n 1..255); a name in use or
// listed in ToshibaRefusedPorts is refused with -1005. BtConnectCOMM2 on a
// created port finds the device (seen by Toshiba) and its service on the
// channel, connects to the service's endpoint and bridges a pty to it,
// registered as the port's name. It answers true when it accepted the
// request; the end comes as a message to the caller's window: message id
// and lParam as given, wParam 0x800200 when connected (the 16-bit connected
// flag is then 1, the status 0) or 0x8001FF when not (status -1007). Both
// are written before the message is posted. With
// TAVRIN_STANDIN_TOSHIBA_SILENT=1 the request is accepted and nothing ever
// follows. BtDisconnectCOMM drops the link, BtDestroyCOMM the port.
#include "stackabi/BFConnectRecords.h"
#include "stackabi/tavrin_msg.h"
#include "standins/PtyBridge.h"
#include "standins/Standin.h"
#include "standins/ToshibaState.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::World;
using tavrin::standins::WorldAddress;
using tavrin::standins::WorldStack;

// The program's (stackabi/tavrin_msg.h), weak so that the library still
// loads into a program that does not export it.
extern "C" int tavrin_post_message(std::uintptr_t hwnd, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
    __attribute__((weak));

namespace {

constexpr BFLong kParameterWrong = -9;
constexpr BFLong kNotReady = -3004;
constexpr BFLong kCreateFailed = -1005;
constexpr BFLong kDestroyFailed = -1006;
constexpr BFLong kConnectFailed = -1007;
constexpr BFLong kDisconnectFailed = -1008;
constexpr int kConnectTimeoutMs = 10000;

struct Port {
    bool connected = false;
    WorldAddress device{};
    int channel = 0;
    std::unique_ptr<tavrin::standins::PtyBridge> bridge;
};

std::mutex g_lock;
std::map<int, Port> g_ports;            // created ports by number

void SetStatus(BFLong* status, BFLong value) {
    if (status != nullptr) *status = value;
}

// "COM7" (any case, blanks around it) -> 7; nullopt unless 1..255.
std::optional<int> PortNumber(const char* name) {
    if (name == nullptr) return std::nullopt;
    std::string text(name, strnlen(name, 16));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
    if (text.size() < 4 || text.size() > 6) return std::nullopt;
    for (int i = 0; i < 3; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (text.compare(0, 3, "COM") != 0 || text[3] == '0') return std::nullopt;
    int number = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        number = number * 10 + (text[i] - '0');
    }
    if (number < 1 || number > 255) return std::nullopt;
    return number;
}

bool Listed(const std::vector<int>& ports, int number) {
    return std::find(ports.begin(), ports.end(), number) != ports.end();
}

}  // namespace

TAVRIN_STANDIN_EXPORT BFBool BtGetCOMMInfoList2(TBtCOMMInfoList2** list, BFLong* status) {
    Log(Call("BtGetCOMMInfoList2"));
    if (!tavrin::standins::ToshibaStackReady()) {
        SetStatus(status, kNotReady);
        return 0;
    }
    const World world = World::Current();
    std::lock_guard guard(g_lock);
    const std::optional<std::size_t> blockSize =
        list != nullptr ? tavrin::standins::ToshibaBlockSize(*list) : std::nullopt;
    if (!blockSize || *blockSize < sizeof(TBtCOMMInfoList2) ||
        (*list)->entries[0].dwSize != kTosCOMInfoSize) {
        SetStatus(status, kParameterWrong);
        return 0;
    }
    std::map<int, const Port*> all;
    for (int number : world.toshibaPorts) all.emplace(number, nullptr);
    for (const auto& [number, port] : g_ports) all[number] = &port;

    const std::size_t need = sizeof(BFDword) + std::max<std::size_t>(all.size(), 1) * sizeof(TBtCOMMInfo2);
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(*list);
    if (need > *blockSize) {
        auto* larger = static_cast<std::uint8_t*>(std::calloc(1, need));
        if (larger == nullptr) {
            SetStatus(status, -4);  // memory allocate/resize failure
            return 0;
        }
        tavrin::standins::ForgetToshibaBlock(bytes);
        std::free(bytes);
        tavrin::standins::RememberToshibaBlock(larger, need);
        bytes = larger;
        *list = reinterpret_cast<TBtCOMMInfoList2*>(larger);
    }
    std::size_t written = 0;
    for (const auto& [number, port] : all) {
        TBtCOMMInfo2 entry{};
        entry.dwSize = sizeof entry;
        const std::string name = "COM" + std::to_string(number);
        std::memcpy(entry.szComName, name.data(), std::min(name.size(), sizeof entry.szComName));
        if (port != nullptr && port->connected) {
            entry.ucConnected = 1;
            entry.ucChannel = static_cast<std::uint8_t>(port->channel);
            std::memcpy(entry.BdAddr, port->device.data(), sizeof entry.BdAddr);
        }
        // Entries past the first lie beyond the declared struct, inside the block.
        std::memcpy(bytes + sizeof(BFDword) + written * sizeof entry, &entry, sizeof entry);
        ++written;
    }
    const BFDword count = static_cast<BFDword>(written);
    std::memcpy(bytes, &count, sizeof count);
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtCreateCOMM(const char* portName, BFDword reserved1, BFDword reserved2, BFLong* status) {
    Log(Call("BtCreateCOMM", std::string(portName != nullptr ? portName : "null") + "," + std::to_string(reserved1) +
                                 "," + std::to_string(reserved2)));
    if (!tavrin::standins::ToshibaStackReady()) {
        SetStatus(status, kNotReady);
        return 0;
    }
    const auto number = PortNumber(portName);
    if (!number) {
        SetStatus(status, kParameterWrong);
        return 0;
    }
    const World world = World::Current();
    std::lock_guard guard(g_lock);
    if (Listed(world.toshibaPorts, *number) || Listed(world.toshibaRefusedPorts, *number) || g_ports.count(*number)) {
        SetStatus(status, kCreateFailed);
        return 0;
    }
    g_ports.emplace(*number, Port{});
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtConnectCOMM2(const char* portName, const std::uint8_t* address, BFDword channel,
                                            BFDword mode, std::uint16_t* connected, BFDword security, BFLong* status,
                                            BFHandle window, BFDword message, BFHandle lParam) {
    channel &= 0xFF;
    Log(Call("BtConnectCOMM2", std::string(portName != nullptr ? portName : "null") + "," + std::to_string(channel) +
                                   "," + std::to_string(mode & 0xFF) + "," + std::to_string(security & 0xFF) + "," +
                                   std::to_string(message)));
    if (!tavrin::standins::ToshibaStackReady() || tavrin_post_message == nullptr) {
        SetStatus(status, kNotReady);
        return 0;
    }
    const auto number = PortNumber(portName);
    if (!number || address == nullptr || connected == nullptr) {
        SetStatus(status, kParameterWrong);
        return 0;
    }
    WorldAddress device{};
    std::copy(address, address + 6, device.begin());  // most significant byte first, as the world writes it
    std::lock_guard guard(g_lock);
    const auto it = g_ports.find(*number);
    if (it == g_ports.end() || it->second.connected) {
        SetStatus(status, kConnectFailed);
        return 0;
    }
    const char* silent = std::getenv("TAVRIN_STANDIN_TOSHIBA_SILENT");
    if (silent != nullptr && std::strcmp(silent, "1") == 0) return 1;  // accepted; nothing ever follows

    std::string endpoint;
    const World world = World::Current();
    for (const auto& candidate : world.devices) {
        if (candidate.address != device || !candidate.SeenBy(WorldStack::Toshiba) || candidate.connectFails) continue;
        for (const auto& service : candidate.services) {
            if (service.channel == static_cast<int>(channel) && !service.endpoint.empty()) endpoint = service.endpoint;
        }
    }
    int error = 0;
    auto bridge = endpoint.empty() ? nullptr
                                   : tavrin::standins::PtyBridge::Open(endpoint, *number, kConnectTimeoutMs, &error);
    if (!bridge) {
        SetStatus(status, kConnectFailed);
        tavrin_post_message(window, message, kTosConnectError, static_cast<std::intptr_t>(lParam));
        return 1;
    }
    it->second.connected = true;
    it->second.device = device;
    it->second.channel = static_cast<int>(channel);
    it->second.bridge = std::move(bridge);
    *connected = 1;
    SetStatus(status, 0);
    tavrin_post_message(window, message, kTosConnectEnd, static_cast<std::intptr_t>(lParam));
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtDisconnectCOMM(const char* portName, BFLong* status) {
    Log(Call("BtDisconnectCOMM", portName != nullptr ? portName : "null"));
    const auto number = PortNumber(portName);
    std::unique_ptr<tavrin::standins::PtyBridge> bridge;
    {
        std::lock_guard guard(g_lock);
        const auto it = number ? g_ports.find(*number) : g_ports.end();
        if (it == g_ports.end() || !it->second.connected) {
            SetStatus(status, kDisconnectFailed);
            return 0;
        }
        bridge = std::move(it->second.bridge);
        it->second.connected = false;
    }
    SetStatus(status, 0);
    return 1;
}

TAVRIN_STANDIN_EXPORT BFBool BtDestroyCOMM(const char* portName, BFLong* status) {
    Log(Call("BtDestroyCOMM", portName != nullptr ? portName : "null"));
    const auto number = PortNumber(portName);
    Port port;
    {
        std::lock_guard guard(g_lock);
        const auto it = number ? g_ports.find(*number) : g_ports.end();
        if (it == g_ports.end()) {
            SetStatus(status, kDestroyFailed);
            return 0;
        }
        port = std::move(it->second);
        g_ports.erase(it);
    }
    SetStatus(status, 0);
    return 1;
}

static_assert(std::is_same_v<decltype(BtGetCOMMInfoList2), PFN_BtGetCOMMInfoList2>);
static_assert(std::is_same_v<decltype(BtCreateCOMM), PFN_BtCreateCOMM>);
static_assert(std::is_same_v<decltype(BtConnectCOMM2), PFN_BtConnectCOMM2>);
static_assert(std::is_same_v<decltype(BtDisconnectCOMM), PFN_BtDisconnectCOMM>);
static_assert(std::is_same_v<decltype(BtDestroyCOMM), PFN_BtDestroyCOMM>);
