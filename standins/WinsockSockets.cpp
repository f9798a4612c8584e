// Bluetooth sockets and event objects of the Winsock stand-in.
//
// A Bluetooth socket is a loopback TCP socket: connect() with a 30-byte
// Bluetooth address finds the device (seen by the Microsoft stack) and the
// service on the address's port (its RFCOMM channel) and connects to the
// service's endpoint. The handle is the TCP descriptor itself.
// - A device the stack does not see, or one with ConnectFails=1, never
//   answers: the connect stays pending (its descriptor never becomes ready)
//   until the caller gives up.
// - A seen device with no service on that channel, or an endpoint that is
//   down, refuses: FD_CONNECT with 10061.
// Before WSAEventSelect a socket blocks like a Windows socket: connect waits
// (20 s at most), recv waits up to the receive time-out. After it, connect
// answers 10035 and completes with FD_CONNECT; recv answers 10035 when no
// data is there. send always waits until every byte is taken or the send
// time-out (SO_SNDTIMEO, 30 s when unset) passed, so a caller that sends "all
// that remains" never sees a short write on a healthy link.
// The buffer-size options are kept but not applied to the TCP socket: they
// size the caller's own receive chunks, and the loopback link stands for a
// radio link, not for its buffers.
//
// An event object is an epoll descriptor, so a caller can poll it: it polls
// readable while a selected network event may be pending on its socket (the
// socket is in its set with the readiness that matters in its state:
// writable while connecting, readable while connected) or while its own
// wake-up eventfd, also in the set, has a count. WSAEnumNetworkEvents reports
// the pending events and resets the wake-up. FD_READ stays pending while data
// is queued; FD_CLOSE is reported once, after the data before it was read,
// and the socket then leaves the set.
//
// Failures leave the Windows error code in errno.
#include "stackabi/BFConnectRecords.h"
#include "standins/OwnedFd.h"
#include "standins/Standin.h"
#include "standins/WinsockBluetooth.h"
#include "standins/WinsockNative.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::StackState;
using tavrin::standins::World;
using tavrin::standins::WorldAddress;
using tavrin::standins::WorldStack;
namespace native = tavrin::standins;

// Not among the calls the client makes, but part of the library.
using PFN_WSAWaitForMultipleEvents = BFDword(BFDword count, const BFHandle* events, BFBool waitAll, BFDword timeoutMs,
                                             BFBool alertable);

