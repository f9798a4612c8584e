// The remote configuration in the running application against the demo site
// on loopback: banner links, the animations, the pop-up on the third tick
// (ticks injected), the retry timer, the update offer and the about box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMovie>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/advertising/AboutForm.h"
#include "app/ui/advertising/AdArea.h"
#include "app/ui/advertising/AdController.h"
#include "app/ui/advertising/AdWindow.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/downloads/NewDownForm.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "platform/Text.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/gui/RealScreen.h"
#include "tests/support/DemoSite.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::ui::testing {
namespace {

struct RecordingLauncher : IDesktopLauncher {
    std::vector<QString> opened;
    std::vector<QStringList> started;  // program, then its arguments
    bool browser = true;  // false: a desktop without a browser
    bool OpenUrl(const QUrl& url) override {
        opened.push_back(url.toString());
        return browser;
    }
    bool StartProgram(const QString& program, const QStringList& args) override {
        started.push_back(QStringList{program} + args);
        return true;
    }
};

// The application as the program wires it, on a site address, started with
// `args`; `Loaded` waits for the end of the first load.
class AdApp {
public:
    AdApp(const std::string& site, std::vector<std::string> args = {},
          std::function<void(TAdController&)> prepare = {})
        : ads(&launcher) {
        std::filesystem::create_directories(program / "ParaFile");
        platform::WriteFileAtomic(program / "ParaFile/Config.ini", "[Site]\r\nAddress=" + site + "\r\n");
        ads.SetLoadTweak([](remote::TAdLoadSettings& s) {
            s.readTimeOutMs = 10000;
            s.requestLimitMs = 20000;
        });
        if (prepare) prepare(ads);
        QObject::connect(&ads, &TAdController::loadEnded, [this](bool loaded) { ended.push_back(loaded); });
        QObject::connect(&ads, &TAdController::updateOffered,
                         [this](const QString& v, const QString& a) { offers.push_back(v + " " + a); });
        QObject::connect(&ads, &TAdController::offerFailed, [this](const QString& text) { said.push_back(text); });
        TAppHooks hooks;
        downloads.FillHooks(hooks);
        ads.FillHooks(hooks);
        app = std::make_unique<TTavrinApp>(model::MakeProgramLayout(program.path()), std::move(hooks));
        downloads.Attach(*app);
        downloads.SetDialogMovies([this] { return ads.DialogMovies(); });
        ads.Attach(*app);
        app->Start(args);
        downloads.ConnectWindow();
        app->MainWindow().setWindowState(Qt::WindowNoState);
        app->MainWindow().resize(1016, 668);
    }
    ~AdApp() {
        EXPECT_TRUE(ads.Shutdown(10000));
        EXPECT_TRUE(downloads.Shutdown(10000));
        app.reset();
    }
    bool Loaded() { return Until([this] { return !ended.empty(); }, 60000) && ended.front(); }

