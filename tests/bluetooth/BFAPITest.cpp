// Stack detection and binding against the stand-in stack libraries: which
// stacks count, which entry points are called in which order, and what is
// released.
#include "bluetooth/BFAPI.h"

#include "bluetooth/BFError.h"
#include "tests/bluetooth/StackWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace tavrin::bluetooth {
namespace {

using namespace stackabi;

using testing::InOrder;
using testing::AnyStartsWith;
using testing::Joined;
using testing::StackWorld;

// A radio section for the irprops/bthprops stack. MicrosoftReadyWithoutRadio shows that the
// "Microsoft=ready" line without this section leaves baWinSock out.
const std::string kMicrosoftRadio = "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Office PC\n";
// All four stacks are ready and the radio is present, so a complete library set yields all four
// bits. The "LacksAName" rows reuse this world to show that a ready world cannot make up for a
// library missing an entry.
const std::string kAllReady = "[Stacks]\nBlueSoleil=ready\nWidcomm=ready\nToshiba=ready\nMicrosoft=ready\n" + kMicrosoftRadio;

// The argument may hold several keys joined by "\n", for example Stacks("IrDA=1\nWinsock=absent"),
// and all of them land under one [Stacks] header.
std::string Stacks(const std::string& lines) {
    return "[Stacks]\n" + lines + "\n";
}

// Libraries as "ws2_32 btfunc! irprops": '!' takes the copy that lacks a
// name; "*" is every stand-in.
void AddLibraries(const StackWorld& world, const std::string& names) {
    // Stems are split on whitespace, so "ws2_32 btfunc!" gives two stems and an empty string adds
    // nothing.
    std::istringstream in(names);
    // Each stem that operator>> produces has at least one character, so back() below always has a
    // character to read.
    for (std::string stem; in >> stem;) {
        if (stem == "*") {
            world.AddAll();
        } else if (stem.back() == '!') {
            // Drops the trailing '!' and passes true, so "btfunc!" becomes Add("btfunc", true).
            world.Add(stem.substr(0, stem.size() - 1), true);
        } else {
            world.Add(stem);
        }
    }
}

// One detection scenario. It holds the libraries to install in AddLibraries syntax, an optional
// world text, and the expected stack set, transports, ActiveSync flag and call-log constraints.
struct DetectCase {
    const char* name;
    const char* libraries;
    // With nullopt, Write is never called, so the stacks run without any world file.
    std::optional<std::string> world;  // nullopt: no world file
    TBFBluetoothAPIs apis;
    TBFAPITransports transports;
    bool activeSync;
    // Entries are "library:call" strings, checked with InOrder against the log recorded during
    // construction.
    std::vector<std::string> calledInOrder;
    // Calls that must not happen: an exact line, or a library tag ending in ':'.
    std::vector<std::string> notCalled;
};

// gtest finds this overload by argument lookup, so a failing parameter prints as its name instead
// of a byte dump of the struct.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture only carries the parameter; every case builds its own StackWorld.
class DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, FindsTheWorkingStacksInOrder) {
    const DetectCase& c = GetParam();
    StackWorld world;
    AddLibraries(world, c.libraries);
    // The world must be written before TBFWinsock and TBFAPI are built, because detection runs in
    // their constructors.
    if (c.world) world.Write(*c.world);

    // Only() limits both searches to the world's own library directory. Winsock is bound first
    // because TBFAPI takes it by reference.
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    // The log is read right after construction, with no call to Load, so it records exactly what
    // construction does.
    const auto calls = world.Calls();

