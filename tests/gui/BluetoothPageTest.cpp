// The Bluetooth page in the running application: the scan worker fills the
// device view from the stand-in stacks, a send run pushes the current list
// to the virtual phone, the phone lock, the start checks and their boxes.
#include <QAccessible>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "tests/gui/AppFixture.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/gui/MessageBoxProbe.h"
#include "tests/obex/VphoneHarness.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using bluetooth::testing::StackWorld;
using model::ListKind;

// Address of Device1 in World(), written in the bracketed form that the settings keep as
// DevlockAddress and that the lock label shows.
constexpr const char* kPhone = "(00:11:22:33:44:55)";

std::string World(std::uint16_t port) {
    return "[Stacks]\nMicrosoft=ready\n"
           "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Desk\n"
           "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Demo Phone\nClassOfDevice=0x5A020C\n"
           "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" + std::to_string(port) + "\n"
           "[Device2]\nAddress=(00:11:22:33:44:66)\nName=Other Phone\nClassOfDevice=0x5A020C\n";
}

// Members are built in declaration order, so the world and its libraries exist before the Winsock
// and API objects that search them. The application is started only by Start(), which lets each
// test write its Config.ini and world first.
class BluetoothPageTest : public ::testing::Test {
protected:
    // The world is written before StartApp so that the controller's first scan reads it. The wait
    // ends once that scan has suspended itself and the send button is enabled again; the tests
    // start only from that settled state.
    void Start(const std::string& worldText) {
        world.Write(worldText);
        app = StartApp(program.path(), bluetooth);
        ASSERT_TRUE(Until([&] { return bluetooth.ScanSuspended() && Page().SendButton().isEnabled(); }));
    }
    // The controller is shut down, with a 10000 ms bound, while the application it was attached to
    // still exists; only then is the application destroyed.
    void TearDown() override {
        EXPECT_TRUE(bluetooth.Shutdown(10000));
        app.reset();
    }
    TBluetoothPage& Page() { return *bluetooth.Page(); }
    // Writes `bytes` copies of 'p' into the files folder and adds the file to the lists. It then
    // rebuilds the current view so the page sees the new entry, and returns the file's full path.
    std::string AddFile(const std::string& name, std::size_t bytes = 4000) {
        const std::string path = (fs::path(files.path()) / name).string();
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'p');
        app->Lists().AddLocalFile(path, 1);
        app->Lists().RebuildCurrentView();
        return path;
    }
    // Selects the whole row, replacing any earlier selection; the send press takes its phone from
    // this selection unless a lock is set.
    void Select(int row) {
        QListView& view = Page().DeviceView();
        view.selectionModel()->select(view.model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // File names the virtual phone stored, sorted so that comparisons depend neither on arrival
    // order nor on directory order.
    std::vector<std::string> Inbox() const {
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(inbox.path())) names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    StackWorld world;
    // The comma expression calls world.AddAll() at this point of construction, after `world` and
    // before `winsock` and `api`, which search only world.Stacks(); the bool just carries the
    // call.
    bool librariesAdded_ = (world.AddAll(), true);
    testsupport::ScratchFolder program, files, inbox;
    bluetooth::TBFWinsock winsock{bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    bluetooth::TBFAPI api{winsock, bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    // The key store lives in the per-test program folder, so every test starts with an empty
    // store.
    platform::KeyStore keys{(fs::path(program.path()) / "keys.ini").string()};
    TBluetoothController bluetooth{api, keys};
    std::unique_ptr<TTavrinApp> app;
};

TEST_F(BluetoothPageTest, ScanFillsTheViewAndASendRunDeliversTheCurrentList) {
    // The accept delay slows the phone over each object, so the sending hint and progress bar stay
    // up long enough to be seen and captured.
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--accept-delay", "400"});
    Start(World(phone.Port()));
    TBluetoothPage& page = Page();
    // Both phones of the world appear, although only one of them can receive files.
    ASSERT_EQ(page.Devices().rowCount(), 2);
    EXPECT_EQ(page.Devices().data(page.Devices().index(0), Qt::DisplayRole).toString(),
              "Demo Phone\r\n(00:11:22:33:44:55)");
    EXPECT_EQ(page.StatusLabel().text(), "已连接");
    EXPECT_FALSE(page.ScanPicture().isVisible());
    Shot(app->MainWindow(), "bluetooth_devices.png");

    AddFile("game.jar", 300 * 1024);
    AddFile("ring.mid");
    Select(0);
    page.SendButton().click();
    // Checked straight after the click, before any event is processed, so the button must be
    // disabled synchronously by the press itself.
    EXPECT_FALSE(page.SendButton().isEnabled()) << "off at once, not when the run's first report arrives";
    ASSERT_TRUE(Until([&] { return app->MainWindow().HintText() == "蓝牙发送 请查看手机上的接收提示"; }));
    EXPECT_TRUE(page.Progress().isVisible());
    Shot(app->MainWindow(), "bluetooth_sending.png");
    ASSERT_TRUE(Until([&] { return !bluetooth.SendRunning() && page.SendButton().isEnabled(); }));
    EXPECT_EQ(app->MainWindow().HintText(), "ring.mid 成功,请手机安装");
    EXPECT_FALSE(page.Progress().isVisible());
    EXPECT_EQ(Inbox(), (std::vector<std::string>{"game.jar", "ring.mid"}));
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 0u);
    EXPECT_EQ(app->Lists().Count(ListKind::History), 2u);
    EXPECT_EQ(bluetooth.Device()->Counters().success, 2u);
    EXPECT_TRUE(app->Timer(12).isActive()) << "the hint bar hides 30 s after the run";
    EXPECT_LE(bluetooth.ProgressUpdates(), 20) << "progress is coalesced on the way to the GUI thread";
    Shot(app->MainWindow(), "bluetooth_sent.png");
}

TEST_F(BluetoothPageTest, ALockedPhoneWinsOverTheSelectionAndSurvivesAsSettings) {
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    Start(World(phone.Port()));
    TBluetoothPage& page = Page();

    // Nothing selected, nothing locked: the toggle leaves the box unchecked.
    page.LockBox().setEnabled(true);
    page.LockBox().click();
    EXPECT_FALSE(page.LockBox().isChecked());
    EXPECT_FALSE(app->Settings().Devlock);

    Select(0);
    EXPECT_TRUE(page.LockBox().isEnabled());
    // A double-click on the selected row locks that phone. The picture change is awaited below,
    // because it appears only after later event processing.
    emit page.DeviceView().doubleClicked(page.Devices().index(0));
    EXPECT_TRUE(app->Settings().Devlock);
    EXPECT_EQ(app->Settings().DevlockAddress, kPhone);
    EXPECT_EQ(page.LockBox().text(), "解锁手机");
    EXPECT_TRUE(page.LockLabel().isVisible());
    EXPECT_EQ(page.LockLabel().text(), kPhone);
    // Icon 3 is the locked phone's picture, as the start-up test also expects.
    ASSERT_TRUE(Until([&] { return page.Devices().Item(0) && page.Devices().Item(0)->iconIndex == 3; }));
    Shot(app->MainWindow(), "bluetooth_locked.png");

    // The other phone is selected, but the run goes to the locked one.
    Select(1);
    // Other Phone is selected but offers no Object Push service, so theme.thm arriving in the
    // inbox shows the run went to the locked Demo Phone.
    AddFile("theme.thm");
    page.SendButton().click();
    ASSERT_TRUE(Until([&] { return !bluetooth.SendRunning() && page.SendButton().isEnabled(); }));
    EXPECT_EQ(Inbox(), (std::vector<std::string>{"theme.thm"}));

    // Unlocking again disables the box and hides the label.
    emit page.DeviceView().doubleClicked(page.Devices().index(1));
    EXPECT_FALSE(app->Settings().Devlock);
    EXPECT_EQ(app->Settings().DevlockAddress, "");
    EXPECT_FALSE(page.LockBox().isEnabled());
    EXPECT_FALSE(page.LockLabel().isVisible());
    EXPECT_EQ(page.LockBox().text(), "锁定手机");
}

TEST_F(BluetoothPageTest, StartChecksShowTheirBoxesAndNoRadioSwitchesToTheDataLinePage) {
    // With the Microsoft stack absent there is no radio. The page shows 未连接 and the application
    // switches to the data line page on its own.
    Start("[Stacks]\nMicrosoft=absent\n");
    TBluetoothPage& page = Page();
    EXPECT_EQ(page.StatusLabel().text(), "未连接");
    ASSERT_TRUE(Until([&] { return app->DataLineSwitchDone(); }));
    EXPECT_EQ(app->MainWindow().DevicePage(), TDevicePane::kDataLine);

    // Nothing to send comes first, whatever the page.
    auto seen = AnswerMessageBox([&] { page.SendButton().click(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, "当前文件列表无有效文件发送");
    AddFile("a.jar");
    // On another page the press does nothing at all.
    EXPECT_FALSE(AnswerMessageBox([&] { page.SendButton().click(); }, QMessageBox::Ok));
    app->MainWindow().ShowDevicePage(TDevicePane::kBluetooth);
    seen = AnswerMessageBox([&] { page.SendButton().click(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->caption, "提示信息");
    EXPECT_EQ(seen->text, "蓝牙设备未连接");
    EXPECT_FALSE(bluetooth.SendRunning());
}

TEST_F(BluetoothPageTest, WithoutAChosenPhoneTheUserIsAskedForOne) {
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    Start(World(phone.Port()));
    AddFile("a.jar");
    auto seen = AnswerMessageBox([&] { Page().SendButton().click(); }, QMessageBox::Ok);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, "请选择需要发送的手机");
    EXPECT_FALSE(bluetooth.SendRunning());
}

TEST_F(BluetoothPageTest, AScanRequestDuringASendRunWaitsAndNeverEnablesTheButtonsEarly) {
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--accept-delay", "600"});
    Start(World(phone.Port()));
    TBluetoothPage& page = Page();
    AddFile("a.jar");
    AddFile("b.jar");
    Select(0);
    // A 1 ms interval makes the scan timer fire continually during the run. The loop below records
    // whether any button was enabled, or a scan resumed, while the send was still running.
    app->Timer(1).setInterval(1);
    app->Timer(1).start();
    page.SendButton().click();
    ASSERT_TRUE(bluetooth.SendRunning());
    bool enabledEarly = false, scanned = false;
    ASSERT_TRUE(Until([&] {
        if (bluetooth.SendRunning()) {
            enabledEarly = enabledEarly || page.SendButton().isEnabled() || page.ScanButton().isEnabled();
            scanned = scanned || !bluetooth.ScanSuspended();
        }
        return !bluetooth.SendRunning();
    }));
    app->Timer(1).stop();
    EXPECT_FALSE(enabledEarly);
    EXPECT_FALSE(scanned) << "no scan round (a stack refresh) under a send run";
    EXPECT_EQ(Inbox(), (std::vector<std::string>{"a.jar", "b.jar"}));
}

TEST_F(BluetoothPageTest, AStoredLockIsShownAtStartUp) {
    const std::string para = (fs::path(program.path()) / "ParaFile").string();
    fs::create_directories(para);
    // Config.ini is written before Start so that the lock is read at start-up. The stored address
    // is Other Phone's, so row 1 gets icon 3 and row 0 keeps icon 0.
    std::ofstream(fs::path(para) / "Config.ini") << "[Bluetooth]\r\nDevlock=1\r\nDevlockAddress=(00:11:22:33:44:66)\r\n";
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    Start(World(phone.Port()));
    TBluetoothPage& page = Page();
    EXPECT_TRUE(page.LockBox().isChecked());
    EXPECT_TRUE(page.LockBox().isEnabled());
    EXPECT_EQ(page.LockBox().text(), "解锁手机");
    EXPECT_EQ(page.LockLabel().text(), "(00:11:22:33:44:66)");
    ASSERT_EQ(page.Devices().rowCount(), 2);
    EXPECT_EQ(page.Devices().Item(0)->iconIndex, 0);
    EXPECT_EQ(page.Devices().Item(1)->iconIndex, 3) << "the locked phone's picture";
}

TEST_F(BluetoothPageTest, StoppingDuringASendLosesAndDoublesNothing) {
    // The phone takes its time over each object, so the stop comes while an
    // entry is being pushed.
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--accept-delay", "800"});
    Start(World(phone.Port()));
    AddFile("a.jar", 200 * 1024);
    AddFile("b.jar", 200 * 1024);
    Select(0);
    Page().SendButton().click();
    ASSERT_TRUE(Until([&] { return app->MainWindow().HintText() == "蓝牙发送 请查看手机上的接收提示"; }));
    // Shutdown is called while the run is pushing: the hint shows that sending began, and the 800
    // ms accept delay keeps the first entry in flight.
    ASSERT_TRUE(bluetooth.Shutdown(10000)) << "the run ends within the wait";

    // Each entry is in exactly one list: sent (history, state 2) or still
    // to send (current, state 1 or 3).
    std::map<std::string, std::vector<std::string>> where;
    for (ListKind list : {ListKind::Current, ListKind::History}) {
        for (const std::string& line : app->Lists().Snapshot(list)) {
            model::TFileInfo e;
            model::DecodeEntry(line, e);
            where[e.Title].push_back((list == ListKind::Current ? "current:" : "history:") + std::to_string(e.State));
        }
    }
    // Both files appear exactly once across the two lists, so nothing was lost or duplicated by
    // the stop.
    ASSERT_EQ(where.size(), 2u);
    for (const auto& [title, places] : where) {
        ASSERT_EQ(places.size(), 1u) << title;
        EXPECT_TRUE(places[0] == "current:1" || places[0] == "current:3" || places[0] == "history:2")
            << title << " " << places[0];
    }
    EXPECT_EQ(where["b.jar"][0], "current:1") << "no entry is started after the stop";
    // An entry counts as sent only when the phone has the object: a push
    // the stop aborted keeps its entry in the current list.
    for (const auto& [title, places] : where) {
        // Ties list placement to delivery: an entry is in history with state 2 exactly when the
        // phone's inbox holds the file.
        EXPECT_EQ(places[0] == "history:2", std::filesystem::exists(inbox / title)) << title << " " << places[0];
    }
}

TEST_F(BluetoothPageTest, EveryControlOfTheMainWindowHasAnAccessibleName) {
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    Start(World(phone.Port()));
    QStringList unnamed;
    // Collects the object names of every button, item view and progress bar whose accessible name
    // is missing or blank, so the failure message lists them all.
    for (QWidget* w : app->MainWindow().findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                             qobject_cast<QProgressBar*>(w);
        if (!control) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (a == nullptr || a->text(QAccessible::Name).trimmed().isEmpty()) unnamed << w->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();

    // The device rows read as their caption.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&Page().DeviceView());
    ASSERT_NE(view, nullptr);
    QStringList rows;
    // Each device row is read through the view's accessible children. The names join caption and
    // address with a space, where the display role uses a line break.
    for (int i = 0; i < view->childCount(); ++i) rows << view->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(rows.contains(QStringLiteral("Demo Phone (00:11:22:33:44:55)"))) << rows.join('|').toStdString();
}

}  // namespace
}  // namespace tavrin::ui::testing
