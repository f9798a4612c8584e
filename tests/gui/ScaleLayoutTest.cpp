// The windows at the scale the run's screen has: 100 % in the suite's own
// run, 150 % and 200 % in ctest entries of their own (QT_SCALE_FACTOR) and
// 200 % on a Wayland desktop (a weston output of scale 2). Each page of the
// main window and each dialog is checked by geometry (tests/gui/LayoutCheck.h:
// whole texts, no covered controls, pictures as sharp as the screen) and
// written to <build>/screenshots/scale-<percent>[-<platform>]/ for review.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/advertising/AboutForm.h"
#include "app/ui/advertising/AdWindow.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/bluetooth/ConfirmPairingForm.h"
#include "app/ui/bluetooth/RequestPINForm.h"
#include "app/ui/dataline/DataLineController.h"
#include "app/ui/dialogs/FormFileInfo.h"
#include "app/ui/dialogs/SetupForm.h"
#include "app/ui/downloads/NewDownForm.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/gui/LayoutCheck.h"
#include "tests/gui/VeskFormFixture.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;

// "scale-200" at 200 %, with the platform's name unless it is offscreen.
QString ScaleFolder() {
    // The device pixel ratio names the folder in percent: 1.5 gives 150, hence scale-150
    // offscreen, or scale-200-wayland for a Wayland run at 2.0; the name is rebuilt at each call.
    const qreal dpr = qApp->devicePixelRatio();
    QString name = QStringLiteral("scale-%1").arg(std::lround(dpr * 100));
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) name += "-" + QGuiApplication::platformName();
    return QStringLiteral(TAVRIN_SCREENSHOT_DIR "/") + name;
}

// The window is laid out and painted; its faults are checked and its
// picture saved as `name`.png. The picture is the window's own (the
// widgets drawn at the screen's scale), so it also shows what a platform
// without a compositor's picture draws.
void CheckAndShoot(QWidget& window, const char* name) {
    SCOPED_TRACE(name);
    // The wait's result is not checked: a window that never becomes visible is still checked and
    // shot.
    Until([&] { return window.isVisible(); }, 5000);
    // Lets pending layout and paint events run so the geometry checked is the final one.
    Flush();
    const std::vector<std::string> faults = LayoutFaults(window);
    EXPECT_TRUE(faults.empty()) << FaultLines(faults);
    const QPixmap picture = window.grab();
    // The grabbed picture must carry the window's own pixel ratio, which shows it was drawn at the
    // screen's scale rather than scaled up afterwards.
    EXPECT_NEAR(picture.devicePixelRatio(), window.devicePixelRatioF(), 0.01);
    // The folder is made on every call, so whichever test shoots first finds it in place.
    QDir().mkpath(ScaleFolder());
    EXPECT_TRUE(picture.save(ScaleFolder() + "/" + QLatin1String(name) + ".png", "PNG"));
}

// Answers every open or start request with success and does nothing, so the about and advertising
// windows can be built without anything leaving the test.
struct NoLauncher : IDesktopLauncher {
    bool OpenUrl(const QUrl&) override { return true; }
    bool StartProgram(const QString&, const QStringList&) override { return true; }
};

// Two phones and no push endpoint; the second has a long mixed-script name so the device list is
// laid out with a name that may not fit its column.
std::string World() {
    return "[Stacks]\nMicrosoft=ready\n"
           "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Desk\n"
           "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Demo Phone\nClassOfDevice=0x5A020C\n"
           "[Device2]\nAddress=(00:11:22:33:44:66)\nName=一部名字很长的手机 Nokia N95 8GB\nClassOfDevice=0x5A020C\n";
}