    testsupport::ScratchFolder program;
    RecordingLauncher launcher;
    TAdController ads;
    TDownloadController downloads;
    std::unique_ptr<TTavrinApp> app;
    std::vector<bool> ended;
    std::vector<QString> offers;
    std::vector<QString> said;
};

TEST(Advertising, DemoSiteBannersAnimationsAndThePopupOnTheThirdTick) {
    testsupport::DemoSite site;
    AdApp a(site.Address());
    ASSERT_TRUE(a.Loaded());
    EXPECT_TRUE(a.app->Timer(4).isActive());
    EXPECT_FALSE(a.app->Timer(7).isActive());
    EXPECT_TRUE(a.offers.empty());  // the demo site's version is ours
    TAdArea& area = *a.ads.Area();
    ASSERT_NE(area.Banner(1), nullptr);
    EXPECT_TRUE(area.Banner(1)->isHidden());  // until the next tick

    a.app->MainWindow().show();
    EXPECT_TRUE(a.ads.Rotation().PopupArmed());
    EXPECT_EQ(a.ads.Rotation().Ticks(), 0);
    for (int tick = 1; tick <= 3; ++tick) {
        EXPECT_FALSE(a.ads.AdWindow()->isVisible()) << tick;
        a.ads.Timer4Timer();
    }
    // The third tick: the pop-up, below the screen, rising.
    TadWindow& pop = *a.ads.AdWindow();
    ASSERT_TRUE(pop.isVisible());
    EXPECT_EQ(pop.Label1->text(), QStringLiteral("会员主题上线，限时免费下载"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(pop.x(), screen.width() - 255);
    EXPECT_EQ(pop.y(), screen.height());
    EXPECT_TRUE(pop.Timer1().isActive());
    pop.Timer1().stop();  // the ticks are driven by hand below

    // Banners and the animation of the main window.
    EXPECT_TRUE(area.Banner(1)->isVisible());
    EXPECT_EQ(area.Banner(1)->text(), QStringLiteral("资源首页"));
    EXPECT_EQ(area.Banner(1)->toolTip(), QString::fromStdString(site.Url("minisite.php")));
    EXPECT_EQ(area.Banner(2)->text(), QStringLiteral("Java游戏"));
    EXPECT_TRUE(area.Banner(3)->isHidden());
    ASSERT_TRUE(area.ShockwaveFlash1->isVisible());
    ASSERT_NE(area.ShockwaveFlash1->movie(), nullptr);
    EXPECT_EQ(area.ShockwaveFlash1->movie()->frameCount(), 4);
    EXPECT_TRUE(area.Image21->isHidden());
    Until([&] { return area.ShockwaveFlash1->movie()->currentFrameNumber() > 0; }, 3000);
    Shot(a.app->MainWindow(), "main-window-advertising.png");

    // A banner opens its address (no browser here: the desktop's, http only).
    area.Banner(1)->click();
    ASSERT_EQ(a.launcher.opened.size(), 1u);
    EXPECT_EQ(a.launcher.opened[0], QString::fromStdString(site.Url("minisite.php")));

    // The slide: six steps of 31 pixels, then still; closed on tick 101.
    for (int i = 0; i < 10; ++i) pop.SlideTick();
    EXPECT_EQ(pop.y(), screen.height() - 186);
    Shot(pop, "advertising-popup.png");
    for (int i = 10; i < 100; ++i) pop.SlideTick();
    EXPECT_TRUE(pop.isVisible());
    pop.Timer1().start();
    pop.SlideTick();
    EXPECT_FALSE(pop.isVisible());
    EXPECT_FALSE(pop.Timer1().isActive());
    // Shown once only.
    for (int i = 0; i < 5; ++i) a.ads.Timer4Timer();
    EXPECT_FALSE(pop.isVisible());

    // The new-download dialog plays its animation at its next banner turn.
    a.app->NewDownload();
    TnewDown* dialog = a.downloads.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->ShockwaveFlash1->isHidden());
    dialog->BannerTick();
    EXPECT_TRUE(dialog->ShockwaveFlash1->isVisible());
    EXPECT_TRUE(dialog->Image2->isHidden());
    ASSERT_NE(dialog->ShockwaveFlash1->movie(), nullptr);
    dialog->CloseDialog();
}

TEST(Advertising, PopupTextOpensOnlyWebAddresses) {
    RecordingLauncher launcher;
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {{"http://127.0.0.1/a", true}, {"https://127.0.0.1/b", true}, {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false}, {"/tmp/x", false}, {"", false}};
    for (const Case& c : cases) {
        TadWindow pop(launcher);
        launcher.opened.clear();
        pop.Pop(QRect(0, 0, 800, 600), QStringLiteral("文字"), QString::fromLatin1(c.address));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(pop.Label1, &release);
        EXPECT_EQ(launcher.opened.size(), c.opened ? 1u : 0u) << c.address;
        EXPECT_FALSE(pop.isVisible()) << c.address;
    }
}

// Banner addresses come from the remote configuration: as with the pop-up,
// only web addresses open, in a tab as in the desktop's browser.
TEST(Advertising, BannersOpenOnlyWebAddresses) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {{"http://127.0.0.1/a", true},  {"https://127.0.0.1/b", true}, {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false}, {"/tmp/x", false},             {"ftp://127.0.0.1/c", false},
                          {"http:///nohost", false}};
    std::string config = "1.2.11\r\n\r\n";
    for (const Case& c : cases) {
        config += "i        " + std::to_string(&c - cases + 1) + "b" + std::to_string(&c - cases + 1) +
                  "clickurl=" + c.address + "\r\n";
    }
    const testsupport::Script answer = {
        testsupport::ExpectHead(),
        testsupport::Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(config.size()) + "\r\n\r\n" + config),
        testsupport::Close()};
    testsupport::ScriptedPeer site({answer, answer});
    for (const bool inTab : {true, false}) {
        SCOPED_TRACE(inTab ? "in a tab" : "in the desktop's browser");
        std::vector<QString> tabs;
        AdApp a(site.Url("/"), {}, [&](TAdController& ads) {
            if (inTab) ads.SetOpenInTab([&tabs](const QString& address) { tabs.push_back(address); });
        });
        ASSERT_TRUE(a.Loaded());
        a.ads.Timer4Timer();  // shows the banners
        std::vector<QString> expected;
        for (const Case& c : cases) {
            QToolButton* banner = a.ads.Area()->Banner(static_cast<int>(&c - cases + 1));
            ASSERT_NE(banner, nullptr);
            ASSERT_EQ(banner->toolTip(), QString::fromLatin1(c.address));
            banner->click();
            if (c.opened) expected.push_back(QString::fromLatin1(c.address));
        }
        EXPECT_EQ(inTab ? tabs : a.launcher.opened, expected);
        EXPECT_TRUE((inTab ? a.launcher.opened : tabs).empty());
    }
    EXPECT_TRUE(site.Finish()) << site.Failures();
}

