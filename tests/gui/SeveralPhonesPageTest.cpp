// The Bluetooth page with three phones: several rows chosen by Ctrl and
// Shift clicks and by keyboard, the lock of all of them (kept in
// Config.ini's DevlockAddress as a list), and one press that fills the three
// phones at once with the phone named in each hint and each row showing its
// percentage; screenshots of such a run for review.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "tests/gui/AppFixture.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/obex/VphoneHarness.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using bluetooth::testing::StackWorld;
using model::ListKind;

// Addresses are written with their parentheses. In this form they go into the stack world's device
// sections and DevlockAddress, and they appear after the first line break of a row's caption.
const char* const kAddresses[] = {"(00:11:22:33:44:55)", "(00:11:22:33:44:56)", "(00:11:22:33:44:57)"};
const char* const kNames[] = {"Demo Phone", "Demo Phone 2", "Demo Phone 3"};

// Fixture with a scripted stack world, three emulated phones on local TCP ports, and the real
// controller and app on top. The members are built in the order they are declared.
class SeveralPhonesPageTest : public ::testing::Test {
protected:
    // Three phones taking `rate` KiB/s each (0: unlimited).
    void StartPhones(int rate) {
        // The ini text describes one radio plus one device section per phone. The phones are
        // started first because each one listens on port 0, and only Port() gives the port the
        // system chose, which goes into Service1.
        std::string text = "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Desk\n";
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> args{"--tcp", "127.0.0.1:0", "--inbox", inboxes[i].path()};
            // "--rate" is passed only for a positive rate, so 0 leaves the phone unlimited.
            if (rate > 0) args.insert(args.end(), {"--rate", std::to_string(rate)});
            phones[i] = std::make_unique<vphonetest::Vphone>(args);
            text += "[Device" + std::to_string(i + 1) + "]\nAddress=" + kAddresses[i] + "\nName=" + kNames[i] +
                    "\nClassOfDevice=0x5A020C\nService1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" +
                    std::to_string(phones[i]->Port()) + "\n";
        }
        // The world is written before the app starts, so the first scan can find all three phones.
        world.Write(text);
        app = StartApp(program.path(), bluetooth);
        // Rows are counted only after the scan has stopped and sending is possible.
        ASSERT_TRUE(Until([&] { return bluetooth.ScanSuspended() && Page().SendButton().isEnabled(); }));
        ASSERT_EQ(Page().Devices().rowCount(), 3);
    }
    void TearDown() override {
        // The controller is shut down, with a limit of 10000, before the app is destroyed.
        EXPECT_TRUE(bluetooth.Shutdown(10000));
        app.reset();
    }
    TBluetoothPage& Page() { return *bluetooth.Page(); }
    void AddFile(const std::string& name, std::size_t bytes) {
        const std::string path = (fs::path(files.path()) / name).string();
        // The fill byte depends on the size: 160 × 1024 = 163840 gives 163840 % 26 = 14, so 'o',
        // and 20 × 1024 = 20480 gives 18, so 's'.
        std::ofstream(path, std::ios::binary) << std::string(bytes, static_cast<char>('a' + bytes % 26));
        app->Lists().AddLocalFile(path, 1);
        app->Lists().RebuildCurrentView();
    }
    // A click on row `row` of the device view with `modifiers`, as the mouse gives it.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers) {
        QListView& view = Page().DeviceView();
        // The click lands on the centre of the row's rectangle and is sent to the viewport, the
        // widget that receives mouse input, as a press followed by a release.
        const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(view.viewport(), &release);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&Page().DeviceView(), &press);
    }
    std::vector<std::string> Inbox(int i) const {
        std::vector<std::string> names;
        // Names starting with '.' are skipped, and the rest are sorted so that the comparison does
        // not depend on the order in which files arrived.
        for (const auto& f : fs::directory_iterator(inboxes[i].path())) {
            if (f.path().filename().string()[0] != '.') names.push_back(f.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Selected() { 
        std::vector<std::string> out;
        // section("\r\n", 1) keeps everything after the first line break of each caption, which
        // the tests compare against kAddresses.
        for (const QString& caption : Page().SelectedCaptions()) out.push_back(caption.section("\r\n", 1).toStdString());
        return out;
    }

    StackWorld world;
    // This runs during member initialisation, after world is built and before winsock and api,
    // which read world.Stacks().
    bool librariesAdded_ = (world.AddAll(), true);
    testsupport::ScratchFolder program, files;
    testsupport::ScratchFolder inboxes[3];
    std::unique_ptr<vphonetest::Vphone> phones[3];
    bluetooth::TBFWinsock winsock{bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    bluetooth::TBFAPI api{winsock, bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    platform::KeyStore keys{(fs::path(program.path()) / "keys.ini").string()};
    TBluetoothController bluetooth{api, keys};
    std::unique_ptr<TTavrinApp> app;
};

TEST_F(SeveralPhonesPageTest, CtrlShiftAndKeyboardChooseSeveralRows) {
    // Rows 0, 1, 2 go through [0], then [0,2] with Ctrl, [2] after Ctrl takes 0 out, [0], then
    // [0,1,2] with Shift, [1], then [1,2] after Shift+Down, and all three after Ctrl on 0. The
    // lock box is enabled with several rows selected.
    StartPhones(0);
    Page().DeviceView().setFocus();
    ClickRow(0, Qt::NoModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[0]}));
    ClickRow(2, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[0], kAddresses[2]}));
    ClickRow(0, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[2]})) << "Ctrl takes a row out again";
    ClickRow(0, Qt::NoModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[0]}));
    ClickRow(2, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[0], kAddresses[1], kAddresses[2]}));
    ClickRow(1, Qt::NoModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[1]}));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[1], kAddresses[2]}));
    ClickRow(0, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kAddresses[0], kAddresses[1], kAddresses[2]}));
    EXPECT_TRUE(Page().LockBox().isEnabled());
}

