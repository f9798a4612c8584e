// The scan worker and the send run against the stand-in stacks and the
// virtual phone: what the Bluetooth page is told, what the lists hold after,
// the counters, and what reaches the phone's inbox.
#include "app/phone/BTRun.h"
#include "app/phone/BTSend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "tests/obex/VphoneHarness.h"
#include "tests/phone/SendRunLists.h"
#include "tests/phone/WorkerRig.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::phone {
namespace {

namespace fs = std::filesystem;
using model::ListKind;
using vphonetest::Vphone;

constexpr const char* kPhone = "(00:11:22:33:44:55)";
constexpr int kGuardMs = 20000;

std::string World(std::uint16_t port, const std::string& stacks = "Microsoft=ready\n") {
    return "[Stacks]\n" + stacks +
           "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Desk\n"
           "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nClassOfDevice=0x5A020C\n"
           "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" + std::to_string(port) + "\n"
           "[Device2]\nAddress=(00:11:22:33:44:66)\nName=Mouse\nClassOfDevice=0x002580\n"
           "[Device3]\nAddress=(00:11:22:33:44:77)\nName=Laptop\nClassOfDevice=0x10010C\n";
}

// Everything a worker reaches (test::WorkerRig), and the entries a case adds.
class Workers : public test::WorkerRig {
public:
    std::string AddEntry(const std::string& title, int state, std::size_t bytes = 1000, bool missing = false) {
        return test::AddFileEntry(lists, scratch.path(), title, state, bytes, missing);
    }
    std::vector<std::string> States(ListKind list) const { return test::EntryStates(lists, list); }
    static bool Await(const std::function<bool()>& done) { return test::AwaitHandlingMessages(done, kGuardMs); }
};

// ---- Scan worker ------------------------------------------------------------

TEST(ScanWorker, FirstRoundFillsTheDeviceListInDiscoveryOrderWithKindDigits) {
    Workers w;
    w.world.Write(World(9));
    w.settings.DevlockAddress = "(00:11:22:33:44:66)";
    TBTRun run(w.device, w.keys, "4826");
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended(); }));

    EXPECT_EQ(w.lists.DeviceLines(), (std::vector<std::string>{"0(00:11:22:33:44:55)Phone",
                                                              "3(00:11:22:33:44:66)Mouse",
                                                              "2(00:11:22:33:44:77)Laptop"}));
    EXPECT_EQ(w.panel.Calls(), (std::vector<std::string>{"buttons off", "picture on", "status 扫描中",
                                                         "status 已连接", "picture off", "buttons on"}));
    ASSERT_EQ(w.views.devices.size(), 3u);
    EXPECT_EQ(w.views.devices[1].iconIndex, 3) << "the locked phone's picture";
    EXPECT_EQ(w.views.devices[2].iconIndex, 2);
    EXPECT_TRUE(w.device.RadioPresent());
    EXPECT_EQ(w.device.ScanRadio().Address, "(00:0A:3A:11:22:33)");
    EXPECT_EQ(w.device.Gate().Current(), TransferKind::None);
}

TEST(ScanWorker, NoRadioShowsNotConnectedGivesTheButtonsBackAndAsksForTheDataLinePage) {
    Workers w;
    w.world.Write("[Stacks]\nMicrosoft=absent\n");
    TBTRun run(w.device, w.keys, "4826");
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended(); }));
    EXPECT_EQ(w.panel.Calls(),
              (std::vector<std::string>{"status 未连接", "no radio", "picture off", "buttons on"}));
    EXPECT_FALSE(w.device.RadioPresent());

    // A radio plugged in later is found by the next round.
    w.world.Write(World(9));
    w.panel.Clear();
    ASSERT_TRUE(run.TryResume());
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended() && w.panel.Has("buttons on"); }));
    EXPECT_TRUE(w.panel.Has("status 已连接"));
    EXPECT_EQ(w.lists.DeviceLines().size(), 3u);
}