TEST(Advertising, BothConfigurationsMissingRetryInTenMinutes) {
    testsupport::DemoSite site;
    AdApp a(site.Url("nothing-here/"));
    ASSERT_TRUE(Until([&] { return !a.ended.empty(); }, 60000));
    EXPECT_FALSE(a.ended.front());
    EXPECT_TRUE(a.app->Timer(7).isActive());
    EXPECT_EQ(a.app->Timer(7).interval(), 600000);
    EXPECT_FALSE(a.app->Timer(4).isActive());
    // Timer7's turn starts the whole load again.
    a.app->Timer(7).start(1);
    ASSERT_TRUE(Until([&] { return a.ads.LoadsStarted() == 2; }));
    ASSERT_TRUE(Until([&] { return a.ended.size() == 2; }, 60000));
}

// A site whose configuration names a newer version (and a pop-up text).
std::string NewerSite(const testsupport::DemoSite& site) {
    const std::string folder = site.Root() + "newer/config/";
    std::filesystem::create_directories(folder);
    platform::WriteFileAtomic(folder + "pelzoconfig1211.txt", "1.3.0\r\n" + site.Url("update/") +
                                                                  "\r\nr        新版本上线clickurl=" +
                                                                  site.Url("list2.html") + "\r\n");
    return site.Url("newer/");
}

TEST(Advertising, ANewerVersionIsOfferedAndNothingRunsUntilTheUserAgrees) {
    testsupport::DemoSite site;
    const std::string newer = NewerSite(site);
    const QString address = QString::fromStdString(site.Url("update/"));
    {
        AdApp a(newer);
        ASSERT_TRUE(a.Loaded());
        ASSERT_EQ(a.offers, std::vector<QString>{"1.3.0 " + address});
        // The box asks; until it is answered nothing is started or opened.
        QMessageBox* box = a.app->MainWindow().findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(Until([&] { return box->isVisible(); }));
        EXPECT_TRUE(box->text().contains(QStringLiteral("1.3.0")));
        EXPECT_TRUE(box->text().contains(address));
        Shot(*box, "update-offer.png");
        EXPECT_TRUE(a.launcher.started.empty());
        EXPECT_TRUE(a.launcher.opened.empty());
        EXPECT_FALSE(a.app->Timer(9).isActive());
        // The updater beside the program, then the close timer.
        const QString updater = QString::fromStdString(a.program / "UpdateApp");
        QFile file(updater);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QPushButton* agree = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("立即更新")) agree = qobject_cast<QPushButton*>(b);
        }
        ASSERT_NE(agree, nullptr);
        agree->click();
        ASSERT_EQ(a.launcher.started.size(), 1u);
        EXPECT_EQ(a.launcher.started[0], (QStringList{updater, address, QStringLiteral("tavrin")}));
        EXPECT_TRUE(a.app->Timer(9).isActive());
    }

    // The other answers, and agreeing without an updater; without a browser
    // either, the user is told instead of nothing happening.
    using Choice = TAdController::UpdateChoice;
    struct Case {
        Choice choice;
        bool browser;
        bool opened;
        const char* said;
    };
    const Case cases[] = {
        {Choice::Later, true, false, nullptr},
        {Choice::ShowPage, true, true, nullptr},
        {Choice::Update, true, true, nullptr},
        {Choice::Later, false, false, nullptr},
        {Choice::ShowPage, false, true, "无法打开新版本的网址："},
        {Choice::Update, false, true, "没有可以运行的更新程序，也无法打开新版本的网址："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.choice) << " browser=" << c.browser);
        AdApp a(newer, {}, [&](TAdController& ads) {
            ads.SetUpdateAnswer([&](const QString&, const QString&) { return c.choice; });
        });
        a.launcher.browser = c.browser;  // the answer comes with the load's end
        ASSERT_TRUE(a.Loaded());
        EXPECT_EQ(a.offers.size(), 1u);
        EXPECT_TRUE(a.launcher.started.empty());
        EXPECT_EQ(a.launcher.opened, c.opened ? std::vector<QString>{address} : std::vector<QString>{});
        EXPECT_FALSE(a.app->Timer(9).isActive());
        if (c.said == nullptr) {
            EXPECT_TRUE(a.said.empty());
        } else {
            ASSERT_EQ(a.said.size(), 1u);
            EXPECT_TRUE(a.said[0].startsWith(QString::fromUtf8(c.said)) && a.said[0].contains(address))
                << a.said[0].toStdString();
        }
    }
}