    // Comparing Bits() makes a failure print two numbers, for example 15 against 10, instead of
    // two opaque sets.
    EXPECT_EQ(api.APIs().Bits(), c.apis.Bits());
    EXPECT_EQ(api.Transports().Bits(), c.transports.Bits());
    EXPECT_EQ(api.ActiveSync(), c.activeSync);
    EXPECT_TRUE(InOrder(calls, c.calledInOrder)) << Joined(calls);
    for (const auto& call : c.notCalled) {
        // A trailing ':' turns the entry into a tag: any call starting with "bthprops:" counts.
        // Any other entry must match a whole call exactly.
        const bool happened = call.back() == ':' ? AnyStartsWith(calls, call)
                                                 : std::find(calls.begin(), calls.end(), call) != calls.end();
        EXPECT_FALSE(happened) << call << " in\n" << Joined(calls);
    }
    // A stack that does not count keeps neither its library nor a pointer into it.
    EXPECT_EQ(api.BlueSoleilLibrary() != nullptr, c.apis.Contains(baBlueSoleil));
    EXPECT_EQ(api.WidcommLibrary() != nullptr, c.apis.Contains(baWidComm));
    EXPECT_EQ(api.ToshibaLibrary() != nullptr, c.apis.Contains(baToshiba));
    EXPECT_EQ(api.MicrosoftLibrary() != nullptr, c.apis.Contains(baWinSock));
    // The entry table follows the same rule, so a stack dropped after binding keeps no function
    // pointers.
    EXPECT_EQ(api.BlueSoleil().Empty(), !c.apis.Contains(baBlueSoleil));
    EXPECT_EQ(api.Widcomm().Empty(), !c.apis.Contains(baWidComm));
    EXPECT_EQ(api.Toshiba().Empty(), !c.apis.Contains(baToshiba));
    EXPECT_EQ(api.Microsoft().Empty(), !c.apis.Contains(baWinSock));
}

// COM is in every expected transport set. Among the detection rows, atBluetooth appears exactly
// when at least one stack counts.
const TBFAPITransports kComOnly{atCOM};
const TBFAPITransports kBluetooth{atBluetooth, atCOM};

