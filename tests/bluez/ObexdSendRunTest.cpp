// The send run through a BlueZ radio: the scan worker finds the radio of
// the bluetoothd mock, the send run pushes through our obexd mock, and the
// lists, hints and counters end as they do for the other stacks.
#include "app/phone/BTRun.h"
#include "app/phone/BTSend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bluetooth/BFAPI.h"
#include "bluetooth/bluez/BFObexdSession.h"
#include "platform/KeyStore.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/model/ViewRecorder.h"
#include "tests/phone/PanelRecorder.h"
#include "tests/phone/SendRunLists.h"
#include "tests/support/EnvGuard.h"

namespace tavrin::phone {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using model::ListKind;
using obexdtest::ObexdMock;
using testsupport::EnvGuard;
using testsupport::PrivateBuses;
using testsupport::ScratchFolder;

constexpr const char* kPhoneText = "(00:11:22:33:44:55)";
constexpr int kGuardMs = 30000;

// Everything a send run reaches, with BlueZ as the only stack: the buses
// with bluetoothd's mock, the lists with a view recorder, the page
// recorder, and the scan worker whose first round found the radio (it
// stays, as in the program, and holds the open authenticator).
class BlueZDesk {
public:
    explicit BlueZDesk(const std::string& pairing = "none") : keys((fs::path(scratch.path()) / "keys.ini").string()) {
        obexdtest::StartBlueZ(buses, pairing);
    }

    void AddEntry(const std::string& title, int state, std::size_t bytes, bool missing = false) {
        test::AddFileEntry(lists, scratch.path(), title, state, bytes, missing);
    }
    std::vector<std::string> States(ListKind list) const { return test::EntryStates(lists, list); }
    static bool Await(const std::function<bool()>& done) { return test::AwaitHandlingMessages(done, kGuardMs); }
    // The scan worker's first round (the radio, the authenticator).
    void Scan() {
        run = std::make_unique<TBTRun>(device, keys, "4826");
        ASSERT_TRUE(Await([&] { return run->Suspended(); }));
        ASSERT_TRUE(device.RadioPresent());
        ASSERT_EQ(device.ScanRadio().API, bluetooth::baBlueZ);
        ASSERT_NE(device.OpenAuthenticator(), nullptr);
    }
    std::unique_ptr<TBTSend> Send(std::uint32_t readTimeOutMs = 30000) {
        EXPECT_TRUE(device.Gate().TryBegin(TransferKind::BluetoothSend));
        panel.Clear();
        return std::make_unique<TBTSend>(device, kPhoneText, TSendOptions{readTimeOutMs, 10000});
    }

    EnvGuard inquiry{"TAVRIN_BLUEZ_INQUIRY_MS", "100"};
    PrivateBuses buses;
    ScratchFolder scratch, stacks;
    bluetooth::TBFWinsock winsock{bluetooth::TBFLibrarySearch::Only(stacks.path())};
    bluetooth::TBFAPI api{winsock, bluetooth::TBFLibrarySearch::Only(stacks.path())};
    platform::AppLocks locks;
    model::test::ViewRecorder views;
    model::TFileLists lists{locks.view, &views};
    model::TSettings settings;
    test::PanelRecorder panel;
    platform::KeyStore keys;
    TBTDevice device{api, lists, settings, locks.worker, panel};
    std::unique_ptr<TBTRun> run;
};

struct SendCase {
    const char* name;
    std::string obexd;  // the phone's behaviour in the obexd mock; "absent": no obexd; "nobus": no session bus
    std::uint32_t readTimeOutMs;
    std::vector<std::string> current, history, inbox;
    std::string firstHint, lastHint;
    std::uint32_t success, failure, timeout;
    std::string pairing = "none";  // the bluetoothd mock's pairing mode for the phone
};

void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class BlueZSendRun : public ::testing::TestWithParam<SendCase> {};

TEST_P(BlueZSendRun, EntriesEndInTheirListsWithTheHintsAndCounters) {
    const SendCase& c = GetParam();
    BlueZDesk desk(c.pairing);
    std::optional<ObexdMock> obexd;
    if (c.obexd != "absent" && c.obexd != "nobus") {
        obexd.emplace(desk.buses, std::string("{\"") + obexdtest::kPhone + "\": \"" + c.obexd + "\"}");
    }
    ASSERT_NO_FATAL_FAILURE(desk.Scan());
    desk.AddEntry("Ready", 1, 5000);
    desk.AddEntry("Gone", 1, 0, true);
    desk.AddEntry("Failed", 3, 70000);

    std::optional<EnvGuard> noBus, noRuntime;
    ScratchFolder runtime;
    if (c.obexd == "nobus") {
        noBus.emplace("DBUS_SESSION_BUS_ADDRESS", nullptr);
        noRuntime.emplace("XDG_RUNTIME_DIR", runtime.path());
    }
    auto send = desk.Send(c.readTimeOutMs);
    ASSERT_TRUE(BlueZDesk::Await([&] { return send->Finished(); }));
    noBus.reset();

    EXPECT_EQ(desk.States(ListKind::Current), c.current);
    EXPECT_EQ(desk.States(ListKind::History), c.history);
    std::vector<std::string> arrived;
    if (obexd) arrived = obexd->inbox.Entries();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, c.inbox);