namespace {

constexpr BFDword kWsaWaitTimeout = 258;
constexpr BFDword kWsaWaitFailed = 0xFFFFFFFFu;
constexpr int kWsaEWouldBlock = 10035;

constexpr int kWsaEInval = 10022;
constexpr int kWsaENotSock = 10038;
constexpr int kWsaENoProtoOpt = 10042;
constexpr int kWsaEAfNoSupport = 10047;
constexpr int kWsaENetDown = 10050;
constexpr int kWsaEConnAborted = 10053;
constexpr int kWsaEConnReset = 10054;
constexpr int kWsaEIsConn = 10056;
constexpr int kWsaENotConn = 10057;
constexpr int kWsaETimedOut = 10060;
constexpr int kWsaEConnRefused = 10061;
constexpr int kBlockingConnectMs = 20000;
constexpr int kDefaultSendTimeoutMs = 30000;

enum class LinkState { Fresh, Connecting, Silent, Refused, Connected, Failed };

struct BthSocket {
    LinkState state = LinkState::Fresh;
    tavrin::standins::OwnedFd silentWriter;  // keeps the pipe behind a silent connect open
    int connectError = 0;
    bool connectReported = false;
    bool closeReported = false;
    bool authenticate = false;
    bool encrypt = false;
    BFHandle event = 0;
    BFLong mask = 0;
    int watchedBy = -1;  // the epoll set the socket is in
    std::uint32_t watchedFor = 0;  // with this readiness
    int receiveTimeoutMs = 0;  // 0: none
    int sendTimeoutMs = 0;
    int receiveBuffer = 0;
    int sendBuffer = 0;
};

std::mutex g_lock;
std::map<BFSocket, BthSocket> g_sockets;
struct EventObject {
    tavrin::standins::OwnedFd wake;  // eventfd in the set
    bool signalled = false;  // wake holds a count to reset (nothing here gives it one yet)
};
std::map<BFHandle, EventObject> g_events;  // by handle, which is the epoll descriptor

int Fail(int code) {
    errno = code;
    return kSocketError;
}

int WsaCode(int error) {
    switch (error) {
    case 0: return 0;
    case ECONNREFUSED: return kWsaEConnRefused;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNRESET:
    case EPIPE: return kWsaEConnReset;
    case EAGAIN: return kWsaEWouldBlock;
    case ENOTCONN: return kWsaENotConn;
    case EINVAL: return kWsaEInval;
    default: return kWsaEConnAborted;
    }
}

// Readiness of a socket's descriptor now, without waiting.
short PollNow(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

// Resolves a finished connect; the socket's lock is held.
void SettleConnect(BFSocket s, BthSocket& socket) {
    if (socket.state != LinkState::Connecting) return;
    if (!(PollNow(static_cast<int>(s), POLLOUT) & (POLLOUT | POLLERR | POLLHUP))) return;
    const int error = native::NativeSocketError(static_cast<int>(s));
    socket.state = error == 0 ? LinkState::Connected : LinkState::Failed;
    socket.connectError = WsaCode(error);
}

// The network events pending on a socket now, limited to its selection.
BFLong Pending(BFSocket s, BthSocket& socket, TWSANetworkEvents* detail) {
    BFLong events = 0;
    SettleConnect(s, socket);
    if (!socket.connectReported) {
        if (socket.state == LinkState::Refused || socket.state == LinkState::Failed ||
            socket.state == LinkState::Connected) {
            events |= kFdConnect;
            if (detail != nullptr) detail->iErrorCode[kFdConnectBit] = socket.connectError;
        }
    }
    if (socket.state == LinkState::Connected && !socket.closeReported && (socket.mask & (kFdRead | kFdClose))) {
        // One look without waiting tells data, end of stream and failure
        // apart from nothing.
        char probe = 0;
        const long n = native::NativeRecv(static_cast<int>(s), &probe, 1, true, true);
        if (n > 0) {
            events |= kFdRead;
        } else if (n != -EAGAIN) {
            events |= kFdClose;
            if (detail != nullptr) detail->iErrorCode[kFdCloseBit] = n == 0 ? 0 : WsaCode(static_cast<int>(-n));
        }
    }
    return events & socket.mask;
}

BthSocket* Find(BFSocket s) {
    const auto it = g_sockets.find(s);
    return it == g_sockets.end() ? nullptr : &it->second;
}

// Puts the socket into its event's set with the readiness that can raise a
// selected event in its state, or takes it out; the lock is held.
void Rearm(BFSocket s, BthSocket& socket) {
    std::uint32_t interest = 0;
    if (socket.event != 0) {
        const bool connectOutcome = !socket.connectReported && (socket.mask & kFdConnect) &&
                                    (socket.state == LinkState::Connecting || socket.state == LinkState::Refused ||
                                     socket.state == LinkState::Failed);
        if (connectOutcome) interest = EPOLLOUT;
        if (socket.state == LinkState::Connected && !socket.connectReported && (socket.mask & kFdConnect)) {
            interest = EPOLLOUT;
        }
        if (socket.state == LinkState::Connected && socket.connectReported && !socket.closeReported &&
            (socket.mask & (kFdRead | kFdClose))) {
            interest = EPOLLIN;
        }
    }
    const int fd = static_cast<int>(s);
    const int set = interest != 0 ? static_cast<int>(socket.event) : -1;
    if (socket.watchedBy >= 0 && socket.watchedBy != set) {
        ::epoll_ctl(socket.watchedBy, EPOLL_CTL_DEL, fd, nullptr);
        socket.watchedBy = -1;
        socket.watchedFor = 0;
    }
    if (set < 0) return;
    // The set is level-triggered: a watch that already has this readiness
    // needs no change.
    if (socket.watchedBy == set && socket.watchedFor == interest) return;
    epoll_event change{};
    change.events = interest;
    change.data.fd = fd;
    if (socket.watchedBy == set) {
        if (::epoll_ctl(set, EPOLL_CTL_MOD, fd, &change) == 0) socket.watchedFor = interest;
    } else if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &change) == 0) {
        socket.watchedBy = set;
        socket.watchedFor = interest;
    }
}