// The main window shown maximised, as the program shows it, and the update
// offer the load brings over it; null when none was shown.
QMessageBox* OfferOverTheMainWindow(AdApp& a) {
    a.app->MainWindow().showMaximized();
    if (!a.Loaded()) return nullptr;
    auto* box = a.app->MainWindow().findChild<QMessageBox*>();
    if (box == nullptr || !Until([&] { return box->isVisible(); })) return nullptr;
    return box;
}

TEST(Advertising, OnRealScreenTheOfferStaysAboveTheMainWindowUntilAnswered) {
    if (!OnRealScreen() || !ExpectsWindowManager()) GTEST_SKIP() << "needs a window manager (its own ctest entry)";
    ASSERT_TRUE(WindowManagerRuns());
    testsupport::DemoSite site;
    AdApp a(NewerSite(site));
    TVeskForm& main = a.app->MainWindow();
    QMessageBox* box = OfferOverTheMainWindow(a);
    ASSERT_NE(box, nullptr) << "no update offer was shown";
    // Both are asked each time: a window's native window may be made anew.
    const auto above = [&] { return StackedAbove(box->winId(), main.winId()); };
    const auto order = [&] {
        std::ostringstream text;
        text << std::hex << "box 0x" << box->winId() << ", main 0x" << main.winId() << ", stacking bottom first:";
        for (const unsigned long id : ClientStacking()) text << " 0x" << id;
        return text.str();
    };
    EXPECT_TRUE(Until(above)) << "from the start; " << order();
    // The first tab's web view needs OpenGL: its arrival makes the main
    // window's native window anew, as this one does.
    const WId before = main.winId();
    auto* gl = new QOpenGLWidget(&main.RightArea());
    gl->resize(100, 100);
    gl->show();
    ASSERT_TRUE(Until([&] { return main.winId() != before; })) << "the main window was not made anew";
    EXPECT_TRUE(Until(above)) << "after the main window was made anew; " << order();
    // The advertising pop-up on its third tick raises the main window.
    for (int tick = 0; tick < 3; ++tick) a.ads.Timer4Timer();
    ASSERT_TRUE(Until([&] { return a.ads.AdWindow() != nullptr && a.ads.AdWindow()->isVisible(); }));
    QElapsedTimer settle;
    settle.start();
    Until([&] { return settle.elapsed() > 1500; });  // the window manager's turn
    EXPECT_TRUE(above()) << "after the pop-up raised the main window; " << order();
    main.raise();
    main.activateWindow();
    Until([&] { return settle.elapsed() > 3000; });
    EXPECT_TRUE(above()) << "after the main window was raised again; " << order();
    Shot(main, "update-offer-over-main.png");
    box->reject();
}

// On a Wayland desktop the program cannot place or stack its windows: the
// compositor places the offer box (a dialog of the main window) and must
// keep it over the main window, also after the pop-up raised the main
// window; the box is found whole, pixel for pixel, in the compositor's
// picture of the screen.
TEST(Advertising, OnWaylandTheOfferIsShownWholeOverTheMainWindow) {
    if (!OnWayland()) GTEST_SKIP() << "needs a Wayland compositor (its own ctest entry)";
    testsupport::DemoSite site;
    AdApp a(NewerSite(site));
    TVeskForm& main = a.app->MainWindow();
    QMessageBox* box = OfferOverTheMainWindow(a);
    ASSERT_NE(box, nullptr) << "no update offer was shown";
    ASSERT_TRUE(Until([&] { return box->windowHandle()->isExposed(); }));
    const auto shownWhole = [&](const char* when) {
        QPoint at(-1, -1);
        QImage seen;
        Until([&] {
            seen = CompositorPicture();
            at = FindPicture(seen, box->grab().toImage());
            return at.x() >= 0;
        }, 20000);
        EXPECT_GE(at.x(), 0) << when << ": the box is not on the screen whole";
        return std::make_pair(at, seen);
    };
    const auto [first, seen] = shownWhole("from the start");
    seen.save(QStringLiteral(TAVRIN_SCREENSHOT_DIR "/wayland-update-offer.png"));
    RecordProperty("box_at", (std::to_string(first.x()) + "," + std::to_string(first.y())).c_str());
    // The advertising pop-up on its third tick raises the main window.
    for (int tick = 0; tick < 3; ++tick) a.ads.Timer4Timer();
    ASSERT_TRUE(Until([&] { return a.ads.AdWindow() != nullptr && a.ads.AdWindow()->isVisible(); }));
    main.raise();
    main.activateWindow();
    shownWhole("after the main window was raised").second.save(
        QStringLiteral(TAVRIN_SCREENSHOT_DIR "/wayland-update-offer-and-popup.png"));
    box->reject();
}

