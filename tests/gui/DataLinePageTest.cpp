// The data-line page in the running application: a file system mounted
// during the test shows up in the drive box, "发送" copies the current list
// onto it (the question for an existing name, Yes and No), its removal
// sends the tree back home; "新建" and the target checks; the usage report
// with the run's counts at exit. Screenshots of the page for review.
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/dataline/DataLineController.h"
#include "app/ui/dataline/DataLinePage.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "tests/gui/AppFixture.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/gui/MessageBoxProbe.h"
#include "tests/support/MountedDrive.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using model::ListKind;
using testsupport::ReadFile;
using testsupport::WriteFile;

class DataLinePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = StartApp(program.path(), dataline);
        app->MainWindow().ShowDevicePage(TDevicePane::kDataLine);
        ASSERT_NE(dataline.Page(), nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(dataline.Shutdown(10000));
        app.reset();
    }
    TDataLinePage& Page() { return *dataline.Page(); }
    std::string Add(const std::string& name, const std::string& bytes, int state = 1) {
        model::TFileInfo e;
        e.Title = name;
        e.FileName = name;
        e.FilePath = files / (std::to_string(++serial) + "-" + name);
        e.State = state;
        WriteFile(e.FilePath, bytes);
        app->Lists().AppendToCurrent(model::EncodeEntry(e));
        app->Lists().RebuildCurrentView();
        return e.FilePath;
    }
    bool BoxLists(const std::string& root) {
        for (int i = 0; i < Page().DriveBox().count(); ++i) {
            if (Page().DriveRootAt(i) == QString::fromStdString(root)) return true;
        }
        return false;
    }
    // Presses "发送" and answers a question, if one comes, with `answer`.
    std::optional<SeenMessageBox> PressSend(QMessageBox::StandardButton answer = QMessageBox::No) {
        return AnswerMessageBox([&] {
            Page().SendButton().click();
            EXPECT_TRUE(Until([&] { return !dataline.RunGoing(); }));
        }, answer, QStringLiteral("dataline_overwrite.png"));
    }
    bool Select(const std::string& path) {
        return Until([&] { return Page().SelectPath(QString::fromStdString(path)); });
    }
    QString Hint() { return app->MainWindow().HintText(); }
    // The tree shows the drive the box shows (home's own folder when no
    // drive holds it), as its one top item, with the home folder chosen.
    bool ShowsHomeDrive() {
        const int shown = Page().DriveBox().currentIndex();
        const QString root = shown >= 0 ? Page().DriveRootAt(shown) : TDataLineController::HomeFolder();
        QTreeView& tree = Page().Tree();
        return Page().TreeRoot() == root && tree.model()->rowCount(tree.rootIndex()) == 1 &&
               tree.model()->index(0, 0, tree.rootIndex()) == Page().TreeIndex(root) &&
               Page().TargetFolder() == TDataLineController::HomeFolder();
    }
    // A left click on the row of `path`, as the user picks it.
    void Click(const QString& path, Qt::MouseButton button = Qt::LeftButton) {
        QTreeView& tree = Page().Tree();
        const QPoint at = tree.visualRect(Page().TreeIndex(path)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tree.viewport()->mapToGlobal(at), button, button,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &release);
    }

    testsupport::ScratchFolder program, files;
    int serial = 0;
    TDataLineController dataline;
    std::unique_ptr<TTavrinApp> app;
};

TEST_F(DataLinePageTest, AMountedDriveTakesTheCurrentListAndItsRemovalSendsTheTreeHome) {
    EXPECT_TRUE(ShowsHomeDrive());
    testsupport::MountedDrive drive;
    RecordProperty("drive", drive.Note());
    std::cout << "[ drive    ] " << drive.Note() << "\n";
    const QString root = QString::fromStdString(drive.root());
    if (drive.Mounted()) {
        ASSERT_TRUE(Until([&] { return BoxLists(drive.root()); })) << "the mount is followed live";
        if (drive.Fat()) {
            // Removable media: the drive refresh two seconds later shows it.
            ASSERT_TRUE(Until([&] { return Page().TreeRoot() == root; }));
        } else {
            int index = -1;
            for (int i = 0; i < Page().DriveBox().count(); ++i) {
                if (Page().DriveRootAt(i) == root) index = i;
            }
            // As the user picks it.
            Page().DriveBox().setCurrentIndex(index);
            emit Page().DriveBox().activated(index);
        }
        EXPECT_EQ(Page().TreeRoot(), root);
        EXPECT_EQ(Page().DriveRootAt(Page().DriveBox().currentIndex()), root);
    } else {
        Page().SetTreeRoot(root);
    }

    const std::string game(300 * 1024, 'g');
    Add("game.jar", game);
    Add("waiting.mid", "w", 0);
    Add("ring.mid", "first ring");
    ASSERT_TRUE(Select(drive.root()));
    EXPECT_FALSE(PressSend());
    EXPECT_EQ(ReadFile(drive.root() + "/game.jar"), game);
    EXPECT_EQ(ReadFile(drive.root() + "/ring.mid"), "first ring");
    EXPECT_EQ(Hint(), "ring.mid 成功,需手机安装");
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 1u);
    EXPECT_EQ(app->Lists().Count(ListKind::History), 2u);
    EXPECT_TRUE(app->Timer(12).isActive());
    EXPECT_FALSE(Page().Progress().isVisible());
    // The tree shows the copied files (its model reads the folder in the background).
    EXPECT_TRUE(Until([&] { return Page().Folders().index(root + "/ring.mid").isValid(); }));
    Shot(app->MainWindow(), "dataline_page.png");

    // The same name again: No keeps the old file, Yes replaces it.
    Add("ring.mid", "second ring");
    const std::optional<SeenMessageBox> no = PressSend(QMessageBox::No);
    ASSERT_TRUE(no);
    EXPECT_EQ(no->caption, "提示信息");
    EXPECT_EQ(no->text, "该文件已经存在，是否要覆盖该文件？");
    EXPECT_EQ(ReadFile(drive.root() + "/ring.mid"), "first ring");
    EXPECT_EQ(Hint(), "ring.mid  发送失败,请查看USB");
    EXPECT_TRUE(PressSend(QMessageBox::Yes));
    EXPECT_EQ(ReadFile(drive.root() + "/ring.mid"), "second ring");
    EXPECT_EQ(dataline.Counters().success, 3u);
    EXPECT_EQ(dataline.Counters().failure, 1u);

    if (!drive.Mounted()) GTEST_SKIP() << "removal not checked: " << drive.Note();
    drive.Unmount();
    ASSERT_TRUE(Until([&] { return ShowsHomeDrive(); }));
    EXPECT_FALSE(BoxLists(drive.root()));
}