void Unwatch(BFSocket s, BthSocket& socket) {
    if (socket.watchedBy >= 0) ::epoll_ctl(socket.watchedBy, EPOLL_CTL_DEL, static_cast<int>(s), nullptr);
    socket.watchedBy = -1;
    socket.watchedFor = 0;
}

std::optional<WorldAddress> AddressOf(std::uint64_t number) {
    WorldAddress address{};
    for (int i = 5; i >= 0; --i) {
        address[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number & 0xFF);
        number >>= 8;
    }
    return address;
}

// Starts the link to the device's service; the lock is held.
void StartConnect(BFSocket s, BthSocket& socket, const TSockAddrBth& address) {
    const auto shared = World::Shared();
    const World& world = *shared;
    const auto wanted = AddressOf(address.btAddr);
    std::string endpoint;
    bool seen = false;
    for (const auto& device : world.devices) {
        if (device.address != *wanted || !device.SeenBy(WorldStack::Microsoft) || device.connectFails) continue;
        seen = true;
        for (const auto& service : device.services) {
            if (static_cast<std::uint32_t>(service.channel) == address.port && !service.endpoint.empty()) {
                endpoint = service.endpoint;
            }
        }
    }
    if (!seen) {
        // Nobody answers the page: swap in a pipe's reading end that never
        // becomes ready, keeping its writer so it never hangs up either.
        Unwatch(s, socket);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            const tavrin::standins::OwnedFd reader(ends[0]);  // its copy takes the socket's number
            socket.silentWriter.reset(ends[1]);
            ::dup3(reader.get(), static_cast<int>(s), O_CLOEXEC);
        }
        socket.state = LinkState::Silent;
        return;
    }
    const int rc = endpoint.empty() ? -ECONNREFUSED : native::NativeConnectEndpoint(static_cast<int>(s), endpoint.c_str());
    if (rc == 0 || rc == -EINPROGRESS) {
        socket.state = LinkState::Connecting;
        SettleConnect(s, socket);
    } else {
        socket.state = LinkState::Refused;
        socket.connectError = WsaCode(-rc);
    }
}

}  // namespace

namespace tavrin::standins {

BFSocket OpenBluetoothSocket() {
    if (World::Current().State(WorldStack::Microsoft) != StackState::Ready) {
        errno = kWsaEAfNoSupport;
        return kInvalidSocket;
    }
    const int fd = native::NativeTcpSocket();
    if (fd < 0) {
        errno = kWsaENetDown;
        return kInvalidSocket;
    }
    std::lock_guard guard(g_lock);
    g_sockets[static_cast<BFSocket>(fd)] = BthSocket{};
    return static_cast<BFSocket>(fd);
}

bool CloseBluetoothSocket(BFSocket s) {
    std::lock_guard guard(g_lock);
    const auto it = g_sockets.find(s);
    if (it == g_sockets.end()) return false;
    Unwatch(s, it->second);
    it->second.silentWriter.reset();
    // The handle is the caller's descriptor, which closesocket closes.
    ::close(static_cast<int>(s));
    g_sockets.erase(it);
    return true;
}

}  // namespace tavrin::standins

#define TAVRIN_WINSOCK_EXPORT(type, name, asmName, ...) \
    TAVRIN_STANDIN_EXPORT type name(__VA_ARGS__) __asm__(asmName)

TAVRIN_WINSOCK_EXPORT(int, StandinSetSockOpt, "setsockopt", BFSocket s, int level, int optname, const char* optval,
                      int optlen);