TEST(Advertising, OnRealScreenThePopupLeavesTheKeyboardWithAnOpenDialog) {
    // (The offscreen platform activates every window it shows, a pop-up
    // that asks not to be included.)
    // Without a window manager only the program moves the keyboard, so what
    // it does is all that is seen (a window manager adds its own focus
    // rules and their timing).
    if (!OnRealScreen() || ExpectsWindowManager()) GTEST_SKIP() << "needs an X screen without a window manager";
    testsupport::DemoSite site;
    AdApp a(NewerSite(site), {}, [](TAdController& ads) {
        ads.SetUpdateAnswer([](const QString&, const QString&) { return TAdController::UpdateChoice::Later; });
    });
    TVeskForm& main = a.app->MainWindow();
    main.show();
    main.activateWindow();
    ASSERT_TRUE(a.Loaded());
    ASSERT_TRUE(a.ads.Rotation().PopupArmed());
    // The user is typing an address into the new-download dialog when the
    // pop-up comes.
    a.app->NewDownload();
    TnewDown* dialog = a.downloads.Dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Until([&] { return QApplication::focusWidget() == dialog->edt_url; }));
    for (int tick = 0; tick < 3; ++tick) a.ads.Timer4Timer();
    ASSERT_TRUE(a.ads.AdWindow()->isVisible());
    QElapsedTimer settle;
    settle.start();
    Until([&] { return settle.elapsed() > 300; });
    const auto name = [](QWidget* w) { return w == nullptr ? std::string("none") : w->objectName().toStdString() + " " + w->metaObject()->className(); };
    EXPECT_EQ(QApplication::activeWindow(), dialog) << name(QApplication::activeWindow());
    EXPECT_EQ(QApplication::focusWidget(), dialog->edt_url) << name(QApplication::focusWidget());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &main, &escape);
    EXPECT_FALSE(dialog->isVisible()) << "Escape reached the dialog";
}

TEST(Advertising, TwoCommandLineArgumentsSkipTheCheck) {
    testsupport::DemoSite site;
    AdApp a(NewerSite(site), {"first", "second"});
    ASSERT_TRUE(a.Loaded());
    EXPECT_TRUE(a.offers.empty());
    EXPECT_EQ(a.app->MainWindow().findChild<QMessageBox*>(), nullptr);
    EXPECT_TRUE(a.app->Timer(4).isActive());
}

TEST(Advertising, AboutBox) {
    testsupport::DemoSite site;
    AdApp a(site.Address());
    a.app->MainWindow().show();
    a.app->ShowAbout(&a.app->MainWindow());
    TfrmAboutUs& about = *a.ads.About();
    ASSERT_TRUE(about.isVisible());
    EXPECT_FALSE(a.app->MainWindow().isEnabled());
    EXPECT_EQ(about.size(), QSize(400, 250));
    EXPECT_NEAR(about.windowOpacity(), 240.0 / 255.0, 0.01);
    EXPECT_EQ(about.RzBmpButton2->text(), QStringLiteral("版本号  1.2.11"));
    Shot(about, "about-box.png");

    about.RzBmpButton1->click();  // "免责声明"
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(a.app->MainWindow().isEnabled());
    a.app->ShowAbout(&a.app->MainWindow());
    about.btn_listDisplay->click();  // "官方网站"
    EXPECT_EQ(a.launcher.opened, (std::vector<QString>{QString::fromStdString(site.Url("duty.html")),
                                                       QString::fromStdString(site.Address())}));
    a.app->ShowAbout(&a.app->MainWindow());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&about, &escape);
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(a.app->MainWindow().isEnabled());
}

}  // namespace
}  // namespace tavrin::ui::testing