// The generated test names come from DetectCase::name, so each name must stay unique and made only
// of letters and digits. Across these rows ActiveSync is true exactly when "*" supplies a full
// RAPI library: it is true for NoWorldFile, which has no world file, and false for
// ActiveSyncLacksAName, whose RAPI copy lacks a name.
INSTANTIATE_TEST_SUITE_P(
    Worlds, DetectTest,
    ::testing::Values(
        // Nothing installed: only the COM port; ActiveSync follows RAPI alone.
        DetectCase{"NoWorldFile", "*", std::nullopt, {}, kComOnly, true,
                   {"btfunc:BT_InitializeLibrary()", "bftowdthunk:WD_InitDLL()", "bftowdthunk:WD_FreeDLL()"},
                   {"btfunc:BT_UninitializeLibrary()", "irprops:BluetoothFindRadioClose()"}},
        DetectCase{"NoLibraries", "ws2_32", Stacks("BlueSoleil=ready"), {}, kComOnly, false, {}, {}},
        DetectCase{"ActiveSyncLacksAName", "ws2_32 RAPI!", std::nullopt, {}, kComOnly, false, {}, {}},

        // Each stack ready on its own, with the calls that decide it.
        DetectCase{"BlueSoleilReady", "*", Stacks("BlueSoleil=ready"), {baBlueSoleil}, kBluetooth, true,
                   {"btfunc:BT_InitializeLibrary()", "btfunc:BT_IsBlueSoleilStarted(5)", "btfunc:BT_IsBluetoothReady(5)"},
                   {"btfunc:BT_StartBluetooth()", "btfunc:BT_UninitializeLibrary()"}},
        DetectCase{"WidcommReady", "*", Stacks("Widcomm=ready"), {baWidComm}, kBluetooth, true,
                   {"wbtapi:load", "bftowdthunk:load", "bftowdthunk:WD_InitDLL()", "bftowdthunk:WD_IsStackServerUp()",
                    "bftowdthunk:WD_IsDeviceReady()"},
                   {"bftowdthunk:WD_FreeDLL()"}},
        DetectCase{"ToshibaReady", "*", Stacks("Toshiba=ready"), {baToshiba}, kBluetooth, true,
                   {"TosBtAPI:BtExecBtMng()", "TosBtAPI:BtGetLocalInfo2()"}, {"TosBtAPI:BtCloseAPI()"}},
        DetectCase{"MicrosoftReady", "*", Stacks("Microsoft=ready") + kMicrosoftRadio, {baWinSock}, kBluetooth, true,
                   {"irprops:BluetoothFindFirstRadio(4)", "irprops:BluetoothFindRadioClose()"}, {"bthprops:"}},
        DetectCase{"AllFourReady", "*", kAllReady, {baBlueSoleil, baWinSock, baWidComm, baToshiba}, kBluetooth, true,
                   {"btfunc:BT_IsBluetoothReady(5)", "bftowdthunk:WD_IsDeviceReady()", "TosBtAPI:BtGetLocalInfo2()",
                    "irprops:BluetoothFindFirstRadio(4)"},
                   {}},

        // Installed but never ready: each stack's start is undone.
        DetectCase{"BlueSoleilInstalled", "*", Stacks("BlueSoleil=installed"), {}, kComOnly, true,
                   {"btfunc:BT_InitializeLibrary()", "btfunc:BT_IsBlueSoleilStarted(5)", "btfunc:BT_StartBluetooth()",
                    "btfunc:BT_IsBluetoothReady(5)", "btfunc:BT_UninitializeLibrary()"},
                   {}},
        // Initialisation failed: released without being uninitialised.
        DetectCase{"BlueSoleilInitialisationFails", "*", Stacks("BlueSoleil=absent"), {}, kComOnly, true,
                   {"btfunc:BT_InitializeLibrary()"},
                   {"btfunc:BT_IsBlueSoleilStarted(5)", "btfunc:BT_UninitializeLibrary()"}},
        DetectCase{"WidcommInstalled", "*", Stacks("Widcomm=installed"), {}, kComOnly, true,
                   {"bftowdthunk:WD_IsStackServerUp()", "bftowdthunk:WD_IsDeviceReady()", "bftowdthunk:WD_FreeDLL()"}, {}},
        DetectCase{"WidcommServerDown", "*", Stacks("Widcomm=absent"), {}, kComOnly, true,
                   {"bftowdthunk:WD_IsStackServerUp()", "bftowdthunk:WD_FreeDLL()"}, {"bftowdthunk:WD_IsDeviceReady()"}},
        DetectCase{"ToshibaInstalled", "*", Stacks("Toshiba=installed"), {}, kComOnly, true,
                   {"TosBtAPI:BtExecBtMng()", "TosBtAPI:BtGetLocalInfo2()", "TosBtAPI:BtCloseAPI()"}, {}},
        DetectCase{"ToshibaDoesNotOpen", "*", Stacks("Toshiba=absent"), {}, kComOnly, true, {},
                   {"TosBtAPI:BtExecBtMng()", "TosBtAPI:BtCloseAPI()"}},
        DetectCase{"MicrosoftReadyWithoutRadio", "*", Stacks("Microsoft=ready"), {}, kComOnly, true,
                   {"irprops:BluetoothFindFirstRadio(4)"}, {"irprops:BluetoothFindRadioClose()"}},
        // "broken" in the world with a full library acts as installed.
        DetectCase{"BrokenInWorldActsInstalled", "*", Stacks("BlueSoleil=broken"), {}, kComOnly, true,
                   {"btfunc:BT_UninitializeLibrary()"}, {}},

        // A library lacking one name is absent and never called, even with a ready world.
        DetectCase{"BlueSoleilLacksAName", "ws2_32 btfunc!", kAllReady, {}, kComOnly, false, {}, {"btfunc:"}},
        DetectCase{"BridgeLacksAName", "ws2_32 wbtapi bftowdthunk!", kAllReady, {}, kComOnly, false, {"wbtapi:load"},
                   {"bftowdthunk:WD_InitDLL()"}},
        DetectCase{"ToshibaLacksAName", "ws2_32 TosBtAPI!", kAllReady, {}, kComOnly, false, {}, {"TosBtAPI:"}},
        DetectCase{"MicrosoftLacksAName", "ws2_32 irprops!", kAllReady, {}, kComOnly, false, {}, {"irprops:"}},

        // Widcomm is only probed when its own library is installed.
        DetectCase{"BridgeWithoutWbtapi", "ws2_32 bftowdthunk", kAllReady, {}, kComOnly, false, {}, {"bftowdthunk:"}},
        // bthprops only when irprops does not load: a broken irprops still wins.
        DetectCase{"BthpropsWithoutIrprops", "ws2_32 bthprops", kAllReady, {baWinSock}, kBluetooth, false,
                   {"bthprops:BluetoothFindFirstRadio(4)"}, {}},
        DetectCase{"BrokenIrpropsHidesBthprops", "ws2_32 irprops! bthprops", kAllReady, {}, kComOnly, false, {},
                   {"bthprops:"}},

        // Winsock start-up and the IrDA probe.
        DetectCase{"Winsock22", "ws2_32", Stacks("IrDA=0"), {}, kComOnly, false,
                   {"ws2_32:WSAStartup(0x0202)", "ws2_32:socket(26,1,0)"}, {"ws2_32:WSAStartup(0x0101)"}},
        DetectCase{"Winsock11Fallback", "ws2_32", Stacks("Winsock=1.1"), {}, kComOnly, false,
                   {"ws2_32:WSAStartup(0x0202)", "ws2_32:WSAStartup(0x0101)", "ws2_32:socket(26,1,0)"}, {}},
        DetectCase{"IrDAAnswers", "ws2_32", Stacks("IrDA=1"), {}, TBFAPITransports{atIrDA, atCOM}, false,
                   {"ws2_32:socket(26,1,0)", "ws2_32:getsockopt(255,16,298)", "ws2_32:closesocket()"}, {}},
        DetectCase{"NoProbeWithoutWinsock", "ws2_32", Stacks("IrDA=1\nWinsock=absent"), {}, kComOnly, false,
                   {"ws2_32:WSAStartup(0x0202)", "ws2_32:WSAStartup(0x0101)"}, {"ws2_32:socket(26,1,0)"}},
        DetectCase{"StacksWithoutWinsockLibrary", "btfunc", Stacks("BlueSoleil=ready\nIrDA=1"), {baBlueSoleil},
                   kBluetooth, false, {"btfunc:BT_IsBluetoothReady(5)"}, {"ws2_32:"}}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

// Winsock22 reports whether the 0x0202 request succeeded, while WinsockStarted reports whether any
// request did. "1.1" starts through the fallback, and "absent" starts neither.
TEST(BFAPITest, Winsock22FlagTellsWhichRequestSucceeded) {
    struct Case {
        const char* level;
        bool winsock22;
        bool started;
    };
    // Each row holds a world level, the expected Winsock22 flag and the expected started flag.
    for (const Case c : {Case{"2.2", true, true}, Case{"1.1", false, true}, Case{"absent", false, false}}) {
        // A fresh world for each row keeps one level's library and calls out of the next.
        StackWorld world;
        world.Add("ws2_32");
        // std::string(...) is needed because adding the literal to a const char* would be pointer
        // arithmetic, not concatenation.
        world.Write(Stacks(std::string("Winsock=") + c.level));
        TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
        TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
        // Streaming c.level names the failing row in the message.
        EXPECT_EQ(api.Winsock22(), c.winsock22) << c.level;
        EXPECT_EQ(api.WinsockStarted(), c.started) << c.level;
    }
}

// Unload must undo every start: RAPI first, then Winsock, then the BlueSoleil, Widcomm and Toshiba
// libraries in that order.
TEST(BFAPITest, UnloadUndoesEveryStartInOrder) {
    StackWorld world;
    world.AddAll();
    // Appends IrDA=1 under a second [Stacks] header after the radio section of kAllReady.
    world.Write(kAllReady + "[Stacks]\nIrDA=1\n");
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    // Clearing the log here leaves only what Unload itself calls.
    world.ClearCalls();

    api.Unload();

    const auto calls = world.Calls();
    // irprops has no call in this list because its radio handle is closed during detection, as
    // MicrosoftReady shows.
    EXPECT_TRUE(InOrder(calls, {"RAPI:CeRapiUninit()", "ws2_32:WSACleanup()", "btfunc:BT_UninitializeLibrary()",
                                "bftowdthunk:WD_FreeDLL()", "TosBtAPI:BtCloseAPI()"}))
        << Joined(calls);
    EXPECT_TRUE(api.APIs().Empty());
    // After Unload the object looks like one that found nothing: no stacks, COM only, no
    // ActiveSync, no Winsock.
    EXPECT_EQ(api.Transports(), TBFAPITransports{atCOM});
    EXPECT_FALSE(api.ActiveSync());
    EXPECT_FALSE(api.WinsockStarted());
    // The Microsoft library pointer and its entry table are both gone.
    EXPECT_EQ(api.MicrosoftLibrary(), nullptr);
    EXPECT_TRUE(api.Microsoft().Empty());

    // A second Unload finds nothing left to undo.
    world.ClearCalls();
    // Nothing remains started, so the second Unload must log no calls at all.
    api.Unload();
    EXPECT_TRUE(world.Calls().empty()) << Joined(world.Calls());
}

// The braces end the TBFAPI lifetime, so its destructor must produce the same clean-up calls as
// Unload, after the detection calls.
TEST(BFAPITest, DestructionUnloads) {
    StackWorld world;
    world.AddAll();
    world.Write(Stacks("BlueSoleil=ready"));
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    { TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks())); }
    // WSACleanup comes before BT_UninitializeLibrary, the same order Unload uses.
    EXPECT_TRUE(InOrder(world.Calls(), {"btfunc:BT_IsBluetoothReady(5)", "ws2_32:WSACleanup()",
                                        "btfunc:BT_UninitializeLibrary()"}))
        << Joined(world.Calls());
}