TAVRIN_WINSOCK_EXPORT(int, StandinStringToAddress, "WSAStringToAddressA", const char* text, int family,
                      void* protocolInfo, void* address, int* addressLength);
TAVRIN_WINSOCK_EXPORT(BFHandle, StandinCreateEvent, "WSACreateEvent");
TAVRIN_WINSOCK_EXPORT(BFBool, StandinCloseEvent, "WSACloseEvent", BFHandle event);
TAVRIN_WINSOCK_EXPORT(int, StandinEventSelect, "WSAEventSelect", BFSocket s, BFHandle event, BFLong events);
TAVRIN_WINSOCK_EXPORT(int, StandinEnumNetworkEvents, "WSAEnumNetworkEvents", BFSocket s, BFHandle event,
                      TWSANetworkEvents* events);
TAVRIN_WINSOCK_EXPORT(BFDword, StandinWaitForEvents, "WSAWaitForMultipleEvents", BFDword count,
                      const BFHandle* events, BFBool waitAll, BFDword timeoutMs, BFBool alertable);
TAVRIN_WINSOCK_EXPORT(int, StandinConnect, "connect", BFSocket s, const void* address, int addressLength);
TAVRIN_WINSOCK_EXPORT(int, StandinRecv, "recv", BFSocket s, char* buffer, int length, int flags);
TAVRIN_WINSOCK_EXPORT(int, StandinSend, "send", BFSocket s, const char* buffer, int length, int flags);

int StandinSetSockOpt(BFSocket s, int level, int optname, const char* optval, int optlen) {
    Log(Call("setsockopt", std::to_string(level) + "," + std::to_string(static_cast<unsigned>(optname)) + "," +
                               std::to_string(optlen)));
    std::lock_guard guard(g_lock);
    BthSocket* socket = Find(s);
    if (socket == nullptr) return Fail(kWsaENotSock);
    if (optval == nullptr || optlen < 4) return Fail(kWsaEFault);
    std::int32_t value = 0;
    std::memcpy(&value, optval, sizeof value);
    if (level == kSolRfcomm && optname == kSoBtAuthenticate) {
        socket->authenticate = value != 0;
    } else if (level == kSolRfcomm && optname == kSoBtEncrypt) {
        socket->encrypt = value != 0;
    } else if (level == kSolSocket && optname == kSoRcvTimeo) {
        socket->receiveTimeoutMs = value;
    } else if (level == kSolSocket && optname == kSoSndTimeo) {
        socket->sendTimeoutMs = value;
    } else if (level == kSolSocket && optname == kSoRcvBuf) {
        socket->receiveBuffer = value;
    } else if (level == kSolSocket && optname == kSoSndBuf) {
        socket->sendBuffer = value;
    } else {
        return Fail(kWsaENoProtoOpt);
    }
    return 0;
}

int StandinStringToAddress(const char* text, int family, void*, void* address, int* addressLength) {
    Log(Call("WSAStringToAddressA", std::string(text != nullptr ? text : "null") + "," + std::to_string(family)));
    if (text == nullptr || address == nullptr || addressLength == nullptr) return Fail(kWsaEFault);
    if (family != kAfBth) return Fail(kWsaEInval);
    if (*addressLength < static_cast<int>(sizeof(TSockAddrBth))) {
        *addressLength = sizeof(TSockAddrBth);
        return Fail(kWsaEFault);
    }
    const auto parsed = tavrin::standins::ParseWorldAddress(text);
    if (!parsed) return Fail(kWsaEInval);
    TSockAddrBth out{};
    out.addressFamily = kAfBth;
    for (std::uint8_t b : *parsed) out.btAddr = (out.btAddr << 8) | b;
    std::memcpy(address, &out, sizeof out);
    *addressLength = sizeof out;
    return 0;
}

