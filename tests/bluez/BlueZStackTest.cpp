// BlueZ as a stack: detection, the radios text, device searches (with and
// without an inquiry), services from UUIDs, an adapter lost during a search,
// and the scan through the real tavrin-cli and the scan worker, all against
// the bluetoothd mock on a private system bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/DeviceLine.h"
#include "app/phone/BTRun.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFError.h"
#include "bluetooth/RadioInfo.h"
#include "platform/KeyStore.h"
#include "platform/Locks.h"
#include "platform/MessageLoop.h"
#include "tests/bluez/BlueZMock.h"
#include "tests/e2e/Process.h"
#include "tests/model/ViewRecorder.h"
#include "tests/phone/PanelRecorder.h"

namespace tavrin::bluetooth {
namespace {

using bluezmock::BlueZApi;
using bluezmock::kDesk;
using bluezmock::MockBlueZ;
using bluezmock::World;

// Long enough for the mock to reveal its devices and send a late class
// (tens of milliseconds) on a loaded machine; short enough for a test.
constexpr const char* kInquiryMs = "2500";

// Phone: known, with Object Push. Laptop and the nameless one: found by an
// inquiry, the nameless one's class arriving only after it. Paired: known.
const std::string kDevices =
    R"({"address": "00:11:22:33:44:55", "name": "Phone", "class": 5898764,
        "uuids": ["00001105-0000-1000-8000-00805f9b34fb", "0000110a-0000-1000-8000-00805f9b34fb"]},
       {"address": "00:11:22:33:44:66", "name": "Laptop", "class": 1048844, "discoverable": true},
       {"address": "00:11:22:33:44:77", "discoverable": true, "class_later": 5898764},
       {"address": "00:11:22:33:44:88", "name": "Paired", "class": 5898764, "paired": true})";

// Set before the workers start and put back after they ended.
class InquiryLength {
public:
    // The third argument overwrites any existing value. The destructor removes the variable rather
    // than restoring an earlier value.
    explicit InquiryLength(const char* ms = kInquiryMs) { ::setenv("TAVRIN_BLUEZ_INQUIRY_MS", ms, 1); }
    ~InquiryLength() { ::unsetenv("TAVRIN_BLUEZ_INQUIRY_MS"); }
};

// Handles this thread's messages until `done`, looking every few
// milliseconds (what it waits for wakes nobody here).
bool Poll(const std::function<bool()>& done) {
    // A 30-second cap: the function returns false instead of hanging, so callers can ASSERT on the
    // result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(30000);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Runs this thread's messages for up to 20 ms per turn. Work posted to this thread still
        // gets done while the condition is polled.
        platform::MessageLoop::Wait(20);
    }
    return true;
}

bool InquiryStarted(const MockBlueZ& mock) {
    // A fresh D-Bus call to the mock on every check. The result is true once the adapter has
    // received the start, logged as "start hci0".
    const auto log = mock.Log("DiscoveryLog");
    return std::find(log.begin(), log.end(), "start hci0") != log.end();
}

// A non-blocking search with a long inquiry, started and seen running.
struct BackgroundSearch {
    explicit BackgroundSearch(const TBFAPI& api) : discovery(api) {
        // Sixty seconds keeps the inquiry running well past anything the test does to it, so the
        // test, not the timer, ends it.
        discovery.BlueZInquiryMs = 60000;
        // The callback records completion. An empty result means the search failed, and a list
        // means it ended with devices.
        discovery.OnComplete = [this](TBFBluetoothDiscovery&, std::optional<TBFBluetoothDevices> devices) {
            completed = true;
            result = std::move(devices);
        };
    }
    bool Start(const MockBlueZ& mock, const TBFBluetoothRadio* radio) {
        // With the third flag false, an empty return means the search went to the background. A
        // returned list means it finished at once, which counts as a failed start. Start then
        // waits until the mock logs the start.
        return !discovery.Discovery(radio, false, false, false) && Poll([&] { return InquiryStarted(mock); });
    }
    // Handles messages until the completion callback has run, for at most kLimitMs (10 s).
    bool Finish() { return platform::MessageLoop::RunUntil([this] { return completed; }, bluezmock::kLimitMs); }

    TBFBluetoothDiscovery discovery;
    bool completed = false;
    std::optional<TBFBluetoothDevices> result;
};

// The extra environment variables are passed to the child tavrin-cli process.
e2e::RunOptions CliOptions(std::vector<std::string> env) {
    e2e::RunOptions options;
    options.extraEnv = std::move(env);
    return options;
}


