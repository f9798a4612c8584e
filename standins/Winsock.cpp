// Stand-in for Winsock 2 (ws2_32.dll -> libws2_32.so).
//
// WSAStartup grants versions up to the world's [Stacks] Winsock level (2.2
// when the key is missing). What detection needs works now: socket,
// getsockopt and closesocket for the IrDA probe. A socket of family 26 is a
// virtual IrDA socket when the world says IrDA=1 (it enumerates no devices);
// otherwise the Linux IrDA family is tried, which current kernels lack.
//
// Bluetooth lookups (name space 16) act out the Microsoft stack when the
// world calls it ready: a device lookup (LUP_CONTAINERS) lists the devices
// the stack sees, each with its address as a Bluetooth socket address; the
// instance name is given for paired devices, or for all when the cache is
// not flushed (a fresh inquiry leaves names unresolved, and the device
// information record has them). A service lookup (context = the device's
// address text) gives each world service of the device as one raw SDP
// record in the blob. Results go into the caller's buffer: the query-set
// record first, everything it points to after it; a buffer too small fails
// with WSAEFAULT and the needed length. WSAAddressToStringA writes
// "(00:11:22:33:44:55)". Bluetooth sockets (family 32, RFCOMM) and event
// objects are in WinsockSockets.cpp. The other names fail (SOCKET_ERROR,
// INVALID_SOCKET).
//
// The names clash with the C library's socket calls, so every export is a
// differently named function carrying its Winsock name as its symbol.
#include "stackabi/BFDetectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "standins/StackBytes.h"
#include "standins/Standin.h"
#include "standins/WinsockBluetooth.h"
#include "standins/WinsockNative.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::World;
using tavrin::standins::WinsockLevel;
using tavrin::standins::StackState;
using tavrin::standins::WorldAddress;
using tavrin::standins::WorldStack;
namespace native = tavrin::standins;