// The application with its Bluetooth page over the stand-in stacks (two
// phones seen) and its data-line page, rows in every state.
class ScaleLayout : public ::testing::Test {
protected:
    // Both controllers fill the hooks before the application is built, because the hooks are moved
    // into it, and attach only afterwards, because they need the application; Start comes last.
    void SetUp() override {
        world.Write(World());
        TAppHooks hooks;
        bluetooth.FillHooks(hooks);
        dataline.FillHooks(hooks);
        app = std::make_unique<TTavrinApp>(model::MakeProgramLayout(program.path()), std::move(hooks));
        bluetooth.Attach(*app);
        dataline.Attach(*app);
        app->Start({});
        // The window is set back to normal and given the same logical size of 1016 by 668 at every
        // scale, so only the scale differs between runs.
        app->MainWindow().setWindowState(Qt::WindowNoState);
        app->MainWindow().resize(1016, 668);
        ASSERT_TRUE(Until([&] { return bluetooth.ScanSuspended() && bluetooth.Page()->SendButton().isEnabled(); }));
    }
    // The data line goes down before Bluetooth, since the device it uses comes from the Bluetooth
    // controller.
    void TearDown() override {
        EXPECT_TRUE(dataline.Shutdown(10000));
        EXPECT_TRUE(bluetooth.Shutdown(10000));
        app.reset();
    }
    // A picture file of the run (a sky over a beach).
    std::string Photo() {
        // A 320 by 240 picture: rows above 150 blend from (80, 160, 240) at the top to (129, 197,
        // 240) at row 149, rows below from (240, 210, 150) to (240, 166, 150) at row 239, so its
        // thumbnail is not one flat colour.
        QImage beach(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < beach.height(); ++y)
            for (int x = 0; x < beach.width(); ++x)
                beach.setPixelColor(x, y, y < 150 ? QColor(80 + y / 3, 160 + y / 4, 240) : QColor(240, 210 - (y - 150) / 2, 150));
        const std::string path = files / "夏日海滩壁纸.jpg";
        beach.save(QString::fromStdString(path), "JPG");
        return path;
    }
    // Five entries go straight into the current list, then one more whose row is set to 57 %, plus
    // one each in history and recycle; the three views are rebuilt only at the end.
    void FillLists() {
        const std::string photo = Photo();
        const std::string jar = files / "mario.jar";
        std::ofstream(jar, std::ios::binary) << std::string(12000, 'j');
        model::TFileInfo downloading = Entry(0, "周杰伦 - 稻香.mp3", files / "稻香.mp3");
        for (const model::TFileInfo& e :
             {Entry(1, "超级玛丽经典版.jar", jar, "http://127.0.0.1/mario.jar"),
              Entry(1, "一首名字特别特别长的手机铃声原唱完整版.mp3", files / "long.mp3"), Entry(3, "夏日海滩壁纸.jpg", photo),
              Entry(4, "三国演义（电子书）.umd", files / "sanguo.umd"), Entry(6, "主题-蓝色星空.thm", files / "star.thm")})
            app->Lists().AppendToCurrent(model::EncodeEntry(e));
        // The returned line number is what UpdateCurrentRow needs to find this entry's row.
        const std::size_t line = app->Lists().AppendToCurrentWithRow(model::EncodeEntry(downloading));
        app->Lists().UpdateCurrentRow(line, "57%");
        app->Lists().AppendToHistory(model::EncodeEntry(Entry(2, "sent.mp3", files / "sent.mp3")));
        app->Lists().AppendToRecycle(model::EncodeEntry(Entry(5, "old.mid", files / "old.mid")));
        for (model::ListKind kind : {model::ListKind::Current, model::ListKind::History, model::ListKind::Recycle})
            app->Lists().RebuildView(kind);
        Flush();
    }