// The CLI's expected output in order: the inquiry's finds (Laptop, then the nameless device
// printed as "<Without name>") come before the known Phone and Paired. The leading digit is the
// kind digit printed for each device.
const std::vector<std::string> kInquiryLines = {
    "2(00:11:22:33:44:66)Laptop", "0(00:11:22:33:44:77)<Without name>", "0(00:11:22:33:44:55)Phone",
    "0(00:11:22:33:44:88)Paired"};
// Without an inquiry only the devices bluetoothd already knows appear.
const std::vector<std::string> kCacheLines = {"0(00:11:22:33:44:55)Phone", "0(00:11:22:33:44:88)Paired"};

TEST(BlueZDetection, ReadyOnlyWithTheDaemonAndAPoweredAdapter) {
    const std::string off =
        R"({"name": "hci1", "address": "00:1A:7D:DA:71:14", "alias": "Off", "class": 0, "powered": false})";
    struct Case {
        const char* name;
        std::string world;  // empty: the bus runs, nobody owns org.bluez
        bool ready;
        std::vector<std::string> radios;
    };
    // "no daemon" passes an empty world, so MockBlueZ starts nothing. In "one of two on" only the
    // powered Desk is listed; the switched-off hci1 is not.
    const std::vector<Case> cases = {
        {"no daemon", "", false, {}},
        {"no adapter", World(""), false, {}},
        {"adapter off", World(off), false, {}},
        {"one of two on", World(off + "," + kDesk), true, {"(00:1A:7D:DA:71:13) Desk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockBlueZ mock(c.world);
        BlueZApi stack;
        // Both the API and the Bluetooth transport are expected to follow the same readiness, for
        // every case.
        EXPECT_EQ(stack.api.APIs().Contains(baBlueZ), c.ready);
        EXPECT_EQ(stack.api.Transports().Contains(atBluetooth), c.ready);
        if (!c.ready) continue;
        std::vector<std::string> radios;
        for (const auto& radio : EnumRadios(stack.api)) {
            EXPECT_EQ(radio.API, baBlueZ);
            radios.push_back(radio.Address + " " + radio.Name);
        }
        EXPECT_EQ(radios, c.radios);
    }
}

TEST(BlueZDetection, WithoutASystemBusThereIsNoStackAndTheCliSaysSoAtOnce) {
    // The buses' destructor put the variables back; this test sets its own.
    const std::string nowhere = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tavrin/system_bus";
    testsupport::ScratchFolder empty;
    const auto start = std::chrono::steady_clock::now();
    const e2e::RunResult radios =
        e2e::Run({TAVRIN_CLI, "radios"}, CliOptions({nowhere, "TAVRIN_STACKS=" + empty.path()}));
    // The time is printed for the log, not asserted.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(radios.exitCode, 1);
    // Without a stack the CLI exits with 1 and writes only kNoRadioText to stderr.
    EXPECT_EQ(radios.err, std::string(kNoRadioText) + "\n");
    EXPECT_EQ(radios.out, "");
    std::printf("tavrin-cli radios without a system bus: %lld ms\n", static_cast<long long>(took.count()));
}

TEST(BlueZRadios, TheRadioTextNamesBlueZAndTheCliPrintsIt) {
    MockBlueZ mock(World(kDesk));
    BlueZApi stack;
    std::string local;
    const std::string text = RadioInfoText(stack.api, &local);
    // The adapter's class 7078144 appears in hex as 0x006C0100 (0x6C × 65536 + 0x100 = 7078144).
    // Lines end with CRLF.
    EXPECT_EQ(text,
              "==== 设备 1 信息 ====\r\n蓝牙服务器名称:Desk\r\n蓝牙服务器蓝牙地址: (00:1A:7D:DA:71:13)\r\n"
              "ClassOfDevice : 0x006C0100\r\nClassOfDeviceName: " + ClassOfDeviceName(0x6C0100) +
                  "\r\n蓝牙驱动: BlueZ\r\nServer Name:Desk\r\n");
    // The local address is returned in the parenthesized form used throughout.
    EXPECT_EQ(local, "(00:1A:7D:DA:71:13)");

    testsupport::ScratchFolder empty;
    const e2e::RunResult cli = e2e::Run({TAVRIN_CLI, "radios"}, CliOptions({"TAVRIN_STACKS=" + empty.path()}));
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    // The CLI prints exactly the text the library built.
    EXPECT_EQ(cli.out, text);
}

TEST(BlueZSearch, TheCliScanListsTheInquiryFirstWithKindDigitsAndStopsTheInquiry) {
    MockBlueZ mock(World(kDesk, kDevices));
    testsupport::ScratchFolder empty;
    const e2e::RunOptions options =
        CliOptions({"TAVRIN_STACKS=" + empty.path(), std::string("TAVRIN_BLUEZ_INQUIRY_MS=") + kInquiryMs});

    // --cache lists only known devices and must not start any discovery, so the mock's
    // DiscoveryLog stays empty.
    const e2e::RunResult cached = e2e::Run({TAVRIN_CLI, "scan", "--cache"}, options);
    EXPECT_EQ(cached.exitCode, 0) << cached.err;
    EXPECT_EQ(cached.out, kCacheLines[0] + "\n" + kCacheLines[1] + "\n") << "known devices only, no inquiry";
    EXPECT_EQ(mock.Log("DiscoveryLog"), std::vector<std::string>{});

    const e2e::RunResult scan = e2e::Run({TAVRIN_CLI, "scan"}, options);
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    std::string expected;
    for (const auto& line : kInquiryLines) expected += line + "\n";
    EXPECT_EQ(scan.out, expected);
    // A full scan sets the BR/EDR transport filter before starting and stops the adapter's
    // discovery before exiting.
    EXPECT_EQ(mock.Log("DiscoveryLog"),
              (std::vector<std::string>{"filter Transport=bredr", "start hci0", "stop hci0"}));
}

TEST(BlueZSearch, ServicesComeFromTheUUIDsWithoutAChannel) {
    MockBlueZ mock(World(kDesk, kDevices));
    BlueZApi stack;
    TBFBluetoothDiscovery discovery(stack.api);
    // The search runs without an inquiry, so only the two known devices (Phone, Paired) come back.
    const auto devices = discovery.Discovery(nullptr, true, true, true);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->Count(), 2u);
    const TBFBluetoothDevice& phone = (*devices)[0];
    EXPECT_FALSE(phone.Paired);
    EXPECT_TRUE((*devices)[1].Paired);
    EXPECT_EQ(phone.Radio.API, baBlueZ);
    ASSERT_EQ(phone.Services.Count(), 2u);
    EXPECT_EQ(phone.Services[0].UUID, OBEXObjectPushServiceClass_UUID);
    EXPECT_EQ(phone.Services[0].UUID16, OBEXObjectPushServiceClass_UUID16);
    EXPECT_EQ(phone.Services[0].Name, UUIDToName(OBEXObjectPushServiceClass_UUID));
    // Services taken from UUIDs carry no channel, so Channel stays 0.
    EXPECT_EQ(phone.Services[0].Channel, 0);
    // The second UUID "0000110a-..." gives the short form 0x110A.
    EXPECT_EQ(phone.Services[1].UUID16, 0x110A);

    const TBFBluetoothServices again = EnumServices(stack.api, phone.Address, false, nullptr);
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again[0].UUID16, OBEXObjectPushServiceClass_UUID16);
    // An address bluetoothd does not know gives an empty list rather than an error.
    EXPECT_TRUE(EnumServices(stack.api, "(00:11:22:33:44:99)", false, nullptr).Empty()) << "unknown device";
}

