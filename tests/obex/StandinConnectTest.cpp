// The connect side of the stand-in stacks, called directly through dlsym:
// records in, a registered pty (or a socket) out, bytes relayed both ways
// to a loopback TCP listener, and nothing left behind after the disconnect
// (no port registration, thread or descriptor).
#include "platform/ComPorts.h"
#include "platform/MessageLoop.h"
#include "platform/MessageWindow.h"
#include "stackabi/BFAuthRecords.h"
#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/obex/VphoneHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <thread>

namespace tavrin::vphonetest {
namespace {

using namespace tavrin::stackabi;
using bluetooth::testing::StackWorld;

// Tests the connect entry points of four stack libraries, each opened with dlopen and resolved
// with dlsym, against a world text written through StackWorld that describes one phone and its
// services. The phone's Object Push service points at a loopback TCP listener, and the test plays
// the phone on each connection it accepts. Success tests take a Resources snapshot of thread and
// descriptor counts, check that bytes cross between the registered tty (or socket) and the
// accepted connection, then release everything and compare a fresh snapshot. Failure tests use
// unknown addresses, channels without services or endpoints, and world flags, and check each entry
// point's status. Each test declares its listener first, so the listener is destroyed last.
constexpr const char* kPhone = "(00:11:22:33:44:55)";
// The same address least significant byte first (BlueSoleil, Widcomm) and
// most significant first (Toshiba).
constexpr std::uint8_t kPhoneLsbFirst[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
// Passed to the Toshiba connect; the Widcomm and BlueSoleil calls take the LSB-first form.
constexpr std::uint8_t kPhoneMsbFirst[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Matches no [Device] address in any world text, so lookups by this address find nothing.
constexpr std::uint8_t kStrangerLsbFirst[6] = {0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

// A stand-in library, loaded once for the whole run.
void* Library(const std::string& stem) {
    // Keyed by stem and never closed, so function pointers resolved in one test stay valid in
    // later ones.
    static std::map<std::string, void*> loaded;
    // operator[] inserts a null handle on first lookup, so the null check below also means "not
    // opened yet"; a failed open stays null and is retried on the next call.
    auto& handle = loaded[stem];
    // RTLD_NOW resolves all symbols at load, so a missing dependency fails here and not during a
    // test; RTLD_LOCAL keeps each library's symbols out of the global namespace.
    if (handle == nullptr) handle = ::dlopen((std::string(TAVRIN_STANDIN_DIR) + "lib" + stem + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(::dlerror());
    return handle;
}

// Fn is a function type such as a PFN_ alias, not a pointer type, so callers write Entry<PFN_x>
// and get a PFN_x*.
template <typename Fn>
Fn* Entry(const std::string& stem, const char* name) {
    void* symbol = ::dlsym(Library(stem), name);
    // Throwing instead of returning null makes a helper struct whose member initializers call
    // Entry fail at construction.
    if (symbol == nullptr) throw std::runtime_error(std::string("missing ") + name);
    return reinterpret_cast<Fn*>(symbol);
}

// Counts every entry, including "." and "..". Both snapshots count these, so they cancel in the
// comparison. A folder that cannot be opened counts as 0.
std::size_t CountEntries(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

// ThreadSanitizer's runtime starts a thread of its own, for good, when the
// process starts its first thread. One started and joined before the first
// count keeps that thread out of the comparison.
std::size_t CountThreads() {
    // A function-local static initializer runs once per process, so the warm-up thread is started
    // and joined before the first count only.
    static const bool runtimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeStarted;
    return CountEntries("/proc/self/task");
}

// The members are filled when an object is constructed: `const Resources before;` records the
// counts at that point, and `Resources{}` in a comparison records them at the check. The defaulted
// == compares both fields.
struct Resources {
    std::size_t threads = CountThreads();
    std::size_t fds = CountEntries("/proc/self/fd");
    bool operator==(const Resources&) const = default;
};

// A loopback TCP listener standing in for the phone's OBEX server; the
// test itself plays the phone on what it accepts.
class Listener {
public:
    // Gives the endpoint in the form the world's Service lines use, with the port the listener
    // bound.
    std::string Endpoint() const { return "tcp:127.0.0.1:" + std::to_string(listener_.port); }
    // The next connection, or an invalid link after the guard.
    Link Accept() const {
        // The poll is bounded by kGuardMs, so a stack that never connects makes the test fail
        // instead of blocking in accept.
        pollfd p{listener_.fd.get(), POLLIN, 0};
        // On a timeout or a poll error the Link holds an empty descriptor; the BlueSoleil test
        // detects this with fd() >= 0.
        if (::poll(&p, 1, kGuardMs) <= 0) return Link(platform::UniqueFd());
        return Link(platform::UniqueFd(::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC)));
    }

private:
    // A default member initializer, so the listening socket exists as soon as a Listener is
    // constructed.
    testsupport::LoopbackListener listener_ = testsupport::ListenOnLoopback();
};

// A world with every stack ready, seeing the phone with Object Push on
// channel 9 at the listener and a serial port on channel 3 with no endpoint.
std::string WorldText(const Listener& listener, const std::string& extra = {}, const std::string& stacksExtra = {}) {
    // stacksExtra falls inside [Stacks] because it comes before [Radio1]. extra comes last, so its
    // keys (for example "PIN=1234\n" or "ConnectFails=1\n") belong to [Device1]. Each Service line
    // holds a UUID, a name, a channel and an endpoint; Service2's endpoint is empty.
    return "[Stacks]\nBlueSoleil=ready\nWidcomm=ready\nToshiba=ready\nMicrosoft=ready\n" + stacksExtra +
           "[Radio1]\nStack=BlueSoleil\nAddress=(00:0A:3A:00:00:01)\n"
           "[Radio2]\nStack=Widcomm\nAddress=(00:0A:3A:00:00:02)\n"
           "[Radio3]\nStack=Toshiba\nAddress=(00:0A:3A:00:00:03)\n"
           "[Device1]\nAddress=" + std::string(kPhone) + "\nName=Phone\n"
           "Service1=0x1105,OBEX Object Push,9," + listener.Endpoint() + "\n"
           "Service2=0x1101,Serial Port,3,\n" + extra;
}

// Bytes go both ways between the stack's port (a tty) and the listener's
// end; a 64 KiB burst from the phone side arrives whole.
void ExpectRelay(const std::string& ttyPath, const Link& phoneSide) {
    const Link port = Link::Tty(ttyPath);
    port.Send(std::string("ping"));
    // "ping" checks the port-to-phone direction, and the burst below checks phone-to-port.
    EXPECT_EQ(phoneSide.Read(4), (Bytes{'p', 'i', 'n', 'g'}));
    const Bytes burst = Pattern(64 * 1024);
    phoneSide.Send(burst);
    // The read asks for exactly the burst size, so a lost or changed byte makes the comparison
    // fail.
    EXPECT_EQ(port.Read(burst.size()), burst);
}

// Returns nullopt when the name is not registered; the tests use this to check that a release
// removed the port.
std::optional<std::string> Registered(int number) {
    return platform::ProcessComPorts().Resolve("COM" + std::to_string(number));
}

// ---- BlueSoleil --------------------------------------------------------------

struct BlueSoleil {
    // Member initializers run before this body, so the entry points are resolved before
    // BT_InitializeLibrary; it still runs before any call made through them.
    BlueSoleil() { Entry<PFN_BT_InitializeLibrary>("btfunc", "BT_InitializeLibrary")(); }
    PFN_BT_ConnectSPPExService* connect = Entry<PFN_BT_ConnectSPPExService>("btfunc", "BT_ConnectSPPExService");
    PFN_BT_DisconnectSPPExService* disconnect = Entry<PFN_BT_DisconnectSPPExService>("btfunc", "BT_DisconnectSPPExService");

    // Only dwSize and the address are set; every other field stays zero from value-initialization.
    static TBSDeviceInfo Device(const std::uint8_t* lsbFirst) {
        TBSDeviceInfo device{};
        device.dwSize = sizeof device;
        std::memcpy(device.address, lsbFirst, 6);
        return device;
    }
    // ucComIndex starts at 0; a successful connect writes the COM number into it, and the failure
    // cases check that it stays 0.
    static TBSSPPExConnectInfo Service(std::uint8_t channel) {
        TBSSPPExConnectInfo service{};
        service.dwSize = sizeof service;
        service.ucServiceChannel = channel;
        return service;
    }
};

TEST(StandinConnect, BlueSoleilBridgesAComPortAndReleasesIt) {
    Listener listener;
    StackWorld world;
    world.Write(WorldText(listener));
    BlueSoleil stack;
    const Resources before;

    TBSDeviceInfo device = BlueSoleil::Device(kPhoneLsbFirst);
    TBSSPPExConnectInfo service = BlueSoleil::Service(9);
    BFDword handle = 0;
    // A return of 1 means connected, and handle receives the value that disconnect later takes.
    ASSERT_EQ(stack.connect(&device, &service, &handle), 1u);
    {
        // The stack opened a TCP connection to the Service1 endpoint, and Accept takes it here.
        const Link phone = listener.Accept();
        ASSERT_GE(phone.fd(), 0);
        // The port number comes from the ucComIndex that connect wrote; Registered looks up "COM"
        // plus that number.
        const auto path = Registered(service.ucComIndex);
        ASSERT_TRUE(path) << "COM" << int(service.ucComIndex) << " is registered";
        ExpectRelay(*path, phone);

        EXPECT_EQ(stack.disconnect(handle), 1u);
        // A second release of the same handle returns a different status (8) instead of succeeding
        // again.
        EXPECT_EQ(stack.disconnect(handle), 8u) << "released already";
        EXPECT_FALSE(Registered(service.ucComIndex));
        // An empty one-byte read means end of stream: the disconnect closed the stack's side of
        // the TCP link.
        EXPECT_TRUE(phone.Read(1).empty()) << "the phone sees the link end";
    }
    // The inner scope has already closed the phone link and the tty opened by ExpectRelay, so only
    // leaks from the stack are left to show up.
    EXPECT_EQ(Resources{}, before);
}

TEST(StandinConnect, BlueSoleilFailuresAnswerTheirStatus) {
    Listener listener;
    StackWorld world;
    struct Case {
        const char* what;
        const std::uint8_t* address;
        std::uint8_t channel;
        std::string extra;
        BFDword status;
    };
    // The channel-255 and endpoint-less cases return the same status as a missing service (10). A
    // refused link returns 0.
    const Case cases[] = {
        {"unknown device", kStrangerLsbFirst, 9, "", 11},
        {"channel without a service", kPhoneLsbFirst, 4, "", 10},
        {"channel 255 (no channel found)", kPhoneLsbFirst, 255, "", 10},
        {"service without an endpoint", kPhoneLsbFirst, 3, "", 10},
        {"device that refuses links", kPhoneLsbFirst, 9, "ConnectFails=1\n", 0},
    };
    // Each case rewrites the world and builds a new BlueSoleil, so ConnectFails applies only to
    // its own case.
    for (const Case& c : cases) {
        world.Write(WorldText(listener, c.extra));
        BlueSoleil stack;
        TBSDeviceInfo device = BlueSoleil::Device(c.address);
        TBSSPPExConnectInfo service = BlueSoleil::Service(c.channel);
        BFDword handle = 0;
        EXPECT_EQ(stack.connect(&device, &service, &handle), c.status) << c.what;
        EXPECT_EQ(service.ucComIndex, 0) << c.what;
    }
    // An endpoint nobody listens on.
    std::string closed;
    {
        // The endpoint string is copied, then the listener is destroyed, so nothing listens on
        // that port. The connect must then fail with 0, the same status as a refused link.
        Listener gone;
        closed = gone.Endpoint();
    }
    world.Write("[Stacks]\nBlueSoleil=ready\n[Device1]\nAddress=(00:11:22:33:44:55)\nService1=0x1105,OPP,9," + closed + "\n");
    BlueSoleil stack;
    TBSDeviceInfo device = BlueSoleil::Device(kPhoneLsbFirst);
    TBSSPPExConnectInfo service = BlueSoleil::Service(9);
    BFDword handle = 0;
    EXPECT_EQ(stack.connect(&device, &service, &handle), 0u);
}

// ---- Widcomm -----------------------------------------------------------------

struct Widcomm {
    // As with BlueSoleil, the entry points below are resolved before WD_InitDLL is called.
    Widcomm() { Entry<PFN_WD_InitDLL>("bftowdthunk", "WD_InitDLL")(); }
    PFN_WD_CreateCOMPortAssociation* create =
        Entry<PFN_WD_CreateCOMPortAssociation>("bftowdthunk", "WD_CreateCOMPortAssociation");
    PFN_WD_RemoveCOMPortAssociation* remove =
        Entry<PFN_WD_RemoveCOMPortAssociation>("bftowdthunk", "WD_RemoveCOMPortAssociation");
    PFN_WD_IsRemoteDeviceConnected* connected =
        Entry<PFN_WD_IsRemoteDeviceConnected>("bftowdthunk", "WD_IsRemoteDeviceConnected");
    PFN_WD_Bond* bond = Entry<PFN_WD_Bond>("bftowdthunk", "WD_Bond");
    PFN_WD_Discovery* discovery = Entry<PFN_WD_Discovery>("bftowdthunk", "WD_Discovery");
    static constexpr BFDword kOppUuid[4] = {0x00001105, 0x10000000, 0x80000080, 0xFB349B5F};
};

TEST(StandinConnect, WidcommAssociatesAComPortThatHangsUpWhenThePhoneLeaves) {
    Listener listener;
    StackWorld world;
    world.Write(WorldText(listener));
    Widcomm stack;
    const Resources before;

    auto found = std::make_unique<TWDDiscoveryResult>();
    // The world lists two services for the phone, so count is 2, and they come in world order with
    // Object Push first.
    ASSERT_EQ(stack.discovery(kPhoneLsbFirst, found.get(), 0), 1);
    ASSERT_EQ(found->count, 2u);
    EXPECT_EQ(std::string(found->entries[0].name), "OBEX Object Push");

    BFDword port = 0;
    // connected reads 0 before the association, 1 while the phone is linked, and 0 again after the
    // phone shuts down.
    EXPECT_EQ(stack.connected(kPhoneLsbFirst), 0);
    // 0x1105 matches the Service1 line; port receives the COM number that the association
    // registered.
    ASSERT_EQ(stack.create(kPhoneLsbFirst, Widcomm::kOppUuid, "OBEX Object Push", 0, 0x1105, &port), 1);
    const auto path = Registered(static_cast<int>(port));
    ASSERT_TRUE(path);
    EXPECT_EQ(stack.connected(kPhoneLsbFirst), 1);
    {
        Link phone = listener.Accept();
        ExpectRelay(*path, phone);
        // A second tty is opened on the same path after ExpectRelay's one has closed.
        const Link reader = Link::Tty(*path);
        phone.Send(std::string("bye"));
        ::shutdown(phone.fd(), SHUT_RDWR);
        // What the phone sent before leaving still arrives; then the port
        // hangs up instead of leaving the reader to its time-out.
        EXPECT_EQ(reader.Read(3), (Bytes{'b', 'y', 'e'}));
        EXPECT_TRUE(reader.Read(1).empty());
    }
    EXPECT_EQ(stack.connected(kPhoneLsbFirst), 0);
    // remove succeeds once; a second remove of the same port returns 0.
    EXPECT_EQ(stack.remove(static_cast<std::uint16_t>(port)), 1);
    EXPECT_EQ(stack.remove(static_cast<std::uint16_t>(port)), 0);
    EXPECT_FALSE(Registered(static_cast<int>(port)));
    EXPECT_EQ(Resources{}, before);
}

TEST(StandinConnect, WidcommRefusesWhatTheWorldDoesNotOffer) {
    Listener listener;
    StackWorld world;
    // "PIN=1234\n" becomes a key of [Device1].
    world.Write(WorldText(listener, "PIN=1234\n"));
    Widcomm stack;
    BFDword port = 0;
    // Refused cases: an unknown device, a UUID the world does not list (0x1106), and the Serial
    // Port service (0x1101), whose endpoint is empty.
    EXPECT_EQ(stack.create(kStrangerLsbFirst, Widcomm::kOppUuid, "x", 0, 0x1105, &port), 0);
    EXPECT_EQ(stack.create(kPhoneLsbFirst, Widcomm::kOppUuid, "x", 0, 0x1106, &port), 0) << "no such service";
    EXPECT_EQ(stack.create(kPhoneLsbFirst, Widcomm::kOppUuid, "x", 0, 0x1101, &port), 0) << "no endpoint";
    // Authentication with a device that has a PIN needs a bond first.
    EXPECT_EQ(stack.create(kPhoneLsbFirst, Widcomm::kOppUuid, "x", 0x10, 0x1105, &port), 0);
    // The bond uses the same PIN the world gives the device; after it, the authenticated create
    // succeeds.
    ASSERT_EQ(stack.bond(kPhoneLsbFirst, "1234"), kWDBondSuccess);
    ASSERT_EQ(stack.create(kPhoneLsbFirst, Widcomm::kOppUuid, "x", 0x30, 0x1105, &port), 1);
    EXPECT_EQ(stack.remove(static_cast<std::uint16_t>(port)), 1);
}

// ---- Toshiba -----------------------------------------------------------------

struct Toshiba {
    // The API is opened with the caller's window handle; the returned status is not checked.
    explicit Toshiba(platform::WindowHandle window) {
        BFLong status = 0;
        Entry<PFN_BtOpenAPI>("TosBtAPI", "BtOpenAPI")(window, "test", &status);
    }
    // The tests declare the window before this object, so the API is closed before the window is
    // destroyed.
    ~Toshiba() {
        BFLong status = 0;
        Entry<PFN_BtCloseAPI>("TosBtAPI", "BtCloseAPI")(&status);
    }
    PFN_BtMemAlloc* alloc = Entry<PFN_BtMemAlloc>("TosBtAPI", "BtMemAlloc");
    PFN_BtMemFree* free = Entry<PFN_BtMemFree>("TosBtAPI", "BtMemFree");
    PFN_BtGetCOMMInfoList2* list = Entry<PFN_BtGetCOMMInfoList2>("TosBtAPI", "BtGetCOMMInfoList2");
    PFN_BtCreateCOMM* create = Entry<PFN_BtCreateCOMM>("TosBtAPI", "BtCreateCOMM");
    PFN_BtConnectCOMM2* connect = Entry<PFN_BtConnectCOMM2>("TosBtAPI", "BtConnectCOMM2");
    PFN_BtDisconnectCOMM* disconnect = Entry<PFN_BtDisconnectCOMM>("TosBtAPI", "BtDisconnectCOMM");
    PFN_BtDestroyCOMM* destroy = Entry<PFN_BtDestroyCOMM>("TosBtAPI", "BtDestroyCOMM");

    // The port names the stack lists, through a 33-byte list as callers make it.
    std::vector<std::string> Ports() const {
        // The buffer comes from the stack's own allocator and only has room for the header. list
        // takes the pointer's address and may replace the buffer, so free below uses whatever
        // header points to after the call.
        auto* header = static_cast<TBtCOMMInfoList2*>(alloc(kTosCOMListHeaderSize, 1));
        // The first entry's dwSize tells the stack which entry size the caller expects.
        header->entries[0].dwSize = kTosCOMInfoSize;
        BFLong status = 0;
        std::vector<std::string> names;
        if (list(&header, &status)) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
            for (BFDword i = 0; i < header->dwCount; ++i) {
                // Entries start after the 4-byte dwCount and are each kTosCOMInfoSize long; for
                // example, entry 1 starts at byte 4 + kTosCOMInfoSize.
                const auto* entry = bytes + 4 + i * kTosCOMInfoSize;
                // The name is at offset 12. strnlen with a limit of 6 reads a name that fills all
                // six bytes without a terminator; "COM5" gives length 4.
                names.emplace_back(reinterpret_cast<const char*>(entry + 12), strnlen(reinterpret_cast<const char*>(entry + 12), 6));
            }
        }
        // The buffer is freed whether or not the list call succeeded.
        free(header);
        return names;
    }
};

// The stack's completion as it reaches the caller's window.
struct Completion {
    std::uintptr_t code = 0;
    std::intptr_t lParam = 0;
};

Completion AwaitCompletion(const platform::MessageWindow& window) {
    platform::Message message;
    Completion done;
    // Message id 4037 must match the id passed to connect. On a timeout both fields stay 0, so the
    // check on lParam fails.
    if (platform::MessageLoop::WaitForMessage(window.Handle(), 4037, kGuardMs, message)) {
        done.code = message.wParam;
        done.lParam = message.lParam;
    }
    return done;
}

TEST(StandinConnect, ToshibaCreatesConnectsAndDestroysAPort) {
    Listener listener;
    StackWorld world;
    // ToshibaPorts lists ports that already exist; ToshibaRefusedPorts lists a name the stack must
    // refuse to create.
    world.Write(WorldText(listener, "", "ToshibaPorts=COM2 COM3\nToshibaRefusedPorts=COM4\n"));
    platform::MessageWindow window([](std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; });
    Toshiba stack(window.Handle());
    const Resources before;

    EXPECT_EQ(stack.Ports(), (std::vector<std::string>{"COM2", "COM3"}));
    BFLong status = 0;
    // Creating a port that is already listed and creating a refused port both return 0 with status
    // -1005.
    EXPECT_EQ(stack.create("COM3", 0, 0, &status), 0) << "in use";
    EXPECT_EQ(status, -1005);
    EXPECT_EQ(stack.create("COM4", 0, 0, &status), 0) << "refused by the world";
    EXPECT_EQ(status, -1005);
    ASSERT_EQ(stack.create("COM5", 0, 0, &status), 1);
    EXPECT_EQ(stack.Ports(), (std::vector<std::string>{"COM2", "COM3", "COM5"}));

    std::uint16_t connected = 0;
    // status is set to 1 first, so the 0 checked later shows that the connect wrote it.
    status = 1;
    // The call returns 1 at once. The result arrives later as message 4037 on the window, and
    // 0x1234 comes back unchanged as the message's lParam.
    ASSERT_EQ(stack.connect("COM5", kPhoneMsbFirst, 9, 3, &connected, 0, &status, window.Handle(), 4037, 0x1234), 1);
    const Completion done = AwaitCompletion(window);
    EXPECT_EQ(done.code, kTosConnectEnd);
    EXPECT_EQ(done.lParam, 0x1234);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(status, 0);
    const auto path = Registered(5);
    ASSERT_TRUE(path);
    {
        const Link phone = listener.Accept();
        ExpectRelay(*path, phone);
    }

    // Disconnect removes the COM registration, but the port stays created until destroy; a second
    // call of either returns 0.
    EXPECT_EQ(stack.disconnect("COM5", &status), 1);
    EXPECT_FALSE(Registered(5));
    EXPECT_EQ(stack.disconnect("COM5", &status), 0);
    EXPECT_EQ(stack.destroy("COM5", &status), 1);
    EXPECT_EQ(stack.destroy("COM5", &status), 0);
    EXPECT_EQ(stack.Ports(), (std::vector<std::string>{"COM2", "COM3"}));
    EXPECT_EQ(Resources{}, before);
}

TEST(StandinConnect, ToshibaReportsAFailedConnectThroughTheWindow) {
    Listener listener;
    StackWorld world;
    world.Write(WorldText(listener));
    platform::MessageWindow window([](std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; });
    Toshiba stack(window.Handle());
    BFLong status = 0;
    std::uint16_t connected = 0;
    // Connecting on a port that was never created fails at once with 0, and no message is posted.
    EXPECT_EQ(stack.connect("COM6", kPhoneMsbFirst, 9, 3, &connected, 0, &status, window.Handle(), 4037, 1), 0)
        << "the port was never created";
    ASSERT_EQ(stack.create("COM6", 0, 0, &status), 1);
    // Channel 3 has no endpoint and channel 255 matches no service. In both cases the call returns
    // 1, and the failure arrives through the window as kTosConnectError with status -1007.
    for (const std::uint8_t channel : {std::uint8_t{3}, std::uint8_t{255}}) {
        status = 0;
        ASSERT_EQ(stack.connect("COM6", kPhoneMsbFirst, channel, 3, &connected, 1, &status, window.Handle(), 4037, 7), 1);
        const Completion done = AwaitCompletion(window);
        EXPECT_EQ(done.code, kTosConnectError);
        EXPECT_EQ(done.lParam, 7);
        EXPECT_EQ(status, -1007);
        EXPECT_EQ(connected, 0);
    }
    EXPECT_EQ(stack.destroy("COM6", &status), 1);
}

// ---- Microsoft (Winsock) -------------------------------------------------------

struct Winsock {
    // The WSAStartup result is not checked; the destructor pairs it with WSACleanup.
    Winsock() {
        TWSAData data{};
        Entry<PFN_WSAStartup>("ws2_32", "WSAStartup")(kWinsock22, &data);
    }
    ~Winsock() { Entry<PFN_WSACleanup>("ws2_32", "WSACleanup")(); }
    PFN_socket* socket = Entry<PFN_socket>("ws2_32", "socket");
    PFN_closesocket* close = Entry<PFN_closesocket>("ws2_32", "closesocket");
    PFN_setsockopt* setOption = Entry<PFN_setsockopt>("ws2_32", "setsockopt");
    PFN_WSAStringToAddressA* toAddress = Entry<PFN_WSAStringToAddressA>("ws2_32", "WSAStringToAddressA");
    PFN_WSACreateEvent* createEvent = Entry<PFN_WSACreateEvent>("ws2_32", "WSACreateEvent");
    PFN_WSACloseEvent* closeEvent = Entry<PFN_WSACloseEvent>("ws2_32", "WSACloseEvent");
    PFN_WSAEventSelect* select = Entry<PFN_WSAEventSelect>("ws2_32", "WSAEventSelect");
    PFN_WSAEnumNetworkEvents* events = Entry<PFN_WSAEnumNetworkEvents>("ws2_32", "WSAEnumNetworkEvents");
    PFN_connect* connect = Entry<PFN_connect>("ws2_32", "connect");
    PFN_recv* recv = Entry<PFN_recv>("ws2_32", "recv");
    PFN_send* send = Entry<PFN_send>("ws2_32", "send");

    // Waits (bounded) until the event is signalled, then reports the events.
    TWSANetworkEvents Await(BFSocket s, BFHandle event, int waitMs = kGuardMs) const {
        TWSANetworkEvents out{};
        // The event handle is polled as a descriptor. WSAEnumNetworkEvents runs only when the
        // event is readable; otherwise the zeroed result reports no events.
        pollfd p{static_cast<int>(event), POLLIN, 0};
        if (::poll(&p, 1, waitMs) == 1) events(s, event, &out);
        return out;
    }
    // A socket of family 32 connecting to the phone on `channel`.
    BFSocket Start(BFHandle event, std::uint32_t channel, const char* address = kPhone) const {
        const BFSocket s = socket(kAfBth, kSockStream, kBthProtoRfcomm);
        TSockAddrBth target{};
        int length = sizeof target;
        // If the address does not parse, the socket is returned without a connect attempt.
        if (toAddress(address, kAfBth, nullptr, &target, &length) != 0) return s;
        target.port = channel;
        // The event is attached before connect, so the connect's completion is reported to it.
        select(s, event, kFdReadConnectClose);
        // errno is cleared so that a value left from an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(connect(s, &target, sizeof target), kSocketError);
        EXPECT_EQ(errno, 10035) << "the connect completes later";
        return s;
    }
};

TEST(StandinConnect, WinsockSocketConnectsRelaysAndReportsTheClose) {
    Listener listener;
    StackWorld world;
    world.Write(WorldText(listener));
    Winsock ws;
    const Resources before;

    TSockAddrBth address{};
    int length = sizeof address;
    ASSERT_EQ(ws.toAddress(kPhone, kAfBth, nullptr, &address, &length), 0);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(address.addressFamily, kAfBth);
    const std::uint64_t device = address.btAddr;  // a packed field: copied before comparing
    // The text "(00:11:22:33:44:55)" packs with its first pair as the most significant byte.
    EXPECT_EQ(device, 0x001122334455u);

    const BFHandle event = ws.createEvent();
    ASSERT_NE(event, 0u);
    const BFSocket s = ws.socket(kAfBth, kSockStream, kBthProtoRfcomm);
    ASSERT_NE(s, kInvalidSocket);
    const std::uint32_t one = 1;
    EXPECT_EQ(ws.setOption(s, kSolRfcomm, kSoBtAuthenticate, reinterpret_cast<const char*>(&one), 4), 0);
    EXPECT_EQ(ws.setOption(s, kSolRfcomm, kSoBtEncrypt, reinterpret_cast<const char*>(&one), 4), 0);
    ASSERT_EQ(ws.select(s, event, kFdReadConnectClose), 0);
    address.port = 9;
    // The connect does not complete in the call; its result arrives as kFdConnect on the event,
    // with error code 0.
    EXPECT_EQ(ws.connect(s, &address, sizeof address), kSocketError);
    TWSANetworkEvents happened = ws.Await(s, event);
    EXPECT_EQ(happened.lNetworkEvents, kFdConnect);
    EXPECT_EQ(happened.iErrorCode[kFdConnectBit], 0);
    // Each socket-level option is accepted with the value 1 and returns 0.
    for (const int option : {kSoRcvTimeo, kSoSndTimeo, kSoRcvBuf, kSoSndBuf}) {
        EXPECT_EQ(ws.setOption(s, kSolSocket, option, reinterpret_cast<const char*>(&one), 4), 0);
    }

    Link phone = listener.Accept();
    const Bytes burst = Pattern(256 * 1024);
    // A single 256 KiB send must return the full count.
    EXPECT_EQ(ws.send(s, reinterpret_cast<const char*>(burst.data()), static_cast<int>(burst.size()), 0),
              static_cast<int>(burst.size())) << "a send takes every byte";
    EXPECT_EQ(phone.Read(burst.size()), burst);

    phone.Send(std::string("pong"));
    ::shutdown(phone.fd(), SHUT_RDWR);
    Bytes received;
    // The pong may arrive in pieces, so up to 10 rounds are read. Every round must report kFdRead
    // alone, and the loop stops once 4 bytes are in.
    for (int round = 0; round < 10 && received.size() < 4; ++round) {
        happened = ws.Await(s, event);
        ASSERT_EQ(happened.lNetworkEvents, kFdRead);
        char chunk[16];
        const int n = ws.recv(s, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        received.insert(received.end(), chunk, chunk + n);
    }
    EXPECT_EQ(received, (Bytes{'p', 'o', 'n', 'g'}));
    // Only after the data is drained does the next event report kFdClose alone.
    happened = ws.Await(s, event);
    EXPECT_EQ(happened.lNetworkEvents, kFdClose) << "the close comes after the data";

    // The zero mask detaches the event before it and the socket are closed.
    EXPECT_EQ(ws.select(s, event, 0), 0);
    EXPECT_EQ(ws.closeEvent(event), 1);
    EXPECT_EQ(ws.close(s), 0);
    phone = Link(platform::UniqueFd());  // the phone's end goes too before the count
    EXPECT_EQ(Resources{}, before);
}

TEST(StandinConnect, WinsockRefusesAMissingServiceAndNeverAnswersForAnAbsentDevice) {
    Listener listener;
    StackWorld world;
    world.Write(WorldText(listener));
    Winsock ws;
    const BFHandle event = ws.createEvent();

    // Channel 3 is the Serial Port service with no endpoint; its connect event carries error
    // 10061.
    const BFSocket refused = ws.Start(event, 3);  // a service without an endpoint
    const TWSANetworkEvents happened = ws.Await(refused, event);
    EXPECT_EQ(happened.lNetworkEvents, kFdConnect);
    EXPECT_EQ(happened.iErrorCode[kFdConnectBit], 10061);
    ws.select(refused, event, 0);
    ws.close(refused);

    // Nobody answers: the event stays quiet until the caller gives up (a
    // short look is enough, since nothing can ever arrive).
    const BFSocket silent = ws.Start(event, 9, "(00:00:00:00:00:99)");
    EXPECT_EQ(ws.Await(silent, event, 200).lNetworkEvents, 0);
    ws.select(silent, event, 0);
    EXPECT_EQ(ws.close(silent), 0);
    ws.closeEvent(event);

    // Without a ready Microsoft stack there is no Bluetooth socket.
    world.Write("[Stacks]\nMicrosoft=installed\n");
    errno = 0;
    EXPECT_EQ(ws.socket(kAfBth, kSockStream, kBthProtoRfcomm), kInvalidSocket);
    EXPECT_EQ(errno, 10047);
}

}  // namespace
}  // namespace tavrin::vphonetest