    const auto hints = desk.panel.Only("hint ");
    ASSERT_GE(hints.size(), 2u);
    EXPECT_EQ(hints.front(), "hint 蓝牙发送 设备连接中");
    EXPECT_EQ(hints[1], "hint " + c.firstHint);
    EXPECT_EQ(hints.back(), "hint " + c.lastHint);
    EXPECT_EQ(desk.device.Counters().success, c.success);
    EXPECT_EQ(desk.device.Counters().failure, c.failure);
    EXPECT_EQ(desk.device.Counters().timeout, c.timeout);
    const auto calls = desk.panel.Calls();
    EXPECT_EQ(calls.back(), "run ended");
    EXPECT_EQ(desk.device.Gate().Current(), TransferKind::None);
    if (c.success > 0) {
        EXPECT_THAT(calls, Contains("hint 文件发送中...")) << "progress reached the page";
        EXPECT_THAT(calls, Contains("progress 100"));
    }
    if (obexd) {
        // Paired through the scan worker's authenticator before the session.
        EXPECT_THAT(obexdtest::PairLog(), Contains(std::string(obexdtest::kPhone) +
                                                   (c.pairing == "fail" ? " failed" : " paired")));
        EXPECT_EQ(obexd->Sessions(), 0u) << "the run removed its session";
        if (c.pairing == "fail") {
            EXPECT_TRUE(obexd->Log().empty()) << "no session without pairing";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phones, BlueZSendRun,
    ::testing::Values(
        SendCase{"accepts", "complete", 30000, {}, {"Ready:2", "Gone:6", "Failed:2"}, {"Failed.jar", "Ready.jar"},
                 "蓝牙发送 设备已连接", "Failed 成功,请手机安装", 2, 0, 0},
        // The phone offers no Object Push: the connect fails with obexd's text.
        SendCase{"no record", "norecord", 30000, {"Ready:3", "Failed:3"}, {"Gone:6"}, {},
                 "蓝牙发送 设备连接失败", "Failed发送超时", 0, 0, 2},
        // The phone's user declines each object; the session stays.
        SendCase{"declines", "decline", 30000, {"Ready:3", "Failed:3"}, {"Gone:6"}, {},
                 "蓝牙发送 设备已连接", "Failed  发送失败", 0, 2, 0},
        // No progress within the read limit ends the session as a silent
        // link is closed: the next entry finds no connection.
        SendCase{"stalls", "stall", 1500, {"Ready:3", "Failed:3"}, {"Gone:6"}, {},
                 "蓝牙发送 设备已连接", "Failed发送超时", 0, 1, 1},
        // The phone refuses to pair: no session is asked for.
        SendCase{"pairing refused", "complete", 30000, {"Ready:3", "Failed:3"}, {"Gone:6"}, {},
                 "蓝牙发送 设备连接失败", "Failed发送超时", 0, 0, 2, "fail"},
        SendCase{"obexd absent", "absent", 30000, {"Ready:3", "Failed:3"}, {"Gone:6"}, {},
                 "蓝牙发送 设备连接失败", "Failed发送超时", 0, 0, 2},
        SendCase{"no session bus", "nobus", 30000, {"Ready:3", "Failed:3"}, {"Gone:6"}, {},
                 "蓝牙发送 设备连接失败", "Failed发送超时", 0, 0, 2}),
    [](const ::testing::TestParamInfo<SendCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The program closes during a transfer: obexd is told to cancel it, the
// entry keeps its line as failed and no further entry is started.
TEST(BlueZSendRun, AStopDuringATransferCancelsIt) {
    BlueZDesk desk;
    ObexdMock obexd(desk.buses, std::string("{\"") + obexdtest::kPhone + "\": \"slow\"}");
    ASSERT_NO_FATAL_FAILURE(desk.Scan());
    desk.AddEntry("Big", 1, 200000);
    desk.AddEntry("Next", 1, 10);
    auto send = desk.Send();
    ASSERT_TRUE(BlueZDesk::Await([&] { return desk.panel.Has("hint 文件发送中..."); }));
    send->RequestStop();
    ASSERT_TRUE(BlueZDesk::Await([&] { return send->Finished(); }));

    EXPECT_EQ(desk.States(ListKind::Current), (std::vector<std::string>{"Big:3", "Next:1"}));
    EXPECT_TRUE(desk.States(ListKind::History).empty());
    EXPECT_EQ(desk.panel.Only("hint ").back(), "hint Big  发送失败");
    EXPECT_EQ(desk.device.Counters().failure, 1u);
    const std::vector<std::string> log = obexd.Log();
    EXPECT_THAT(log, Contains("Cancel Big.jar"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("SendFile", 0) == 0; }),
              1);
    EXPECT_TRUE(obexd.inbox.Entries().empty());
}

}  // namespace
}  // namespace tavrin::phone