TEST_F(DataLinePageTest, NewFolderAndTheTargetChecks) {
    testsupport::ScratchFolder target;
    Page().SetTreeRoot(QString::fromStdString(target.path()));
    Add("a.jar", "a");
    // Nothing selected: each button says what is missing.
    std::optional<SeenMessageBox> box = AnswerMessageBox([&] { Page().SendButton().click(); }, QMessageBox::Ok);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "请选择发送的路径");
    box = AnswerMessageBox([&] { Page().NewFolderButton().click(); }, QMessageBox::Ok);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "请选择文件路径");

    // The root itself (an empty card) is a row of its own to pick.
    const QString top = QDir::cleanPath(QString::fromStdString(target.path()));
    ASSERT_TRUE(Until([&] { return !Page().Tree().visualRect(Page().TreeIndex(top)).isEmpty(); }));
    Click(top);
    ASSERT_EQ(Page().TargetFolder(), top);
    Page().NewFolderButton().click();
    Page().NewFolderButton().click();
    EXPECT_EQ(target.Entries().size(), 2u);
    EXPECT_TRUE(fs::is_directory(target / "新建文件夹"));
    EXPECT_TRUE(fs::is_directory(target / "新建文件夹1"));

    // A right click selects the row under it; a file stands for its folder.
    WriteFile(target / "新建文件夹1/old.txt", "x");
    QTreeView& tree = Page().Tree();
    tree.expandAll();
    const QString old = QString::fromStdString(target / "新建文件夹1/old.txt");
    ASSERT_TRUE(Until([&] {
        const QModelIndex i = Page().TreeIndex(old);
        tree.expand(i.parent());
        return i.isValid() && tree.visualRect(i).isValid() && !tree.visualRect(i).isEmpty();
    }));
    const QModelIndex file = Page().TreeIndex(old);
    Click(old, Qt::RightButton);
    EXPECT_EQ(tree.currentIndex(), file);
    EXPECT_EQ(Page().FolderEdit().text().toStdString(), target / "新建文件夹1");

    // A Bluetooth run holds the gate: the copy waits for it.
    ASSERT_TRUE(dataline.Gate().TryBegin(phone::TransferKind::BluetoothSend));
    Page().SendButton().click();
    EXPECT_FALSE(dataline.RunGoing());
    EXPECT_EQ(Hint(), "手机传送正在进行，请稍后再发送");
    dataline.Gate().End(phone::TransferKind::BluetoothSend);
    // A scan round leaves the list alone: the copy starts once it ended.
    ASSERT_TRUE(dataline.Gate().TryBegin(phone::TransferKind::ScanRound));
    Page().SendButton().click();
    EXPECT_FALSE(dataline.RunGoing());
    dataline.Gate().End(phone::TransferKind::ScanRound);
    ASSERT_TRUE(Until([&] { return fs::exists(target / "新建文件夹1/a.jar") && !dataline.RunGoing(); }));
    EXPECT_EQ(ReadFile(target / "新建文件夹1/a.jar"), "a");
}

TEST_F(DataLinePageTest, TheUsageReportCarriesTheRunsCountsUnlessSwitchedOff) {
    testsupport::ScratchFolder target;
    Page().SetTreeRoot(QString::fromStdString(target.path()));
    Add("a.jar", "a");
    Add("b.jar", "b");
    ASSERT_TRUE(Select(target.path()));
    EXPECT_FALSE(PressSend());

    testsupport::ScriptedPeer site({{testsupport::ExpectHead(), testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                     testsupport::Close()}});
    app->Settings().SiteAddress = site.Url("");
    dataline.SendFeedback(90);
    ASSERT_TRUE(site.Finish()) << site.Failures();
    ASSERT_EQ(site.Received().size(), 1u);
    EXPECT_EQ(site.Received()[0].substr(0, site.Received()[0].find("\r\n")),
              "GET /Core.php?control=ZuvoZivi&action=feedback&usbsucc=2&usbfail=0&bthsucc=0&bthfail=0&bthtout=0"
              "&usetime=90&bthaddr=&resave1=&resave2= HTTP/1.1");

    testsupport::ScriptedPeer off({{testsupport::ExpectHead(), testsupport::Close()}});
    app->Settings().SiteAddress = off.Url("");
    app->Settings().UsageReport = false;
    dataline.SendFeedback(1);
    EXPECT_EQ(off.Accepted(), 0);
}

}  // namespace
}  // namespace tavrin::ui::testing
