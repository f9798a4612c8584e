// The Bluetooth page in the running application with BlueZ as its only
// stack: bluetoothd and obexd are played by our mocks on private buses, the
// page's scan finds the phone by an inquiry, and pressing "发 送" pairs with
// the PIN of the settings and pushes the current list through obexd.
#include <QListView>
#include <QProgressBar>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "platform/KeyStore.h"
#include "tests/gui/AppFixture.h"
#include "tests/bluez/BlueZMock.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using bluetooth::bluezmock::BlueZApi;
using bluetooth::bluezmock::kDesk;
using bluetooth::bluezmock::MockBlueZ;
using bluetooth::bluezmock::World;
using model::ListKind;
using ::testing::Contains;

// The phone shows up only once an inquiry runs, offers Object Push and
// pairs only with the PIN of the program's settings (not the default one).
constexpr const char* kPin = "7391";
const std::string kPhone =
    R"({"address": "00:11:22:33:44:55", "name": "Mock Phone", "class": 5898764, "discoverable": true,
        "uuids": ["0000110a-0000-1000-8000-00805f9b34fb", "00001105-0000-1000-8000-00805f9b34fb"],
        "pairing": "pin:7391"})";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BlueZPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path para = fs::path(program.path()) / "ParaFile";
        fs::create_directories(para);
        std::ofstream(para / "Config.ini") << "[Bluetooth]\r\nAuthPIN=" << kPin << "\r\n";
        app = StartApp(program.path(), bluetooth);
    }
    void TearDown() override {
        EXPECT_TRUE(bluetooth.Shutdown(10000));
        app.reset();
    }
    TBluetoothPage& Page() { return *bluetooth.Page(); }
    void AddFile(const std::string& name, const std::string& bytes) {
        const std::string path = (fs::path(files.path()) / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        app->Lists().AddLocalFile(path, 1);
        app->Lists().RebuildCurrentView();
    }
    std::vector<std::string> Entries(ListKind list) {
        std::vector<std::string> out;
        for (const std::string& line : app->Lists().Snapshot(list)) {
            model::TFileInfo e;
            model::DecodeEntry(line, e);
            out.push_back(e.Title + ":" + std::to_string(e.State));
        }
        return out;
    }

    // A short inquiry, read by each search of the scan worker.
    testsupport::EnvGuard inquiry{"TAVRIN_BLUEZ_INQUIRY_MS", "1500"};
    // The buses and both daemons come up before the stack access is made,
    // so its detection finds BlueZ; no stand-in library can be found.
    MockBlueZ bluez{World(kDesk, kPhone, R"("inquiry_delay_ms": 20)")};
    obexdtest::ObexdMock obexd{bluez.buses, R"({"00:11:22:33:44:55": "complete"})"};
    testsupport::ScratchFolder program, files;
    BlueZApi stack;
    platform::KeyStore keys{(fs::path(program.path()) / "keys.ini").string()};
    TBluetoothController bluetooth{stack.api, keys};
    std::unique_ptr<TTavrinApp> app;
};

TEST_F(BlueZPageTest, TheScanFindsThePhoneAndASendPairsWithTheSettingsPinAndDeliversThroughObexd) {
    const auto start = std::chrono::steady_clock::now();
    TBluetoothPage& page = Page();
    ASSERT_TRUE(Until([&] { return bluetooth.ScanSuspended() && page.SendButton().isEnabled(); }, 30000));
    EXPECT_EQ(page.StatusLabel().text(), "已连接");
    ASSERT_EQ(page.Devices().rowCount(), 1) << "the phone was found by the inquiry";
    EXPECT_EQ(page.Devices().data(page.Devices().index(0), Qt::DisplayRole).toString(),
              "Mock Phone\r\n(00:11:22:33:44:55)");

    const std::string game = obexdtest::Bytes(300 * 1024, 1), ring = obexdtest::Bytes(4000, 2);
    AddFile("game.jar", game);
    AddFile("ring.mid", ring);
    QListView& view = page.DeviceView();
    view.selectionModel()->select(view.model()->index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page.SendButton().click();
    ASSERT_TRUE(Until([&] { return !bluetooth.SendRunning() && page.SendButton().isEnabled(); }, 30000))
        << obexd.MockLog();

    EXPECT_THAT(bluez.Log("AgentLog"), Contains(std::string("RequestPinCode  -> ") + kPin));
    EXPECT_THAT(bluez.Log("PairLog"), Contains("00:11:22:33:44:55 paired"));
    std::vector<std::string> arrived = obexd.inbox.Entries();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"game.jar", "ring.mid"}));
    EXPECT_TRUE(ReadAll(fs::path(obexd.inbox.path()) / "game.jar") == game) << "game.jar arrived changed";
    EXPECT_TRUE(ReadAll(fs::path(obexd.inbox.path()) / "ring.mid") == ring) << "ring.mid arrived changed";
    EXPECT_EQ(obexd.Sessions(), 0u) << "the run removed its session";
    EXPECT_TRUE(Entries(ListKind::Current).empty());
    EXPECT_EQ(Entries(ListKind::History), (std::vector<std::string>{"game.jar:2", "ring.mid:2"}));
    EXPECT_EQ(bluetooth.Device()->Counters().success, 2u);
    EXPECT_EQ(app->MainWindow().HintText(), "ring.mid 成功,请手机安装");
    EXPECT_FALSE(page.Progress().isVisible());
    Shot(app->MainWindow(), "bluez_page_sent.png");
    std::printf("scan and send through BlueZ: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
}

}  // namespace
}  // namespace tavrin::ui::testing