namespace {

constexpr int kWsaSysNotReady = 10091;
constexpr int kWsaVerNotSupported = 10092;

enum class SocketKind { VirtualIrDA, LinuxIrDA };

std::mutex g_lock;
int g_startups = 0;  // WSAStartup calls not yet matched by WSACleanup
std::map<BFSocket, SocketKind> g_sockets;

std::string Hex4(std::uint16_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
    return text;
}

// A version word has the major number in its low byte and the minor in its
// high byte; this orders them as major * 256 + minor.
int VersionRank(std::uint16_t version) {
    return (version & 0xFF) * 256 + (version >> 8);
}

// One result of a lookup, ready to be laid out in the caller's buffer.
struct LookupItem {
    std::string name;
    bool hasAddress = false;
    std::uint64_t address = 0;
    std::vector<std::uint8_t> blob;
};

std::map<BFHandle, std::vector<LookupItem>> g_lookups;  // remaining results, in order
BFHandle g_nextLookup = 1;

std::uint64_t AddressNumber(const WorldAddress& address) {
    std::uint64_t value = 0;
    for (std::uint8_t b : address) value = (value << 8) | b;
    return value;
}

std::vector<LookupItem> LookupItems(const TWSAQuerySet& query, BFDword flags) {
    std::vector<LookupItem> items;
    const auto shared = World::Shared();  // asked once per device: no copy
    const World& world = *shared;
    if (world.State(WorldStack::Microsoft) != StackState::Ready) return items;
    if (flags & kLupContainers) {
        for (const auto& device : world.devices) {
            if (!device.SeenBy(WorldStack::Microsoft)) continue;
            LookupItem item;
            if (device.paired || !(flags & kLupFlushCache)) item.name = device.name;
            item.hasAddress = true;
            item.address = AddressNumber(device.address);
            items.push_back(std::move(item));
        }
        return items;
    }
    if (query.lpszContext == nullptr) return items;
    const auto wanted = tavrin::standins::ParseWorldAddress(query.lpszContext);
    if (!wanted) return items;
    for (const auto& device : world.devices) {
        if (!device.SeenBy(WorldStack::Microsoft) || device.address != *wanted) continue;
        for (std::size_t i = 0; i < device.services.size(); ++i) {
            LookupItem item;
            item.name = device.services[i].name;
            item.hasAddress = true;
            item.address = AddressNumber(device.address);
            item.blob = tavrin::standins::SdpRecordOf(device.services[i], static_cast<std::uint32_t>(0x10000 + i));
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::size_t AlignUp(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

// Lays the item out in the buffer; false (with the needed length) when it
// does not fit.
bool WriteItem(const LookupItem& item, BFDword* length, TWSAQuerySet* out) {
    const std::size_t setBytes = AlignUp(sizeof(TWSAQuerySet));
    const std::size_t csBytes = AlignUp(sizeof(TCSAddrInfo));
    const std::size_t addrBytes = AlignUp(sizeof(TSockAddrBth));
    const std::size_t blobBytes = AlignUp(sizeof(TBlob));
    const std::size_t need = setBytes + csBytes + addrBytes + blobBytes + item.blob.size() + item.name.size() + 1;
    if (*length < need) {
        *length = static_cast<BFDword>(need);
        return false;
    }
    auto* base = reinterpret_cast<std::uint8_t*>(out);
    std::memset(base, 0, need);
    out->dwSize = kWSAQuerySetSize;
    out->dwNameSpace = kNsBth;
    std::size_t at = setBytes;
    auto* cs = reinterpret_cast<TCSAddrInfo*>(base + at);
    at += csBytes;
    auto* sa = reinterpret_cast<TSockAddrBth*>(base + at);
    at += addrBytes;
    auto* blob = reinterpret_cast<TBlob*>(base + at);
    at += blobBytes;
    if (item.hasAddress) {
        sa->addressFamily = kAfBth;
        sa->btAddr = item.address;
        cs->RemoteAddr.lpSockaddr = sa;
        cs->RemoteAddr.iSockaddrLength = sizeof(TSockAddrBth);
        out->dwNumberOfCsAddrs = 1;
        out->lpcsaBuffer = cs;
    }
    if (!item.blob.empty()) {
        std::memcpy(base + at, item.blob.data(), item.blob.size());
        blob->cbSize = static_cast<BFDword>(item.blob.size());
        blob->pBlobData = base + at;
        out->lpBlob = blob;
        at += item.blob.size();
    }
    std::memcpy(base + at, item.name.c_str(), item.name.size() + 1);
    out->lpszServiceInstanceName = reinterpret_cast<char*>(base + at);
    return true;
}

}  // namespace

TAVRIN_STANDIN_EXPORT int StandinLookupBegin(const TWSAQuerySet* query, BFDword flags, BFHandle* lookup)
    __asm__("WSALookupServiceBeginA");
TAVRIN_STANDIN_EXPORT int StandinLookupNext(BFHandle lookup, BFDword flags, BFDword* length, TWSAQuerySet* results)
    __asm__("WSALookupServiceNextA");
TAVRIN_STANDIN_EXPORT int StandinLookupEnd(BFHandle lookup) __asm__("WSALookupServiceEnd");
TAVRIN_STANDIN_EXPORT int StandinAddressToString(const void* address, BFDword addressLength, void* protocolInfo,
                                                 char* text, BFDword* textLength) __asm__("WSAAddressToStringA");

int StandinLookupBegin(const TWSAQuerySet* query, BFDword flags, BFHandle* lookup) {
    Log(Call("WSALookupServiceBeginA", Hex4(static_cast<std::uint16_t>(flags))));
    if (query == nullptr || lookup == nullptr || query->dwSize != kWSAQuerySetSize || query->dwNameSpace != kNsBth) {
        return kSocketError;
    }
    {
        std::lock_guard lock(g_lock);
        if (g_startups == 0) return kSocketError;
    }
    auto items = LookupItems(*query, flags);
    if (items.empty() && !(flags & kLupContainers)) return kSocketError;  // WSASERVICE_NOT_FOUND
    std::lock_guard lock(g_lock);
    *lookup = g_nextLookup++;
    g_lookups.emplace(*lookup, std::move(items));
    return 0;
}

int StandinLookupNext(BFHandle lookup, BFDword, BFDword* length, TWSAQuerySet* results) {
    Log(Call("WSALookupServiceNextA"));
    if (length == nullptr || results == nullptr) return kSocketError;
    std::lock_guard lock(g_lock);
    const auto it = g_lookups.find(lookup);
    if (it == g_lookups.end() || it->second.empty()) return kSocketError;  // WSA_E_NO_MORE
    if (!WriteItem(it->second.front(), length, results)) return kSocketError;
    it->second.erase(it->second.begin());
    return 0;
}

int StandinLookupEnd(BFHandle lookup) {
    Log(Call("WSALookupServiceEnd"));
    std::lock_guard lock(g_lock);
    return g_lookups.erase(lookup) == 1 ? 0 : kSocketError;
}

int StandinAddressToString(const void* address, BFDword addressLength, void*, char* text, BFDword* textLength) {
    if (address == nullptr || text == nullptr || textLength == nullptr || addressLength < sizeof(TSockAddrBth)) {
        return kSocketError;
    }
    TSockAddrBth sa;
    std::memcpy(&sa, address, sizeof sa);
    if (sa.addressFamily != kAfBth || *textLength < 20) return kSocketError;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "(";
    for (int shift = 40; shift >= 0; shift -= 8) {
        out += kHex[(sa.btAddr >> (shift + 4)) & 0xF];
        out += kHex[(sa.btAddr >> shift) & 0xF];
        out += shift > 0 ? ':' : ')';
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    *textLength = static_cast<BFDword>(out.size() + 1);
    return 0;
}

static_assert(std::is_same_v<decltype(StandinLookupBegin), PFN_WSALookupServiceBeginA>);
static_assert(std::is_same_v<decltype(StandinLookupNext), PFN_WSALookupServiceNextA>);
static_assert(std::is_same_v<decltype(StandinLookupEnd), PFN_WSALookupServiceEnd>);
static_assert(std::is_same_v<decltype(StandinAddressToString), PFN_WSAAddressToStringA>);

TAVRIN_STANDIN_EXPORT int StandinWSAStartup(std::uint16_t version, TWSAData* data) __asm__("WSAStartup");
TAVRIN_STANDIN_EXPORT int StandinWSACleanup() __asm__("WSACleanup");
TAVRIN_STANDIN_EXPORT BFSocket StandinSocket(int af, int type, int protocol) __asm__("socket");
TAVRIN_STANDIN_EXPORT int StandinCloseSocket(BFSocket s) __asm__("closesocket");
TAVRIN_STANDIN_EXPORT int StandinGetSockOpt(BFSocket s, int level, int optname, char* optval, int* optlen)
    __asm__("getsockopt");

int StandinWSAStartup(std::uint16_t version, TWSAData* data) {
    Log(Call("WSAStartup", Hex4(version)));
    const WinsockLevel level = World::Current().winsock;
    if (level == WinsockLevel::Absent) return kWsaSysNotReady;
    const std::uint16_t highest = level == WinsockLevel::V22 ? kWinsock22 : kWinsock11;
    if (VersionRank(version) < VersionRank(kWinsock11) || VersionRank(version) > VersionRank(highest)) {
        return kWsaVerNotSupported;
    }
    if (data != nullptr) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = version;
        data->wHighVersion = highest;
        std::strcpy(data->szDescription, "Tavrin virtual Winsock");
        std::strcpy(data->szSystemStatus, "Running");
    }
    std::lock_guard lock(g_lock);
    ++g_startups;
    return 0;
}

int StandinWSACleanup() {
    Log(Call("WSACleanup"));
    std::lock_guard lock(g_lock);
    if (g_startups == 0) return kSocketError;
    --g_startups;
    return 0;
}

BFSocket StandinSocket(int af, int type, int protocol) {
    Log(Call("socket", std::to_string(af) + "," + std::to_string(type) + "," + std::to_string(protocol)));
    {
        std::lock_guard lock(g_lock);
        if (g_startups == 0) return kInvalidSocket;
    }
    if (af == kAfBth && type == kSockStream && protocol == 3) return native::OpenBluetoothSocket();
    if (af != kAfIrDA || type != kSockStream) return kInvalidSocket;
    SocketKind kind = SocketKind::LinuxIrDA;
    int fd = -1;
    if (World::Current().irda) {
        kind = SocketKind::VirtualIrDA;
        fd = native::OpenPlaceholderDescriptor();
    } else {
        fd = native::OpenLinuxIrDASocket();
    }
    if (fd < 0) return kInvalidSocket;
    std::lock_guard lock(g_lock);
    g_sockets.emplace(static_cast<BFSocket>(fd), kind);
    return static_cast<BFSocket>(fd);
}

int StandinGetSockOpt(BFSocket s, int level, int optname, char* optval, int* optlen) {
    Log(Call("getsockopt", std::to_string(level) + "," + std::to_string(optname) + "," +
                               (optlen != nullptr ? std::to_string(*optlen) : "null")));
    SocketKind kind;
    {
        std::lock_guard lock(g_lock);
        const auto it = g_sockets.find(s);
        if (it == g_sockets.end()) return kSocketError;
        kind = it->second;
    }
    if (level != kSolIrLMP || optname != kIrLMPEnumDevices || optval == nullptr || optlen == nullptr || *optlen < 4) {
        return kSocketError;
    }
    if (kind == SocketKind::VirtualIrDA) {
        std::memset(optval, 0, 4);  // no IrDA devices in range
        return 0;
    }
    return native::EnumerateLinuxIrDA(static_cast<int>(s), optval, optlen) ? 0 : kSocketError;
}

int StandinCloseSocket(BFSocket s) {
    Log(Call("closesocket"));
    if (native::CloseBluetoothSocket(s)) return 0;
    std::lock_guard lock(g_lock);
    if (g_sockets.erase(s) == 0) return kSocketError;
    native::CloseDescriptor(static_cast<int>(s));
    return 0;
}

static_assert(std::is_same_v<decltype(StandinWSAStartup), PFN_WSAStartup>);
static_assert(std::is_same_v<decltype(StandinWSACleanup), PFN_WSACleanup>);
static_assert(std::is_same_v<decltype(StandinSocket), PFN_socket>);
static_assert(std::is_same_v<decltype(StandinCloseSocket), PFN_closesocket>);
static_assert(std::is_same_v<decltype(StandinGetSockOpt), PFN_getsockopt>);

// The rest of the table, failing. Their argument lists are set when
// the calls that use them are built.
#define STANDIN_RESULT(name, type, value)                              \
    TAVRIN_STANDIN_EXPORT type Standin_##name() __asm__(#name);        \
    type Standin_##name() { return value; }
STANDIN_RESULT(WSASetServiceA, int, kSocketError)
STANDIN_RESULT(bind, int, kSocketError)
STANDIN_RESULT(listen, int, kSocketError)
STANDIN_RESULT(accept, BFSocket, kInvalidSocket)
STANDIN_RESULT(getsockname, int, kSocketError)
STANDIN_RESULT(getpeername, int, kSocketError)