// Refresh redoes detection by unloading and loading again, and the result must match the first
// detection.
TEST(BFAPITest, RefreshRedoesTheDetectionOfOneLoad) {
    StackWorld world;
    world.AddAll();
    world.Write(kAllReady);
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    const auto apis = api.APIs();
    const auto transports = api.Transports();

    // TBFAPIInfo is built on an api that has already detected its stacks.
    TBFAPIInfo info(api);
    world.ClearCalls();
    // The first Refresh runs after the construction log has been cleared, so construction calls
    // cannot leak into it.
    info.Refresh();
    const auto first = world.Calls();
    world.ClearCalls();
    info.Refresh();
    const auto second = world.Calls();

    EXPECT_EQ(info.BluetoothAPIs(), apis);
    EXPECT_EQ(info.Transports(), transports);
    EXPECT_TRUE(info.ActiveSync());
    // Two Refreshes in a row must log the same calls, so a Refresh leaves no state that changes
    // the next one.
    EXPECT_EQ(first, second);  // each Refresh unloads and loads the same way
    // Winsock start-ups stay balanced: one clean-up per start.
    EXPECT_EQ(std::count(second.begin(), second.end(), "ws2_32:WSACleanup()"), 1);
    EXPECT_EQ(std::count(second.begin(), second.end(), "ws2_32:WSAStartup(0x0202)"), 1);
}