TEST(BlueZSearch, AnAdapterSwitchedOffOrRemovedDuringTheInquiryEndsItWithoutAList) {
    struct Case {
        const char* what;
        std::function<void(const MockBlueZ&)> lose;
    };
    const std::vector<Case> cases = {
        {"switched off", [](const MockBlueZ& mock) { mock.SetPowered("hci0", false); }},
        {"removed", [](const MockBlueZ& mock) {
             mock.Control("RemoveAdapter", [](sd_bus_message* m) {
                 platform::CheckBus(sd_bus_message_append(m, "s", "hci0"), "append");
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MockBlueZ mock(World(kDesk, kDevices));
        BlueZApi stack;
        BackgroundSearch search(stack.api);
        const TBFBluetoothRadio radio = *FirstRadio(stack.api);
        ASSERT_TRUE(search.Start(mock, &radio));
        // The adapter is lost only after the mock has logged the start, so the loss hits a running
        // inquiry.
        c.lose(mock);
        ASSERT_TRUE(search.Finish());
        // An empty result is how the worker reports failure; the completion callback still ran.
        EXPECT_FALSE(search.result) << "the worker failed";

        // Gone now: a blocking search says why, and a refresh finds no stack.
        try {
            // With the third flag true the search blocks. The radio is gone, so it must throw
            // before searching.
            search.discovery.Discovery(&radio, false, true, false);
            ADD_FAILURE() << "searched without the adapter";
        } catch (const EBFError& e) {
            EXPECT_STREQ(e.what(), "Radio module required");
        }
        // Refresh detects the stacks again. With no powered adapter left, BlueZ is no longer
        // listed.
        TBFAPIInfo(stack.api).Refresh();
        EXPECT_FALSE(stack.api.APIs().Contains(baBlueZ));
    }
}

TEST(BlueZSearch, StopDiscoveryEndsARunningInquiryEarly) {
    MockBlueZ mock(World(kDesk, kDevices));
    BlueZApi stack;
    BackgroundSearch search(stack.api);
    ASSERT_TRUE(search.Start(mock, nullptr));
    // StopSearches must wait until the adapter has been told, for at most kLimitMs. The log is
    // therefore read right after it returns, without polling.
    StopSearches(stack.api, bluezmock::kLimitMs);
    // Returned only once the adapter was told.
    EXPECT_EQ(mock.Log("DiscoveryLog").back(), "stop hci0");
    ASSERT_TRUE(search.Finish());
    // Finish must still succeed, and an inquiry cut short still yields a list.
    ASSERT_TRUE(search.result) << "an inquiry cut short still lists what it found";
}

// ---- the scan worker ----------------------------------------------------------

// What the scan worker reaches, with the mock's standard world: lists with
// a view recorder, settings, locks, the page recorder and the key store.
struct ScanWorld {
    // The members are built in declaration order, so the mock owns org.bluez before the stack
    // looks for it. The device comes last because it refers to the stack, lists, settings, locks
    // and panel. It is destroyed first.
    MockBlueZ mock{World(kDesk, kDevices)};
    BlueZApi stack;
    testsupport::ScratchFolder scratch;
    platform::AppLocks locks;
    model::test::ViewRecorder views;
    model::TFileLists lists{locks.view, &views};
    model::TSettings settings;
    phone::test::PanelRecorder panel;
    platform::KeyStore keys{scratch / "keys.ini"};
    phone::TBTDevice device{stack.api, lists, settings, locks.worker, panel};
};

TEST(BlueZScanWorker, ARoundFillsTheDeviceListFromTheInquiry) {
    // Declared before the ScanWorld, so the variable is set before the worker starts. It is
    // removed only after the worker has been destroyed.
    InquiryLength inquiry;
    ScanWorld w;
    auto [mock, lists, panel, device] = std::tie(w.mock, w.lists, w.panel, w.device);
    {
        phone::TBTRun run(device, w.keys, "4826");
        // The test waits until the round is done and the run has suspended itself before checking
        // the lists and the panel.
        ASSERT_TRUE(Poll([&] { return run.Suspended(); }));
        EXPECT_EQ(lists.DeviceLines(), kInquiryLines);
        // The panel sequence: buttons off and the picture on while scanning, then a connected
        // status, the picture off and the buttons on again.
        EXPECT_EQ(panel.Calls(), (std::vector<std::string>{"buttons off", "picture on", "status 扫描中",
                                                           "status 已连接", "picture off", "buttons on"}));
        EXPECT_EQ(device.ScanRadio().Address, "(00:1A:7D:DA:71:13)");
    }
    // This is read after the run's scope ends, when the inquiry has been stopped with the filter
    // set first.
    EXPECT_EQ(mock.Log("DiscoveryLog"),
              (std::vector<std::string>{"filter Transport=bredr", "start hci0", "stop hci0"}));
}

TEST(BlueZScanWorker, AStopEndsTheInquiryInProgress) {
    // Longer than the guard below: only a stop that ends the inquiry lets
    // the worker finish in time.
    InquiryLength inquiry("60000");
    ScanWorld w;
    phone::TBTRun run(w.device, w.keys, "4826");
    ASSERT_TRUE(Poll([&] { return InquiryStarted(w.mock); }));
    run.RequestStop();
    EXPECT_TRUE(Poll([&] { return run.Finished(); }));
    // The last discovery entry must be the stop sent to hci0.
    EXPECT_EQ(w.mock.Log("DiscoveryLog").back(), "stop hci0");
}

}  // namespace
}  // namespace tavrin::bluetooth