    // As in the receive test, the world's libraries are added before winsock and api load them;
    // dataline asks for the Bluetooth device through a lambda, so it only needs bluetooth once it
    // runs.
    bluetooth::testing::StackWorld world;
    bool librariesAdded_ = (world.AddAll(), true);
    testsupport::ScratchFolder program, files;
    bluetooth::TBFWinsock winsock{bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    bluetooth::TBFAPI api{winsock, bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    platform::KeyStore keys{(fs::path(program.path()) / "keys.ini").string()};
    TBluetoothController bluetooth{api, keys};
    TDataLineController dataline{[this] { return bluetooth.Device(); }};
    std::unique_ptr<TTavrinApp> app;
};

// The check itself, at the run's scale, on a window with one fault of each
// kind: a caption wider than its button, a label taller than its room, two
// buttons on top of each other, a label out of its window and a picture
// made for 100 %, which is a fault only where the screen scales.
TEST(ScaleLayoutCheck, SeesEachKindOfFault) {
    // Each widget carries one fault in a 200 by 100 window: a long caption in a 40-pixel button, a
    // label 6 pixels high, two 40 by 24 buttons overlapping from (120, 10) to (140, 24), a label
    // reaching to (220, 104), and a 24 by 24 pixmap in a 24 by 24 label, a quarter of the pixels a
    // ratio of 2 needs.
    QWidget window;
    window.resize(200, 100);
    auto* cut = new QPushButton(QStringLiteral("一个很长很长的按钮标题"), &window);
    cut->setGeometry(0, 0, 40, 24);
    auto* low = new QLabel(QStringLiteral("矮"), &window);
    low->setGeometry(0, 30, 40, 6);
    auto* under = new QPushButton(QStringLiteral("下"), &window);
    under->setGeometry(100, 0, 40, 24);
    auto* over = new QPushButton(QStringLiteral("上"), &window);
    over->setGeometry(120, 10, 40, 24);
    auto* out = new QLabel(QStringLiteral("外"), &window);
    out->setGeometry(180, 80, 40, 24);
    auto* picture = new QLabel(&window);
    QPixmap flat(24, 24);
    flat.fill(Qt::blue);
    picture->setPixmap(flat);
    picture->setGeometry(60, 60, 24, 24);
    for (auto [w, name] : {std::pair<QWidget*, const char*>{cut, "cut"}, {low, "low"}, {under, "under"}, {over, "over"},
                           {out, "out"}, {picture, "picture"}})
        w->setObjectName(QLatin1String(name));
    window.show();
    Flush();
    const std::vector<std::string> named = LayoutFaults(window);
    // A fault line counts for a widget when it holds '#' with the widget's object name and the
    // word for the kind of fault.
    const auto count = [&](const char* name, const char* what) {
        return std::count_if(named.begin(), named.end(), [&](const std::string& f) {
            return f.find(std::string("#") + name) != std::string::npos && f.find(what) != std::string::npos;
        });
    };
    EXPECT_EQ(count("cut", "needs"), 1) << FaultLines(named);
    EXPECT_EQ(count("low", "needs"), 1) << FaultLines(named);
    // Only the later button, over, is expected as the one that covers; under is not counted.
    EXPECT_EQ(count("over", "covers"), 1) << FaultLines(named);
    EXPECT_EQ(count("out", "sticks out"), 1) << FaultLines(named);
    EXPECT_EQ(count("picture", "pixels for"), window.devicePixelRatioF() > 1 ? 1 : 0) << FaultLines(named);
    // Four faults at 100 %, five where the screen scales and the flat picture counts as well.
    EXPECT_EQ(named.size(), window.devicePixelRatioF() > 1 ? 5u : 4u) << FaultLines(named);
}

// The pages run in order on one window and each leaves its state to the next: the hint shown for
// the Bluetooth page is hidden on the data-line page, and the column is folded last, on the
// recycle panel.
TEST_F(ScaleLayout, MainWindowPages) {
    FillLists();
    TVeskForm& main = app->MainWindow();
    main.show();
    const struct {
        const char* name;
        std::function<void()> show;
    } pages[] = {
        {"main-bluetooth",
         [&] {
             main.ShowDevicePage(TDevicePane::kBluetooth);
             main.ShowListPanel(1);
             main.ShowHint(QStringLiteral("正在发送: 超级玛丽经典版.jar  (2/7)"));
             QListView& devices = bluetooth.Page()->DeviceView();
             devices.setCurrentIndex(devices.model()->index(1, 0));
             // Emitting the signal runs the double-click handler on the second, long-named phone
             // without synthesised mouse events.
             emit devices.doubleClicked(devices.model()->index(1, 0));  // locks the phone
         }},
        {"main-dataline",
         [&] {
             main.HideHint();
             main.ShowDevicePage(TDevicePane::kDataLine);
         }},
        {"main-history", [&] { main.ShowListPanel(2); }},
        {"main-recycle-resources", [&] { main.ShowListPanel(3); }},
        {"main-list-column-folded", [&] { main.ToggleSlide(); }},
    };
    for (const auto& page : pages) {
        page.show();
        CheckAndShoot(main, page.name);
    }
}

// Options is opened once by the first entry and only switched by the next four, and each file-info
// entry closes what the one before left open, so the entries must stay in this order.
TEST_F(ScaleLayout, Dialogs) {
    NoLauncher launcher;
    TVeskForm& main = app->MainWindow();
    main.show();
    const std::string photo = Photo();
    const struct {
        const char* name;
        std::function<QWidget*()> show;
    } dialogs[] = {
        {"options-1", [&]() -> QWidget* { app->ShowOptions(&main); app->Options().ShowPage(1); return &app->Options(); }},
        {"options-2", [&]() -> QWidget* { app->Options().ShowPage(2); return &app->Options(); }},
        {"options-3", [&]() -> QWidget* { app->Options().ShowPage(3); return &app->Options(); }},
        {"options-4", [&]() -> QWidget* { app->Options().ShowPage(4); return &app->Options(); }},
        {"options-5", [&]() -> QWidget* { app->Options().ShowPage(5); return &app->Options(); }},
        {"file-info-picture",
         [&]() -> QWidget* {
             app->Options().close();
             // One entry has a picture file and a source link, the next a jar with no link, so
             // both the picture and the placeholder layout of the dialog are checked.
             app->ShowFileProperties(Entry(1, "夏日海滩壁纸.jpg", photo, "http://127.0.0.1:8088/files/pic1.jpg"), &main, 100, 160);
             return &app->FileInfo();
         }},
        {"file-info-placeholder",
         [&]() -> QWidget* {
             app->FileInfo().close();
             app->ShowFileProperties(Entry(1, "超级玛丽经典版.jar", files / "mario.jar"), &main, 100, 160);
             return &app->FileInfo();
         }},
    };
    for (const auto& d : dialogs) CheckAndShoot(*d.show(), d.name);
    app->FileInfo().close();

    // The dialogs the application makes on demand.
    model::TSettings settings;
    // Built here with default settings; the same dialog is shot once after opening a link and once
    // after opening a text.
    TnewDown download(settings, QStringLiteral("/prog/downloads/"), {});
    download.OpenLink(QStringLiteral("http://127.0.0.1:8088/files/game1.jar"), QStringLiteral("超级玛丽"), {}, {});
    CheckAndShoot(download, "new-download-link");
    download.OpenText(QStringLiteral("一段要保存到手机上的文字"));
    CheckAndShoot(download, "new-download-text");
    download.close();

    TfrmAboutUs about(launcher);
    // Centred in a fixed 1280 by 1024 rectangle, so where it lands does not depend on the run's
    // screen.
    about.ShowCentred(QRect(0, 0, 1280, 1024));
    CheckAndShoot(about, "about");
    about.close();

    TadWindow pop(launcher);
    pop.SetText(QStringLiteral("新版铃声上线：周杰伦最新单曲抢先下载，点击查看详情"));
    pop.show();
    CheckAndShoot(pop, "advertising-popup");
    pop.close();

    TfmRequestPIN pin;
    pin.show();
    CheckAndShoot(pin, "pin-request");
    pin.close();

    // The pairing dialog comes in two kinds, a question and a notice, each shown, shot and closed
    // on its own.
    TfmConfirmPairing question(TfmConfirmPairing::Kind::Question, QStringLiteral("(00:11:22:33:44:55)"),
                               QStringLiteral("请确认设备上显示的配对码为 004321"));
    question.show();
    CheckAndShoot(question, "pairing-question");
    question.close();
    TfmConfirmPairing notice(TfmConfirmPairing::Kind::Notice, QStringLiteral("(00:11:22:33:44:55)"),
                             QStringLiteral("请在设备上输入配对码 004321"));
    notice.show();
    CheckAndShoot(notice, "pairing-notice");
    notice.close();
}

}  // namespace
}  // namespace tavrin::ui::testing