// The world changes after construction, and only Refresh sees the change.
TEST(BFAPITest, RefreshFindsAStackStartedAfterStartUp) {
    StackWorld world;
    world.AddAll();
    world.Write(Stacks("Toshiba=installed"));
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    TBFAPIInfo info(api);
    // ASSERT stops the test here, because if Toshiba already counted, the steps below would prove
    // nothing.
    ASSERT_TRUE(info.BluetoothAPIs().Empty());

    world.Write(Stacks("Toshiba=ready"));
    info.Refresh();
    EXPECT_EQ(info.BluetoothAPIs(), TBFBluetoothAPIs{baToshiba});

    // Going from ready to absent must drop the bit again and bring the transports back to COM
    // only.
    world.Write(Stacks("Toshiba=absent"));
    info.Refresh();
    EXPECT_TRUE(info.BluetoothAPIs().Empty());
    EXPECT_EQ(info.Transports(), TBFAPITransports{atCOM});
}

// Calling Load on an already loaded object must first undo the earlier starts and only then start
// again.
TEST(BFAPITest, LoadOnALoadedObjectCleansUpFirst) {
    StackWorld world;
    world.AddAll();
    world.Write(Stacks("BlueSoleil=ready"));
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    world.ClearCalls();
    api.Load();
    // The first two entries are the clean-up of the first load, and the last two are the new load.
    EXPECT_TRUE(InOrder(world.Calls(), {"ws2_32:WSACleanup()", "btfunc:BT_UninitializeLibrary()",
                                        "ws2_32:WSAStartup(0x0202)", "btfunc:BT_InitializeLibrary()"}))
        << Joined(world.Calls());
    EXPECT_EQ(api.APIs(), TBFBluetoothAPIs{baBlueSoleil});
}