BFHandle StandinCreateEvent() {
    Log(Call("WSACreateEvent"));
    tavrin::standins::OwnedFd set(::epoll_create1(EPOLL_CLOEXEC));
    tavrin::standins::OwnedFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = wake.get();
    if (!set || !wake || ::epoll_ctl(set.get(), EPOLL_CTL_ADD, wake.get(), &watch) != 0) {
        errno = kWsaENetDown;
        return 0;
    }
    // The set's descriptor becomes the caller's handle, closed by WSACloseEvent.
    const auto handle = static_cast<BFHandle>(set.release());
    std::lock_guard guard(g_lock);
    g_events[handle] = EventObject{std::move(wake)};
    return handle;
}

BFBool StandinCloseEvent(BFHandle event) {
    Log(Call("WSACloseEvent"));
    std::lock_guard guard(g_lock);
    const auto it = g_events.find(event);
    if (it == g_events.end()) {
        errno = kWsaEInval;
        return 0;
    }
    for (auto& [s, socket] : g_sockets) {
        if (socket.event != event) continue;
        Unwatch(s, socket);
        socket.event = 0;
        socket.mask = 0;
    }
    it->second.wake.reset();
    ::close(static_cast<int>(event));  // the handle is the set's descriptor
    g_events.erase(it);
    return 1;
}

int StandinEventSelect(BFSocket s, BFHandle event, BFLong events) {
    Log(Call("WSAEventSelect", std::to_string(events)));
    std::lock_guard guard(g_lock);
    BthSocket* socket = Find(s);
    if (socket == nullptr) return Fail(kWsaENotSock);
    if (events != 0 && g_events.count(event) == 0) return Fail(kWsaEInval);
    socket->event = events != 0 ? event : 0;
    socket->mask = events;
    Rearm(s, *socket);
    return 0;
}

int StandinEnumNetworkEvents(BFSocket s, BFHandle event, TWSANetworkEvents* events) {
    std::lock_guard guard(g_lock);
    BthSocket* socket = Find(s);
    if (socket == nullptr) return Fail(kWsaENotSock);
    if (events == nullptr) return Fail(kWsaEFault);
    std::memset(events, 0, sizeof *events);
    events->lNetworkEvents = Pending(s, *socket, events);
    if (events->lNetworkEvents & kFdConnect) socket->connectReported = true;
    if (events->lNetworkEvents & kFdClose) socket->closeReported = true;
    if (const auto it = g_events.find(event); it != g_events.end() && it->second.signalled) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(it->second.wake.get(), &count, sizeof count);
        it->second.signalled = false;
    }
    Rearm(s, *socket);
    return 0;
}

BFDword StandinWaitForEvents(BFDword count, const BFHandle* events, BFBool, BFDword timeoutMs, BFBool) {
    if (count == 0 || count > 64 || events == nullptr) {
        errno = kWsaEInval;
        return kWsaWaitFailed;
    }
    std::vector<pollfd> fds;
    {
        std::lock_guard guard(g_lock);
        for (BFDword i = 0; i < count; ++i) {
            if (g_events.count(events[i]) == 0) {
                errno = kWsaEInval;
                return kWsaWaitFailed;
            }
            fds.push_back({static_cast<int>(events[i]), POLLIN, 0});
        }
    }
    const int wait = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(std::min<BFDword>(timeoutMs, 0x7FFFFFFF));
    int rc;
    do {
        rc = ::poll(fds.data(), fds.size(), wait);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        errno = kWsaEInval;
        return kWsaWaitFailed;
    }
    for (BFDword i = 0; i < count; ++i) {
        if (fds[i].revents & POLLIN) return i;
    }
    return kWsaWaitTimeout;
}

