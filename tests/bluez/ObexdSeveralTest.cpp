// A send run to three phones through a BlueZ radio: one obexd session per
// phone (our obexd mock), all at once, each phone paired first through the
// scan worker's authenticator; the lists, the phones an entry still lacks,
// the counters and the sessions obexd saw.
#include "app/phone/BTRun.h"
#include "app/phone/BTSend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/model/PhoneList.h"
#include "bluetooth/BFAPI.h"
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
using testsupport::EnvGuard;
using testsupport::PrivateBuses;
using testsupport::ScratchFolder;

// The three phone addresses; the second one is the phone that declines every object.
const char* const kPhones[] = {"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03"};
constexpr int kGuardMs = 30000;

// Wraps an address in parentheses, the form the send run takes for a phone, so "00:11:22:33:44:01"
// becomes "(00:11:22:33:44:01)".
std::string Text(const char* address) { return std::string("(") + address + ")"; }

// bluetoothd's mock with one adapter and the three phones, not paired yet.
void StartBlueZWithThreePhones(PrivateBuses& buses) {
    std::string devices;
    for (const char* phone : kPhones) {
        // The separator goes only between devices, so the JSON array gets no trailing comma.
        if (!devices.empty()) devices += ", ";
        devices += std::string("{\"adapter\": \"hci0\", \"address\": \"") + phone +
                   "\", \"name\": \"phone\", \"class\": 5898764, "
                   "\"uuids\": [\"00001105-0000-1000-8000-00805f9b34fb\"], \"pairing\": \"none\"}";
    }
    // The mock owns org.bluez on the system bus, with one powered adapter whose address is
    // obexdtest::kRadio, the address each CreateSession below must name.
    buses.StartMock(PrivateBuses::Bus::System, PrivateBuses::Template("mock_bluez.py"), "org.bluez",
                    std::string("{\"adapters\": [{\"name\": \"hci0\", \"address\": \"") + obexdtest::kRadio +
                        "\", \"alias\": \"desk\", \"powered\": true}], \"devices\": [" + devices +
                        "], \"inquiry_delay_ms\": 20}");
}

// Reads the whole file in binary, so the inbox copy can be compared with the source byte for byte.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(BlueZSeveralPhones, EachPhoneHasItsOwnObexdSessionAndEntriesRememberWhoLacksThem) {
    EnvGuard inquiry{"TAVRIN_BLUEZ_INQUIRY_MS", "100"};
    PrivateBuses buses;
    // The bluetoothd mock must be on the bus before the scan worker starts, or its first round
    // finds no radio.
    StartBlueZWithThreePhones(buses);
    // The second phone's user declines every object.
    obexdtest::ObexdMock obexd(buses, std::string("{\"") + kPhones[1] + "\": \"decline\"}");
    ScratchFolder scratch, stacks;
    bluetooth::TBFWinsock winsock{bluetooth::TBFLibrarySearch::Only(stacks.path())};
    bluetooth::TBFAPI api{winsock, bluetooth::TBFLibrarySearch::Only(stacks.path())};
    platform::AppLocks locks;
    model::test::ViewRecorder views;
    model::TFileLists lists{locks.view, &views};
    model::TSettings settings;
    test::PanelRecorder panel;
    platform::KeyStore keys((fs::path(scratch.path()) / "keys.ini").string());
    TBTDevice device{api, lists, settings, locks.worker, panel};
    TBTRun run(device, keys, "4826");
    // The worker suspends after its first round; only then is the radio known, and the check below
    // needs that.
    ASSERT_TRUE(test::AwaitHandlingMessages([&] { return run.Suspended(); }, kGuardMs));
    ASSERT_EQ(device.ScanRadio().API, bluetooth::baBlueZ);

    test::AddFileEntry(lists, scratch.path(), "Ready", 1, 5000);
    test::AddFileEntry(lists, scratch.path(), "Gone", 1, 0, true);
    test::AddFileEntry(lists, scratch.path(), "Failed", 3, 70000);
    // The gate is taken here, as the single-phone desk does before each send, and the run is
    // handed all three phone texts.
    ASSERT_TRUE(device.Gate().TryBegin(TransferKind::BluetoothSend));
    {
        // The block ends the send object's life before the lists, counters and logs are read.
        TBTSend send(device, std::vector<std::string>{Text(kPhones[0]), Text(kPhones[1]), Text(kPhones[2])},
                     TSendOptions{30000, 10000, 0});
        ASSERT_TRUE(test::AwaitHandlingMessages([&] { return send.Finished(); }, kGuardMs));
    }

    // Ready and Failed stay in the current list as 3 because one phone never took them; Gone,
    // which has no file, goes to history as 6.
    EXPECT_EQ(test::EntryStates(lists, ListKind::Current), (std::vector<std::string>{"Ready:3", "Failed:3"}));
    EXPECT_EQ(test::EntryStates(lists, ListKind::History), (std::vector<std::string>{"Gone:6"}));
    // Each remaining entry records only the declining second phone as still lacking it.
    for (const std::string& line : lists.Snapshot(ListKind::Current)) {
        model::TFileInfo entry;
        model::DecodeEntry(line, entry);
        EXPECT_EQ(model::LackingPhones(entry), std::vector<std::string>{Text(kPhones[1])}) << entry.Title;
    }
    // There are two sendable entries and two accepting phones, so 2 × 2 = 4 successes; the
    // declining phone adds one failure per entry, and there are no timeouts.
    EXPECT_EQ(device.Counters().success, 4u);
    EXPECT_EQ(device.Counters().failure, 2u);
    EXPECT_EQ(device.Counters().timeout, 0u);
    // The hint names the phone by the mock's device name, "phone".
    EXPECT_THAT(panel.Calls(), Contains("hint phone: Ready  发送失败"));

    const std::vector<std::string> log = obexd.Log();
    for (const char* phone : kPhones) {
        EXPECT_THAT(log, Contains(std::string("CreateSession ") + phone + " opp " + obexdtest::kRadio));
        EXPECT_THAT(log, Contains(std::string("RemoveSession ") + phone));
        EXPECT_THAT(obexdtest::PairLog(), Contains(std::string(phone) + " paired"));
    }
    const auto count = [&](const std::string& prefix) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // Two sendable entries to three phones give 6 SendFile calls, which split into 4 Complete and
    // 2 Error.
    EXPECT_EQ(count("SendFile "), 6);
    EXPECT_EQ(count("Complete "), 4);
    EXPECT_EQ(count("Error "), 2);
    EXPECT_EQ(obexd.Sessions(), 0u);
    // What the accepting phones received matches the source files byte for byte.
    for (const char* name : {"Ready.jar", "Failed.jar"}) {
        EXPECT_EQ(Content(fs::path(obexd.inbox.path()) / name), Content(fs::path(scratch.path()) / name)) << name;
    }
}

}  // namespace
}  // namespace tavrin::phone