TEST_F(SeveralPhonesPageTest, LockingTheSelectionAndOnePressFillEveryLockedPhone) {
    // At 256 KiB/s game.jar alone takes about 160 / 256 ≈ 0.6 s per phone, which is long enough to
    // see percentages between 0 and 100.
    StartPhones(256);
    TBluetoothPage& page = Page();
    ClickRow(0, Qt::NoModifier);
    ClickRow(2, Qt::ShiftModifier);
    page.LockBox().click();
    const std::string all = std::string(kAddresses[0]) + "," + kAddresses[1] + "," + kAddresses[2];
    // The locked addresses are joined with commas in row order.
    EXPECT_EQ(app->Settings().DevlockAddress, all);
    EXPECT_TRUE(app->Settings().Devlock);
    EXPECT_EQ(page.LockLabel().accessibleName().toStdString(), all) << "the label lists them";
    // The visible label may be cut and end in U+2026. With that character removed, the text must
    // still be the start of the full list, and rfind(x, 0) == 0 tests exactly that.
    EXPECT_TRUE(all.rfind(page.LockLabel().text().remove(QChar(0x2026)).toStdString(), 0) == 0)
        << "what does not fit ends in an ellipsis: " << page.LockLabel().text().toStdString();
    // Locked rows show icon 3 and unlocked rows icon 0, as AStoredLockListIsShownAtStartUp checks.
    ASSERT_TRUE(Until([&] {
        for (int i = 0; i < 3; ++i) {
            if (!page.Devices().Item(i) || page.Devices().Item(i)->iconIndex != 3) return false;
        }
        return true;
    }));
    // Only the first row stays selected: the lock still sends to all three.
    ClickRow(0, Qt::NoModifier);

    AddFile("game.jar", 160 * 1024);
    AddFile("ring.mid", 20 * 1024);
    page.SendButton().click();
    EXPECT_FALSE(page.SendButton().isEnabled());
    // While the phones take their bytes, their rows show percentages.
    int rowsWithPercent = 0;
    bool shot = false;
    // Each poll counts the rows with a percentage strictly between 0 and 100 and keeps the largest
    // count seen. The screenshots are taken once, the first time all three rows are in the middle
    // of sending. The wait ends when sending has stopped and the button is enabled again, or after
    // 60000.
    ASSERT_TRUE(Until([&] {
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            const int percent = page.Devices().data(page.Devices().index(i), TDeviceListModel::kPercentRole).toInt();
            if (percent > 0 && percent < 100) ++n;
        }
        rowsWithPercent = std::max(rowsWithPercent, n);
        if (n == 3 && !shot) {
            shot = true;
            Shot(app->MainWindow(), "bluetooth_three_phones_sending.png");
            Shot(page, "bluetooth_three_phones_rows.png");
        }
        return !bluetooth.SendRunning() && page.SendButton().isEnabled();
    }, 60000));
    EXPECT_EQ(rowsWithPercent, 3) << "all three took bytes at the same time";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Inbox(i), (std::vector<std::string>{"game.jar", "ring.mid"})) << kNames[i];
        // -1 is the value that shows no percentage.
        EXPECT_EQ(page.Devices().data(page.Devices().index(i), TDeviceListModel::kPercentRole).toInt(), -1)
            << "no percentage after the run";
    }
    const std::string hint = app->MainWindow().HintText().toStdString();
    // All three names start with "Demo Phone", so the hint may name any of the phones; ring.mid,
    // added last, is the file it names.
    EXPECT_TRUE(hint.rfind("Demo Phone", 0) == 0 && hint.find(": ring.mid 成功,请手机安装") != std::string::npos) << hint;
    // The two files move from the current list to history once, although each was sent to three
    // phones. The success counter is 3 phones × 2 files = 6.
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 0u);
    EXPECT_EQ(app->Lists().Count(ListKind::History), 2u);
    EXPECT_EQ(bluetooth.Device()->Counters().success, 6u);
    EXPECT_FALSE(page.Progress().isVisible());
    Shot(app->MainWindow(), "bluetooth_three_phones_sent.png");
}

// A lock list stored by an earlier run comes back at start-up: every phone
// of it has the locked picture and the label lists them.
TEST_F(SeveralPhonesPageTest, AStoredLockListIsShownAtStartUp) {
    // Config.ini is written with CRLF line ends before StartPhones, so the app reads the lock of
    // phones 2 and 3 when it starts. Row 0 keeps icon 0.
    const std::string para = (fs::path(program.path()) / "ParaFile").string();
    fs::create_directories(para);
    std::ofstream(fs::path(para) / "Config.ini")
        << "[Bluetooth]\r\nDevlock=1\r\nDevlockAddress=" << kAddresses[1] << "," << kAddresses[2] << "\r\n";
    StartPhones(0);
    TBluetoothPage& page = Page();
    EXPECT_TRUE(page.LockBox().isChecked());
    EXPECT_EQ(page.LockLabel().accessibleName().toStdString(), std::string(kAddresses[1]) + "," + kAddresses[2]);
    EXPECT_EQ(page.Devices().Item(0)->iconIndex, 0);
    EXPECT_EQ(page.Devices().Item(1)->iconIndex, 3);
    EXPECT_EQ(page.Devices().Item(2)->iconIndex, 3);
}

}  // namespace
}  // namespace tavrin::ui::testing
