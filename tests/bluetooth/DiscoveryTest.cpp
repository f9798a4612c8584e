// Radios, devices and services through the four stand-in stacks: the order
// radios are listed in, what each stack's records turn into, buffers that
// the stack reports as larger than they are, the non-blocking discovery and
// a Toshiba completion that never comes.
#include "bluetooth/BFDiscovery.h"

#include "bluetooth/BFError.h"
#include "bluetooth/RadioInfo.h"
#include "bluetooth/ScanRound.h"
#include "platform/MessageLoop.h"
#include "platform/MessageWindow.h"
#include "tests/bluetooth/StackWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin::bluetooth {
namespace {

using testing::ScopedEnv;
using testing::StackWorld;

// Stack keys in [Stacks] section order. This is not the order in which radios are listed.
const char* kStackKeys[] = {"BlueSoleil", "Widcomm", "Toshiba", "Microsoft"};

// [Stacks] with the named stacks ready and the others absent.
std::string StacksReady(const std::vector<std::string>& ready) {
    // Every key gets a line, so a stack left out of ready is written as absent rather than
    // omitted.
    std::string text = "[Stacks]\n";
    for (const char* key : kStackKeys) {
        const bool on = std::find(ready.begin(), ready.end(), key) != ready.end();
        text += std::string(key) + (on ? "=ready\n" : "=absent\n");
    }
    return text;
}

// One radio per stack, deliberately in an order other than the listing's.
const std::string kRadios =
    "[Radio1]\nStack=Toshiba\nAddress=(00:0E:6D:00:00:04)\nName=Tosh\nClassOfDevice=0x000104\nManufacturer=3\n"
    "[Radio2]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Office PC\nClassOfDevice=0x3E010C\n"
    "Manufacturer=10\nSubVersion=4\n"
    "[Radio3]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:34)\nName=Second\n"
    "[Radio4]\nStack=Widcomm\nAddress=(00:0B:00:00:00:02)\nName=Wid\nManufacturer=15\nSubVersion=7\n"
    "[Radio5]\nStack=BlueSoleil\nAddress=(00:0C:00:00:00:01)\nName=Soleil\nClassOfDevice=0x020104\n";

// The phone is paired and has two services; the printer is unpaired and has none. Several tests
// rely on that difference.
const std::string kDevices =
    "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nClassOfDevice=0x5A020C\nPaired=1\n"
    "Service1=0x1101,Serial,3,\nService2=0x1105,OBEX Object Push,9,tcp:127.0.0.1:6500\n"
    "[Device2]\nAddress=(00:AA:BB:CC:DD:EE)\nName=Printer\nClassOfDevice=0x040680\nPaired=0\n";

// The stack-access object over a world; made on the test's thread, which
// then owns every window involved.
class Stacks {
public:
    // The world is written before either object is built, because the objects are made from
    // world_.Stacks() at that point.
    explicit Stacks(const std::string& worldText) {
        world_.AddAll();
        world_.Write(worldText);
        winsock_ = std::make_unique<TBFWinsock>(TBFLibrarySearch::Only(world_.Stacks()));
        api_ = std::make_unique<TBFAPI>(*winsock_, TBFLibrarySearch::Only(world_.Stacks()));
    }
    TBFAPI& Api() { return *api_; }
    const StackWorld& World() const { return world_; }

private:
    // Members are built in declaration order and destroyed in reverse, so api_ is built after
    // winsock_ and destroyed before it.
    StackWorld world_;
    std::unique_ptr<TBFWinsock> winsock_;
    std::unique_ptr<TBFAPI> api_;
};

// Catches only EBFError and returns its text, so the tests can compare messages; other exceptions
// still propagate.
std::string RaisedText(const std::function<void()>& action) {
    try {
        action();
    } catch (const EBFError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// ---- Radios ---------------------------------------------------------------

struct RadiosCase {
    const char* name;
    std::vector<std::string> ready;
    std::vector<std::pair<TBFBluetoothAPI, std::string>> radios;  // stack, name, in listing order
};

void PrintTo(const RadiosCase& c, std::ostream* os) { *os << c.name; }

class RadiosTest : public ::testing::TestWithParam<RadiosCase> {};

// Radios of one stack stay together and in their world order, so the two Microsoft radios come out
// as Office PC, then Second.
TEST_P(RadiosTest, ListsEachStacksRadiosInTheFixedStackOrder) {
    const RadiosCase& c = GetParam();
    Stacks stacks(StacksReady(c.ready) + kRadios);
    const TBFBluetoothRadios radios = EnumRadios(stacks.Api());
    ASSERT_EQ(radios.Count(), c.radios.size());
    for (std::size_t i = 0; i < radios.Count(); ++i) {
        EXPECT_EQ(radios[i].API, c.radios[i].first) << i;
        EXPECT_EQ(radios[i].Name, c.radios[i].second) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, RadiosTest,
    ::testing::Values(
        RadiosCase{"BlueSoleil", {"BlueSoleil"}, {{baBlueSoleil, "Soleil"}}},
        RadiosCase{"Widcomm", {"Widcomm"}, {{baWidComm, "Wid"}}},
        RadiosCase{"Toshiba", {"Toshiba"}, {{baToshiba, "Tosh"}}},
        RadiosCase{"MicrosoftTwo", {"Microsoft"}, {{baWinSock, "Office PC"}, {baWinSock, "Second"}}},
        RadiosCase{"AllFour",
                   {"BlueSoleil", "Widcomm", "Toshiba", "Microsoft"},
                   {{baBlueSoleil, "Soleil"}, {baWidComm, "Wid"}, {baWinSock, "Office PC"}, {baWinSock, "Second"},
                    {baToshiba, "Tosh"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// BTAddress is the address's six bytes read as one 48-bit number, for example 0x000A3A112233.
// Fields a stack or section lacks come out as 0.
TEST(Radios, CarryAddressClassAndVersionInEachStacksByteOrder) {
    Stacks stacks(StacksReady({"BlueSoleil", "Widcomm", "Toshiba", "Microsoft"}) + kRadios);
    const TBFBluetoothRadios radios = EnumRadios(stacks.Api());
    ASSERT_EQ(radios.Count(), 5u);
    struct Want {
        const char* address;
        std::uint64_t number;
        std::uint32_t classOfDevice;
        std::uint16_t manufacturer, subVersion;
    };
    const Want want[] = {{"(00:0C:00:00:00:01)", 0x000C00000001ull, 0x020104, 0, 0},
                         {"(00:0B:00:00:00:02)", 0x000B00000002ull, 0, 15, 7},  // Widcomm gives no class
                         {"(00:0A:3A:11:22:33)", 0x000A3A112233ull, 0x3E010C, 10, 4},
                         {"(00:0A:3A:11:22:34)", 0x000A3A112234ull, 0, 0, 0},
                         {"(00:0E:6D:00:00:04)", 0x000E6D000004ull, 0x000104, 3, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(radios[i].Address, want[i].address) << i;
        EXPECT_EQ(radios[i].BTAddress, want[i].number) << i;
        EXPECT_EQ(radios[i].ClassOfDevice, want[i].classOfDevice) << i;
        EXPECT_EQ(radios[i].Manufacturer, want[i].manufacturer) << i;
        EXPECT_EQ(radios[i].SubVersion, want[i].subVersion) << i;
    }
}

// With every stack absent, both listing radios and a blocking discovery raise the same text.
TEST(Radios, FailuresRaiseTheStacksTextAndGiveNoList) {
    {
        Stacks none("[Stacks]\nMicrosoft=absent\n");
        EXPECT_EQ(RaisedText([&] { EnumRadios(none.Api()); }), "Bluetooth transport not available.");
        EXPECT_EQ(RaisedText([&] { TBFBluetoothDiscovery(none.Api()).Discovery(nullptr, false, true, false); }),
                  "Bluetooth transport not available.");
    }
    {
        // A ready BlueSoleil without a radio fails its local query: the
        // Microsoft radio that exists is not listed either.
        Stacks failing(StacksReady({"BlueSoleil", "Microsoft"}) +
                       "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=PC\n");
        EXPECT_EQ(RaisedText([&] { EnumRadios(failing.Api()); }), "General failure.");
    }
    {
        Stacks widcomm(StacksReady({"Widcomm"}));
        EXPECT_EQ(RaisedText([&] { EnumRadios(widcomm.Api()); }), "Unable to retrieve local radio information.");
    }
}

// One block per radio, numbered from 1, with CRLF line ends and the class as eight hex digits
// (0x3E010C prints as 0x003E010C). The output parameter ends up holding the last radio's address.
TEST(Radios, RadioInfoTextHasOneBlockPerRadioAndTheLastAddressWins) {
    Stacks stacks(StacksReady({"Microsoft"}) + kRadios);
    std::string local;
    const std::string text = RadioInfoText(stacks.Api(), &local);
    EXPECT_EQ(text,
              "==== 设备 1 信息 ====\r\n蓝牙服务器名称:Office PC\r\n蓝牙服务器蓝牙地址: (00:0A:3A:11:22:33)\r\n"
              "ClassOfDevice : 0x003E010C\r\nClassOfDeviceName: " +
                  ClassOfDeviceName(0x3E010C) +
                  "\r\n蓝牙驱动: Microsoft\r\nServer Name:Office PC\r\n"
                  "==== 设备 2 信息 ====\r\n蓝牙服务器名称:Second\r\n蓝牙服务器蓝牙地址: (00:0A:3A:11:22:34)\r\n"
                  "ClassOfDevice : 0x00000000\r\nClassOfDeviceName: " +
                  ClassOfDeviceName(0) + "\r\n蓝牙驱动: Microsoft\r\nServer Name:Second\r\n");
    EXPECT_EQ(local, "(00:0A:3A:11:22:34)");

    // With no radio, the function returns kNoRadioText and raises nothing.
    Stacks none("[Stacks]\nMicrosoft=absent\n");
    EXPECT_EQ(RadioInfoText(none.Api(), &local), kNoRadioText);
}

TEST(Radios, RadioInfoTextNamesEachStack) {
    Stacks stacks(StacksReady({"BlueSoleil", "Widcomm", "Toshiba"}) + kRadios);
    const std::string text = RadioInfoText(stacks.Api());
    const auto at = [&](const char* s) { return text.find(s); };
    ASSERT_NE(at("蓝牙驱动: BlueSoleil\r\n"), std::string::npos);
    ASSERT_NE(at("蓝牙驱动: WidComm\r\n"), std::string::npos);
    ASSERT_NE(at("蓝牙驱动: Toshiba\r\n"), std::string::npos);
    // find returns the first match, and the stack names appear only in the driver lines, so these
    // checks compare the blocks' order: BlueSoleil, then WidComm, then Toshiba.
    EXPECT_LT(at("BlueSoleil"), at("WidComm"));
    EXPECT_LT(at("WidComm"), at("Toshiba"));
    EXPECT_NE(at("==== 设备 3 信息 ====\r\n"), std::string::npos);
}

// ---- Discovery per stack --------------------------------------------------

struct StackCase {
    const char* name;
    const char* key;
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class StackDiscoveryTest : public ::testing::TestWithParam<StackCase> {};

// Each instance runs the same world through one ready stack, so all four stacks must give the same
// two devices in world order.
TEST_P(StackDiscoveryTest, FreshInquiryFindsEveryDeviceInWorldOrder) {
    const StackCase& c = GetParam();
    Stacks stacks(StacksReady({c.key}) + kRadios + kDevices);
    TBFBluetoothDiscovery discovery(stacks.Api());
    // Set high so the test does not depend on the limit; it only stops a hung completion from
    // blocking the test forever.
    discovery.ToshibaWaitMs = 10000;  // deadlock guard only
    const auto devices = discovery.Discovery(nullptr, false, true, false);
    ASSERT_TRUE(devices.has_value());
    ASSERT_EQ(devices->Count(), 2u);
    const TBFBluetoothDevice& phone = (*devices)[0];
    EXPECT_EQ(phone.Address, "(00:11:22:33:44:55)");
    EXPECT_EQ(phone.BTAddress, 0x001122334455ull);
    EXPECT_EQ(phone.Name(), "Phone");
    EXPECT_EQ(phone.ClassOfDevice, 0x5A020Cu);
    // With only one stack ready, the device's radio is that stack's first listed radio.
    EXPECT_EQ(phone.Radio.Address, EnumRadios(stacks.Api())[0].Address);
    EXPECT_TRUE(phone.Services.Empty());
    const TBFBluetoothDevice& printer = (*devices)[1];
    EXPECT_EQ(printer.Address, "(00:AA:BB:CC:DD:EE)");
    EXPECT_EQ(printer.Name(), "Printer");  // Microsoft: blank in the lookup, named by the information record
    EXPECT_EQ(printer.ClassOfDevice, 0x040680u);
    EXPECT_FALSE(printer.Paired);
}

TEST_P(StackDiscoveryTest, FromCacheGivesTheKnownDevices) {
    const StackCase& c = GetParam();
    Stacks stacks(StacksReady({c.key}) + kRadios + kDevices);
    TBFBluetoothDiscovery discovery(stacks.Api());
    // The tests pass true as the second argument to read known devices instead of running an
    // inquiry.
    const auto devices = discovery.Discovery(nullptr, true, true, false);
    ASSERT_TRUE(devices.has_value());
    ASSERT_GE(devices->Count(), 1u);
    EXPECT_EQ((*devices)[0].Name(), "Phone");
    EXPECT_TRUE((*devices)[0].Remembered);
    // Only the Microsoft stack may also return the unpaired printer from its cache.
    if (std::string(c.key) != "Microsoft") {
        EXPECT_EQ(devices->Count(), 1u);  // only the paired phone
    }
}

TEST_P(StackDiscoveryTest, ServicesGiveTheObjectPushChannel) {
    const StackCase& c = GetParam();
    Stacks stacks(StacksReady({c.key}) + kRadios + kDevices);
    const auto radio = FirstRadio(stacks.Api());
    ASSERT_TRUE(radio.has_value());
    // Service1 gives the serial port UUID on channel 3, and Service2 gives object push on channel
    // 9 with its name. The radio passed in is the one FirstRadio found.
    const TBFBluetoothServices services = EnumServices(stacks.Api(), "(00:11:22:33:44:55)", false, &*radio);
    ASSERT_EQ(services.Count(), 2u);
    EXPECT_EQ(services[0].UUID16, SerialPortServiceClass_UUID16);
    EXPECT_EQ(services[0].Channel, 3);
    EXPECT_EQ(services[1].UUID16, OBEXObjectPushServiceClass_UUID16);
    EXPECT_EQ(services[1].UUID, OBEXObjectPushServiceClass_UUID);
    EXPECT_EQ(services[1].Channel, 9);
    EXPECT_EQ(services[1].Name, "OBEX Object Push");

    // Through a discovery that asks for them, on each device's radio copy;
    // the unknown device has none.
    TBFBluetoothDiscovery discovery(stacks.Api());
    // Passing true as the last argument fetches services for each device found; the printer has no
    // Service lines, so its list is empty.
    const auto devices = discovery.Discovery(nullptr, false, true, true);
    ASSERT_TRUE(devices.has_value());
    ASSERT_EQ(devices->Count(), 2u);
    EXPECT_EQ((*devices)[0].Services.Count(), 2u);
    EXPECT_TRUE((*devices)[1].Services.Empty());
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackDiscoveryTest,
                         ::testing::Values(StackCase{"BlueSoleil", "BlueSoleil"}, StackCase{"Widcomm", "Widcomm"},
                                           StackCase{"Microsoft", "Microsoft"}, StackCase{"Toshiba", "Toshiba"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, ServicesWithoutAnyRadioRaise) {
    Stacks stacks(StacksReady({"Microsoft"}) + kRadios);
    // Rewriting the world after the Stacks object is built removes the radios after the stack was
    // detected, so the calls find a ready stack with no radio.
    stacks.World().Write(StacksReady({"Microsoft"}));  // the radios go after detection
    EXPECT_EQ(RaisedText([&] { EnumServices(stacks.Api(), "(00:11:22:33:44:55)", false, nullptr); }),
              "Radio module required");
    EXPECT_EQ(RaisedText([&] { TBFBluetoothDiscovery(stacks.Api()).Discovery(nullptr, false, true, false); }),
              "Radio module required");
}

TEST(Discovery, MonitoringMessagesReachTheirEventsAndFreeTheDevice) {
    Stacks stacks(StacksReady({"Microsoft"}) + kRadios);
    TBFBluetoothDiscovery discovery(stacks.Api());
    std::vector<std::string> seen;
    // Builds a handler that records a fixed label, so the order of events can be compared as one
    // vector.
    const auto note = [&seen](const char* what) {
        return [&seen, what](TBFBluetoothDiscovery&) { seen.push_back(what); };
    };
    discovery.OnStartMonitoring = note("start monitoring");
    discovery.OnStopMonitoring = note("stop monitoring");
    discovery.OnStartSearch = note("start search");
    discovery.OnStopSearch = note("stop search");
    discovery.OnDeviceFound = [&](TBFBluetoothDiscovery&, const TBFBluetoothDevice& d) { seen.push_back("found " + d.Name()); };
    discovery.OnDeviceLost = [&](TBFBluetoothDiscovery&, const TBFBluetoothDevice& d) { seen.push_back("lost " + d.Name()); };
    // The device is passed as a raw pointer in the message's first parameter; once sent, the
    // component owns it.
    const auto device = [](const char* name) {
        auto* d = new TBFBluetoothDevice();
        d->SetName(name);
        return reinterpret_cast<std::uintptr_t>(d);
    };
    // The component owns a posted device and frees it (LeakSanitizer checks),
    // also for an event nobody handles and for an unknown event number.
    const std::vector<std::pair<std::uintptr_t, std::intptr_t>> posts = {
        {0, 1}, {0, 3}, {device("Phone"), 5}, {device("Old"), 6}, {0, 4}, {0, 2}, {0, 9}};
    // The second parameter selects the event: 1 start monitoring, 3 start search, 5 found, 6 lost,
    // 4 stop search, 2 stop monitoring. Number 9 matches nothing. Every send must return 1.
    for (const auto& [w, l] : posts) ASSERT_EQ(platform::SendMessage(discovery.Window(), kMonitoringMessage, w, l), 1);
    discovery.OnDeviceFound = nullptr;
    // With no found handler, the "Unheard" device is still freed and nothing is recorded.
    platform::SendMessage(discovery.Window(), kMonitoringMessage, device("Unheard"), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"start monitoring", "start search", "found Phone", "lost Old",
                                              "stop search", "stop monitoring"}));
}

// A stack that knows more devices than the caller's buffer holds reports the
// full count; the reader must stop at its buffer.
struct OverflowCase {
    const char* key;
    std::size_t worldDevices;
    std::size_t bufferHolds;
};

class OverflowTest : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(OverflowTest, ReadsNoMoreThanTheBufferHolds) {
    const OverflowCase& c = GetParam();
    std::string text = StacksReady({c.key}) + kRadios;
    // Device names count from D0, and the last two address bytes are i / 256 and i % 256, so i =
    // 59 gives 00:3B and the name D59.
    for (std::size_t i = 0; i < c.worldDevices; ++i) {
        char section[160];
        std::snprintf(section, sizeof section, "[Device%zu]\nAddress=(00:11:22:33:%02zX:%02zX)\nName=D%zu\n", i + 1,
                      i / 256, i % 256, i);
        text += section;
    }
    Stacks stacks(text);
    const auto devices = TBFBluetoothDiscovery(stacks.Api()).Discovery(nullptr, false, true, false);
    ASSERT_TRUE(devices.has_value());
    // A stack that reports the world's full count must still yield only what fits in the buffer,
    // and the last device kept is D(bufferHolds - 1).
    ASSERT_EQ(devices->Count(), c.bufferHolds);
    EXPECT_EQ((*devices)[c.bufferHolds - 1].Name(), "D" + std::to_string(c.bufferHolds - 1));
}

INSTANTIATE_TEST_SUITE_P(Stacks, OverflowTest,
                         ::testing::Values(OverflowCase{"Widcomm", 60, 50},       // 50 entries of 268 bytes
                                           OverflowCase{"BlueSoleil", 110, 100}),  // 8400 bytes of 84-byte records
                         [](const auto& info) { return std::string(info.param.key); });

// The name is exactly as long as the Widcomm field, with no terminator. The reader must stop at
// the field's end rather than scan onward.
TEST(Discovery, NamesThatFillTheirFieldEndAtTheField) {
    const std::string full(248, 'N');  // the Widcomm field is 248 bytes: no room for a terminator
    const std::string world = "[Device1]\nAddress=(00:11:22:33:44:55)\nName=" + full + "\n";
    {
        Stacks widcomm(StacksReady({"Widcomm"}) + kRadios + world);
        const auto devices = TBFBluetoothDiscovery(widcomm.Api()).Discovery(nullptr, false, true, false);
        ASSERT_TRUE(devices.has_value());
        ASSERT_EQ(devices->Count(), 1u);
        EXPECT_EQ((*devices)[0].Name(), full);
    }
    {
        Stacks soleil(StacksReady({"BlueSoleil"}) + kRadios + world);
        const auto devices = TBFBluetoothDiscovery(soleil.Api()).Discovery(nullptr, false, true, false);
        ASSERT_TRUE(devices.has_value());
        ASSERT_EQ(devices->Count(), 1u);
        EXPECT_EQ((*devices)[0].Name(), full.substr(0, 64));  // the 64-byte field of the inquiry record
    }
}

// Name() gives the placeholder for an empty stored name, while StoredName() keeps the empty text.
TEST(Discovery, EmptyStackNameReadsAsWithoutName) {
    Stacks stacks(StacksReady({"Widcomm"}) + kRadios + "[Device1]\nAddress=(00:11:22:33:44:55)\nName=\n");
    const auto devices = TBFBluetoothDiscovery(stacks.Api()).Discovery(nullptr, false, true, false);
    ASSERT_TRUE(devices.has_value());
    ASSERT_EQ(devices->Count(), 1u);
    EXPECT_EQ((*devices)[0].Name(), "<Without name>");
    EXPECT_EQ((*devices)[0].StoredName(), "");
}

// A missing list (no value) and an empty list are different results: a failure versus nothing
// found.
TEST(Discovery, NilVersusEmptyList) {
    // Widcomm failing gives no list; a Microsoft lookup with nothing in
    // range still gives a list, empty.
    Stacks microsoft(StacksReady({"Microsoft"}) + kRadios);
    const auto none = TBFBluetoothDiscovery(microsoft.Api()).Discovery(nullptr, false, true, false);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->Empty());

    Stacks widcomm(StacksReady({"Widcomm"}) + kRadios);
    const auto radio = FirstRadio(widcomm.Api());
    ASSERT_TRUE(radio.has_value());
    // The radio was taken while Widcomm was ready; with the stack now absent, discovery on that
    // explicit radio returns no list instead of raising.
    widcomm.World().Write(StacksReady({}) + kRadios);  // the stack goes away under the caller
    TBFBluetoothDiscovery discovery(widcomm.Api());
    EXPECT_FALSE(discovery.Discovery(&*radio, false, true, false).has_value());
}

// The environment variable keeps the Toshiba completion from ever arriving. The 200 ms limit must
// end the wait and give an empty list, not a missing one.
TEST(Discovery, ToshibaCompletionThatNeverComesEndsAtTheWaitLimit) {
    ScopedEnv silent("TAVRIN_STANDIN_TOSHIBA_SILENT", "1");
    Stacks stacks(StacksReady({"Toshiba"}) + kRadios + kDevices);
    TBFBluetoothDiscovery discovery(stacks.Api());
    discovery.ToshibaWaitMs = 200;
    const auto devices = discovery.Discovery(nullptr, false, true, false);
    ASSERT_TRUE(devices.has_value());
    EXPECT_TRUE(devices->Empty());
}

// ---- Non-blocking -------------------------------------------------------

TEST(NonBlocking, CompletesOnceThroughTheComponentsWindow) {
    Stacks stacks(StacksReady({"Microsoft"}) + kRadios + kDevices);
    TBFBluetoothDiscovery discovery(stacks.Api());
    int calls = 0;
    std::size_t found = 0;
    // found is set to 999 when no list arrives, so the later check for 2 also fails in that case.
    discovery.OnComplete = [&](TBFBluetoothDiscovery& sender, std::optional<TBFBluetoothDevices> devices) {
        EXPECT_EQ(&sender, &discovery);
        ++calls;
        found = devices ? devices->Count() : 999;
    };
    // Passing false as the third argument starts a non-blocking run. The call itself returns no
    // list; the result arrives later through OnComplete.
    EXPECT_FALSE(discovery.Discovery(nullptr, false, false, true).has_value());
    EXPECT_TRUE(discovery.Busy());
    EXPECT_EQ(RaisedText([&] { discovery.Discovery(nullptr, false, false, false); }),
              "Non blocking discovery already started.");
    // A blocking discovery may run meanwhile.
    EXPECT_TRUE(discovery.Discovery(nullptr, false, true, false).has_value());

    // Pumps messages until the completion handler runs, giving up after 30 s. The extra 100 ms
    // pump gives a duplicate completion a chance to arrive so that calls would show it.
    ASSERT_TRUE(platform::MessageLoop::RunUntil([&] { return calls > 0; }, 30000));
    platform::MessageLoop::RunUntil([] { return false; }, 100);  // a second 4032 would arrive here
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(found, 2u);
    EXPECT_FALSE(discovery.Busy());

    // After completion a new one may start; without a handler its list is
    // freed (the sanitizer build reports a leak otherwise).
    discovery.OnComplete = nullptr;
    // Busy() goes false only after the completion is handled, so waiting on it makes sure the
    // unhandled list is freed before the test ends.
    discovery.Discovery(nullptr, true, false, false);
    ASSERT_TRUE(platform::MessageLoop::RunUntil([&] { return !discovery.Busy(); }, 30000));
}

TEST(NonBlocking, ComponentDestroyedBeforeTheWorkerEndsLosesNothing) {
    Stacks stacks(StacksReady({"Microsoft"}) + kRadios + kDevices);
    {
        TBFBluetoothDiscovery discovery(stacks.Api());
        // The component is destroyed at the end of the scope while the worker may still be
        // running. The test passes if nothing crashes and the sanitizer reports no leak.
        discovery.Discovery(nullptr, false, false, true);
    }  // the worker finds the window gone; its list is freed, nothing is leaked
    SUCCEED();
}

// ---- Scan round --------------------------------------------------------

TEST(ScanRound, UsesTheFirstRadioAndKeepsDiscoveryOrder) {
    // BlueSoleil is absent, so the first radio in stack order is Widcomm's even though Microsoft's
    // radios are also ready.
    Stacks stacks(StacksReady({"Widcomm", "Microsoft"}) + kRadios + kDevices);
    const TBFScanRound round = RunScanRound(stacks.Api());
    EXPECT_TRUE(round.radioPresent);
    EXPECT_EQ(round.radio.API, baWidComm);
    ASSERT_EQ(round.devices.Count(), 2u);
    EXPECT_EQ(round.devices[0].Address, "(00:11:22:33:44:55)");
    EXPECT_EQ(round.devices[1].Address, "(00:AA:BB:CC:DD:EE)");
    EXPECT_TRUE(round.devices[0].Services.Empty());

    // With every stack absent, the round reports no radio instead of raising.
    Stacks none("[Stacks]\nMicrosoft=absent\n");
    EXPECT_FALSE(RunScanRound(none.Api()).radioPresent);
}

}  // namespace
}  // namespace tavrin::bluetooth