TEST(ScanWorker, AStackErrorDuringDiscoveryEndsTheRoundNotTheWorker) {
    Workers w;
    const std::string blueSoleil =
        "[Radio1]\nStack=BlueSoleil\nAddress=(00:0A:3A:00:00:01)\n"
        "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nClassOfDevice=0x5A020C\n";
    w.world.Write("[Stacks]\nBlueSoleil=ready\nInquiryFails=1\n" + blueSoleil);
    TBTRun run(w.device, w.keys, "4826");
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended(); }));
    EXPECT_EQ(w.panel.Calls(), (std::vector<std::string>{"buttons off", "picture on", "status 扫描中",
                                                         "status 未连接", "no radio", "picture off",
                                                         "buttons on"}));
    EXPECT_FALSE(w.device.RadioPresent());
    EXPECT_EQ(w.device.Gate().Current(), TransferKind::None);

    w.world.Write("[Stacks]\nBlueSoleil=ready\n" + blueSoleil);
    w.panel.Clear();
    ASSERT_TRUE(run.TryResume());
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended() && w.panel.Has("buttons on"); }));
    EXPECT_TRUE(w.panel.Has("status 已连接"));
    EXPECT_EQ(w.lists.DeviceLines(), (std::vector<std::string>{"0(00:11:22:33:44:55)Phone"}));
}

TEST(ScanWorker, ARoundWaitsWhileAnotherTransferHoldsTheGate) {
    Workers w;
    w.world.Write(World(9));
    TBTRun run(w.device, w.keys, "4826");
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended(); }));
    ASSERT_TRUE(w.device.Gate().TryBegin(TransferKind::BluetoothSend));
    w.panel.Clear();
    EXPECT_FALSE(run.TryResume()) << "no round while a send run is going on";
    EXPECT_TRUE(run.Suspended());
    EXPECT_TRUE(w.panel.Calls().empty()) << "nothing re-enables the buttons meanwhile";
    w.device.Gate().End(TransferKind::BluetoothSend);
    EXPECT_TRUE(run.TryResume());
    EXPECT_FALSE(run.TryResume()) << "a running round is not resumed again";
    ASSERT_TRUE(Workers::Await([&] { return run.Suspended() && w.panel.Has("buttons on"); }));
}

// ---- Send run -----------------------------------------------------------------

struct SendCase {
    const char* name;
    std::vector<std::string> phoneArgs;  // vphone switches; "none": no phone at the address
    std::vector<std::string> current;    // titles left in the current list, with states
    std::vector<std::string> history;
    std::vector<std::string> inbox;      // files that arrived
    std::string firstHint;
    std::string lastHint;
    std::uint32_t success, failure, timeout;
};

// The case's name in test listings (instead of its bytes).
void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class SendRun : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendRun, EntriesEndInTheirListsWithTheHintsAndCounters) {
    const SendCase& c = GetParam();
    Workers w;
    testsupport::ScratchFolder inbox;
    const bool noPhone = !c.phoneArgs.empty() && c.phoneArgs[0] == "none";
    std::vector<std::string> args{"--tcp", "127.0.0.1:0", "--inbox", inbox.path()};
    if (!noPhone) args.insert(args.end(), c.phoneArgs.begin(), c.phoneArgs.end());
    Vphone phone(args);
    const std::uint16_t port = phone.Port();
    w.world.Write(World(port));
    {
        TBTRun run(w.device, w.keys, "4826");
        ASSERT_TRUE(Workers::Await([&] { return run.Suspended(); }));
    }
    w.AddEntry("Downloading", 0);
    w.AddEntry("Ready", 1, 5000);
    w.AddEntry("Gone", 1, 0, true);
    w.AddEntry("Failed", 3, 70000);
    w.AddEntry("Broken", 4);
    w.lists.RebuildCurrentView();
    w.panel.Clear();

    ASSERT_TRUE(w.device.Gate().TryBegin(TransferKind::BluetoothSend));
    // With no phone the address names a device the world does not have.
    TBTSend send(w.device, noPhone ? "(00:11:22:33:44:99)" : kPhone, TSendOptions{1500, 3000});
    ASSERT_TRUE(Workers::Await([&] { return send.Finished(); }));

    EXPECT_EQ(w.States(ListKind::Current), c.current);
    EXPECT_EQ(w.States(ListKind::History), c.history);
    std::vector<std::string> arrived;
    for (const auto& f : fs::directory_iterator(inbox.path())) arrived.push_back(f.path().filename().string());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, c.inbox);

    const auto hints = w.panel.Only("hint ");
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.front(), "hint 蓝牙发送 设备连接中");
    EXPECT_EQ(hints[1], "hint " + c.firstHint);
    EXPECT_EQ(hints.back(), "hint " + c.lastHint);
    EXPECT_EQ(w.device.Counters().success, c.success);
    EXPECT_EQ(w.device.Counters().failure, c.failure);
    EXPECT_EQ(w.device.Counters().timeout, c.timeout);
    const auto calls = w.panel.Calls();
    EXPECT_EQ(calls.front(), "buttons off");
    EXPECT_EQ(calls.back(), "run ended");
    EXPECT_EQ(calls[calls.size() - 2], "buttons on");
    EXPECT_EQ(w.device.Gate().Current(), TransferKind::None);
}