int StandinConnect(BFSocket s, const void* address, int addressLength) {
    Log(Call("connect", std::to_string(addressLength)));
    std::unique_lock guard(g_lock);
    BthSocket* socket = Find(s);
    if (socket == nullptr) return Fail(kWsaENotSock);
    if (address == nullptr || addressLength < static_cast<int>(sizeof(TSockAddrBth))) return Fail(kWsaEFault);
    TSockAddrBth target;
    std::memcpy(&target, address, sizeof target);
    if (target.addressFamily != kAfBth) return Fail(kWsaEAfNoSupport);
    if (socket->state != LinkState::Fresh) return Fail(kWsaEIsConn);
    StartConnect(s, *socket, target);
    Rearm(s, *socket);
    // A selecting socket always hears the outcome as FD_CONNECT, even for a
    // link that was made at once.
    if (socket->mask != 0) return Fail(kWsaEWouldBlock);
    // A blocking socket waits for the end of the connect.
    const auto start = std::chrono::steady_clock::now();
    while (socket->state == LinkState::Connecting || socket->state == LinkState::Silent) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kBlockingConnectMs)) {
            return Fail(kWsaETimedOut);
        }
        guard.unlock();
        pollfd p{static_cast<int>(s), POLLOUT, 0};
        ::poll(&p, 1, 100);
        guard.lock();
        socket = Find(s);
        if (socket == nullptr) return Fail(kWsaENotSock);
        SettleConnect(s, *socket);
    }
    socket->connectReported = true;
    Rearm(s, *socket);
    return socket->state == LinkState::Connected ? 0 : Fail(socket->connectError);
}

int StandinRecv(BFSocket s, char* buffer, int length, int) {
    int fd = -1;
    bool blocking = false;
    int timeoutMs = 0;
    {
        std::lock_guard guard(g_lock);
        BthSocket* socket = Find(s);
        if (socket == nullptr) return Fail(kWsaENotSock);
        if (socket->state != LinkState::Connected) return Fail(kWsaENotConn);
        fd = static_cast<int>(s);
        blocking = socket->mask == 0;
        timeoutMs = socket->receiveTimeoutMs;
    }
    if (buffer == nullptr || length < 0) return Fail(kWsaEFault);
    if (blocking) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1) == 0) return Fail(kWsaETimedOut);
    }
    const long n = native::NativeRecv(fd, buffer, static_cast<std::size_t>(length), false, true);
    if (n < 0) return Fail(WsaCode(static_cast<int>(-n)));
    return static_cast<int>(n);
}

int StandinSend(BFSocket s, const char* buffer, int length, int) {
    int timeoutMs = kDefaultSendTimeoutMs;
    {
        std::lock_guard guard(g_lock);
        BthSocket* socket = Find(s);
        if (socket == nullptr) return Fail(kWsaENotSock);
        if (socket->state != LinkState::Connected) return Fail(kWsaENotConn);
        if (socket->sendTimeoutMs > 0) timeoutMs = socket->sendTimeoutMs;
    }
    if (buffer == nullptr || length < 0) return Fail(kWsaEFault);
    const int fd = static_cast<int>(s);
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (sent < length) {
        const long n = native::NativeSend(fd, buffer + sent, static_cast<std::size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n != -EAGAIN) return sent > 0 ? sent : Fail(WsaCode(static_cast<int>(-n)));
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (spent >= timeoutMs) return sent > 0 ? sent : Fail(kWsaETimedOut);
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(timeoutMs - spent));
    }
    return sent;
}

static_assert(std::is_same_v<decltype(StandinSetSockOpt), PFN_setsockopt>);
static_assert(std::is_same_v<decltype(StandinStringToAddress), PFN_WSAStringToAddressA>);
static_assert(std::is_same_v<decltype(StandinCreateEvent), PFN_WSACreateEvent>);
static_assert(std::is_same_v<decltype(StandinCloseEvent), PFN_WSACloseEvent>);
static_assert(std::is_same_v<decltype(StandinEventSelect), PFN_WSAEventSelect>);
static_assert(std::is_same_v<decltype(StandinEnumNetworkEvents), PFN_WSAEnumNetworkEvents>);
static_assert(std::is_same_v<decltype(StandinWaitForEvents), PFN_WSAWaitForMultipleEvents>);
static_assert(std::is_same_v<decltype(StandinConnect), PFN_connect>);
static_assert(std::is_same_v<decltype(StandinRecv), PFN_recv>);
static_assert(std::is_same_v<decltype(StandinSend), PFN_send>);