// The application name is a fixed prefix followed by eight upper-case hexadecimal digits,
// zero-padded, so 0xABC gives "00000ABC".
TEST(BFAPITest, ToshibaIsOpenedWithTheHiddenWindowAndThreadName) {
    EXPECT_EQ(TBFAPI::ToshibaApplicationName(0xABCu), "Tavrin00000ABC");
    EXPECT_EQ(TBFAPI::ToshibaApplicationName(0xDEADBEEFu), "TavrinDEADBEEF");

    StackWorld world;
    world.Add("TosBtAPI");
    world.Write(Stacks("Toshiba=ready"));
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    // The expected call is built from gettid() of this test thread, which is the thread that
    // constructs TBFAPI.
    const std::string expected =
        "TosBtAPI:BtOpenAPI(" + TBFAPI::ToshibaApplicationName(static_cast<std::uint32_t>(::gettid())) + ",window)";
    EXPECT_TRUE(InOrder(world.Calls(), {expected})) << Joined(world.Calls());
    // The window passed to BtOpenAPI must still exist after construction.
    EXPECT_TRUE(platform::IsWindow(api.Window()));
}

// With only ws2_32 and no world file, COM is the only transport. Asking for another throws
// EBFError with the text from TransportNotAvailableText.
TEST(BFAPITest, CheckTransportNamesTheMissingTransport) {
    StackWorld world;
    world.Add("ws2_32");
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    TBFAPI api(winsock, TBFLibrarySearch::Only(world.Stacks()));
    EXPECT_NO_THROW(api.CheckTransport(atCOM));
    try {
        api.CheckTransport(atBluetooth);
        // FAIL() sits inside the try block, so it is reached only when no exception is thrown.
        FAIL() << "no exception";
    } catch (const EBFError& e) {
        EXPECT_STREQ(e.what(), "Bluetooth transport not available.");
    }
    EXPECT_THROW(api.CheckTransport(atIrDA), EBFError);
}

// Ordinal N sets bit N. baWinSock is 1 and baToshiba is 3, so they give 0b1010, which is 0x0A.
// atBluetooth and atCOM give bits 0 and 2, which is 0x05.
TEST(BFAPITest, SetsKeepBitNForOrdinalN) {
    EXPECT_EQ((TBFBluetoothAPIs{baBlueSoleil, baWinSock, baWidComm, baToshiba}.Bits()), 0x0F);
    EXPECT_EQ((TBFBluetoothAPIs{baWinSock, baToshiba}.Bits()), 0x0A);
    EXPECT_EQ((TBFAPITransports{atBluetooth, atCOM}.Bits()), 0x05);
}

// These counts pin the table sizes. Adding or removing a name in any table must be matched here.
TEST(BFAPITest, TablesHoldTheFixedNameCounts) {
    EXPECT_EQ(kWinsockNames.size(), 23u);
    EXPECT_EQ(kActiveSyncNames.size(), 63u);
    EXPECT_EQ(kBlueSoleilNames.size(), 23u);
    EXPECT_EQ(kWidcommNames.size(), 21u);
    EXPECT_EQ(kToshibaNames.size(), 33u);
    EXPECT_EQ(kMicrosoftNames.size(), 17u);
}

TEST(BFAPITest, WinsockBindsEachNameOnItsOwn) {
    StackWorld world;
    world.Add("ws2_32");
    TBFWinsock winsock(TBFLibrarySearch::Only(world.Stacks()));
    ASSERT_TRUE(winsock.Loaded());
    // Casting the index to WinsockFn requires that the enum values run from 0 in the same order as
    // kWinsockNames.
    for (std::size_t i = 0; i < kWinsockNames.size(); ++i) {
        EXPECT_NE(winsock.Table().Entry(static_cast<WinsockFn>(i)), nullptr) << kWinsockNames[i];
    }
    // The start-up entry points sit in a table of their own, separate from Table().
    EXPECT_NE(winsock.Startup().Entry(WinsockStartupFn::WSAStartup), nullptr);

    // A world with no libraries at all: construction must not throw, and the result is unloaded
    // with an empty table.
    StackWorld empty;
    TBFWinsock none(TBFLibrarySearch::Only(empty.Stacks()));
    EXPECT_FALSE(none.Loaded());
    EXPECT_TRUE(none.Table().Empty());
}

}  // namespace
}  // namespace tavrin::bluetooth