INSTANTIATE_TEST_SUITE_P(
    Phones, SendRun,
    ::testing::Values(
        SendCase{"accepts", {},
                 {"Downloading:0", "Broken:4"}, {"Ready:2", "Gone:6", "Failed:2"}, {"Failed.jar", "Ready.jar"},
                 "蓝牙发送 设备已连接", "Failed 成功,请手机安装", 2, 0, 0},
        // The phone's user declines the first object of the session.
        SendCase{"declines", {"--reject", "C3"},
                 {"Downloading:0", "Ready:3", "Broken:4"}, {"Gone:6", "Failed:2"}, {"Failed.jar"},
                 "蓝牙发送 设备已连接", "Failed 成功,请手机安装", 1, 1, 0},
        // The link drops inside the second file: that one fails, nothing
        // after it can be sent.
        SendCase{"drops", {"--drop-after", "20000"},
                 {"Downloading:0", "Failed:3", "Broken:4"}, {"Ready:2", "Gone:6"}, {"Ready.jar"},
                 "蓝牙发送 设备已连接", "Failed  发送失败", 1, 1, 0},
        SendCase{"stalls", {"--stall"},
                 {"Downloading:0", "Ready:3", "Failed:3", "Broken:4"}, {"Gone:6"}, {},
                 "蓝牙发送 设备连接失败", "Failed发送超时", 0, 0, 2},
        SendCase{"absent", {"none"},
                 {"Downloading:0", "Ready:3", "Failed:3", "Broken:4"}, {"Gone:6"}, {},
                 "蓝牙发送 设备连接失败", "Failed发送超时", 0, 0, 2}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// A file written to while it is pushed (a download still appending to it)
// is a failed entry, not a sent one: it stays in the current list in state
// 3 and the phone keeps nothing of it.
TEST(SendRunChanges, AFileThatGrowsDuringItsPushFailsItsEntry) {
    Workers w;
    testsupport::ScratchFolder inbox;
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    w.world.Write(World(phone.Port()));
    {
        TBTRun run(w.device, w.keys, "4826");
        ASSERT_TRUE(Workers::Await([&] { return run.Suspended(); }));
    }
    w.AddEntry("Grows", 1, 300000);
    w.AddEntry("Whole", 1, 5000);
    const std::string path = w.scratch / "Grows.jar";
    std::atomic<bool> grown{false};
    w.panel.onProgress = [&](int percent) {
        if (percent > 0 && !grown.exchange(true)) std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    };
    ASSERT_TRUE(w.device.Gate().TryBegin(TransferKind::BluetoothSend));
    {
        TBTSend send(w.device, kPhone, TSendOptions{3000, 3000});
        ASSERT_TRUE(Workers::Await([&] { return send.Finished(); }));
    }
    EXPECT_TRUE(grown);
    EXPECT_EQ(w.States(ListKind::Current), (std::vector<std::string>{"Grows:3"}));
    EXPECT_EQ(w.States(ListKind::History), (std::vector<std::string>{"Whole:2"}));
    EXPECT_TRUE(w.panel.Has("hint Grows  发送失败"));
    EXPECT_EQ(w.device.Counters().success, 1u);
    EXPECT_EQ(w.device.Counters().failure, 1u);
    std::vector<std::string> arrived;
    for (const auto& f : fs::directory_iterator(inbox.path())) arrived.push_back(f.path().filename().string());
    EXPECT_EQ(arrived, (std::vector<std::string>{"Whole.jar"}));
}

}  // namespace
}  // namespace tavrin::phone
