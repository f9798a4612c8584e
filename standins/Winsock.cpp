// Stand-in for Winsock 2 (ws2_32.dll -> libws2_32.so).
//
// WSAStartup grants versions up to the world's [Stacks] Winsock level (2.2
// when the key is missing). What detection needs works now: socket,
// getsockopt and closesocket for the IrDA probe. A socket of family 26 is a
// virtual IrDA socket when the world says IrDA=1 (it enumerates no devices);
// otherwise the Linux IrDA family is tried, which current kernels lack. The
// other names fail (SOCKET_ERROR, INVALID_SOCKET, WSA_INVALID_EVENT,
// WSA_WAIT_FAILED) for now: Bluetooth sockets, service lookup and event
// selection come next.
//
// The names clash with the C library's socket calls, so every export is a
// differently named function carrying its Winsock name as its symbol.
#include "bluetooth/BFAPITables.h"
#include "standins/Standin.h"
#include "standins/WinsockNative.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

using namespace tavrin::bluetooth;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::World;
using tavrin::standins::WinsockLevel;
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

}  // namespace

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

// The rest of the table, failing for now. Their argument lists are set when
// the calls that use them are built.
#define STANDIN_RESULT(name, type, value)                              \
    TAVRIN_STANDIN_EXPORT type Standin_##name() __asm__(#name);        \
    type Standin_##name() { return value; }
STANDIN_RESULT(WSALookupServiceBeginA, int, kSocketError)
STANDIN_RESULT(WSALookupServiceEnd, int, kSocketError)
STANDIN_RESULT(WSALookupServiceNextA, int, kSocketError)
STANDIN_RESULT(WSAAddressToStringA, int, kSocketError)
STANDIN_RESULT(WSACreateEvent, BFHandle, 0)
STANDIN_RESULT(WSACloseEvent, BFBool, 0)
STANDIN_RESULT(WSAEventSelect, int, kSocketError)
STANDIN_RESULT(WSAEnumNetworkEvents, int, kSocketError)
STANDIN_RESULT(WSAStringToAddressA, int, kSocketError)
STANDIN_RESULT(WSAWaitForMultipleEvents, BFDword, 0xFFFFFFFFu)
STANDIN_RESULT(WSASetServiceA, int, kSocketError)
STANDIN_RESULT(setsockopt, int, kSocketError)
STANDIN_RESULT(connect, int, kSocketError)
STANDIN_RESULT(recv, int, kSocketError)
STANDIN_RESULT(send, int, kSocketError)
STANDIN_RESULT(bind, int, kSocketError)
STANDIN_RESULT(listen, int, kSocketError)
STANDIN_RESULT(accept, BFSocket, kInvalidSocket)
STANDIN_RESULT(getsockname, int, kSocketError)
STANDIN_RESULT(getpeername, int, kSocketError)
