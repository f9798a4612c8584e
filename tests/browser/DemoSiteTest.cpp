// The whole road on the demo site (nginx on loopback): the start page in
// the first tab, a ringtone clicked into the current list, the page
// commands of the site's links, the member-only file after the login page
// set its cookie in the browser, and the screenshots of the window.
#include <QTabWidget>

#include <filesystem>

#include "app/model/FileInfo.h"
#include "app/ui/browser/NewWebForm.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/gui/RealScreen.h"
#include "tests/support/DemoSite.h"

namespace tavrin::site::ui::testing {
namespace {

class DemoSiteTest : public BrowserFixture {
protected:
    void SetUp() override { StartApp(site.Address()); }
    // The start page again in the first tab, armed.
    void BackToStart() {
        Tabs()->Control().setCurrentIndex(0);
        bool loaded = false;
        auto connection = QObject::connect(&Tab(0)->Page(), &QWebEnginePage::loadFinished, [&] { loaded = true; });
        Tab(0)->Page().load(QUrl(QString::fromStdString(site.Address() + "minisite.php")));
        const bool done = Until([&] { return loaded; });
        QObject::disconnect(connection);
        ASSERT_TRUE(done);
    }
    std::string Served(const std::string& path) { return testsupport::ReadFile(site.Root() + path); }
    // The entry whose file name (or address) is `name`, waited for until it
    // is in `state`.
    model::TFileInfo EntryNamed(const std::string& name, int state) {
        model::TFileInfo found;
        Until(
            [&] {
                for (std::size_t i = 0; i < Count(model::ListKind::Current); ++i) {
                    const model::TFileInfo e = Entry(i);
                    if ((e.FileName == name || e.DownUrl == name) && e.State == state) {
                        found = e;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return found;
    }

    testsupport::DemoSite site;
};

TEST_F(DemoSiteTest, ScreenshotsOfTheSiteTwoTabsAndTheInformationWindow) {
    EXPECT_EQ(Tab(0)->State().caption, "资源站   ");
    Click("#ring1");
    const model::TFileInfo ring = EntryNamed("ring1.mid", 1);
    ASSERT_FALSE(ring.FilePath.empty()) << "the ringtone never arrived";
    EXPECT_EQ(testsupport::ReadFile(ring.FilePath), Served("files/ring1.mid"));
    EXPECT_EQ(Tab(0)->Page().url().toString().toStdString(), site.Address() + "minisite.php");
    Until([] { return false; }, 300);  // the page's last paint
    Shot(app->MainWindow(), "browser_site.png");

    Click("#more");
    ASSERT_TRUE(Until([&] { return Tabs()->Count() == 2 && Tab(1)->State().armed; }));
    Until([] { return false; }, 300);
    Shot(app->MainWindow(), "browser_two_tabs.png");

    Tabs()->Control().setCurrentIndex(0);
    Click("#ring1-detail", 0);
    ASSERT_TRUE(Until([&] { return browser.InfoWindow() != nullptr && browser.InfoWindow()->isVisible(); }));
    ASSERT_TRUE(Until([&] { return browser.InfoWindow()->Caption() != "详细信息"; }));
    Until([] { return false; }, 300);
    Shot(*browser.InfoWindow(), "browser_info_window.png");
    browser.InfoWindow()->CloseWindow();
    EXPECT_TRUE(app->MainWindow().isEnabled());
}

// On a Wayland desktop the engine draws through the compositor: the start
// page's navigation links (#dde6f3) are in the view's own picture and on
// the screen the compositor shows.
TEST_F(DemoSiteTest, OnWaylandTheStartPageIsOnTheScreen) {
    if (!tavrin::ui::testing::OnWayland()) GTEST_SKIP() << "needs a Wayland compositor (its own ctest entry)";
    const QColor navigation(0xdd, 0xe6, 0xf3);
    app->MainWindow().show();
    QWebEngineView& view = Tab(0)->View();
    // The page's first frames.
    int drawn = 0;
    Until([&] { return (drawn = tavrin::ui::testing::PixelsLike(view.grab().toImage(), navigation, 0)) > 1000; }, 20000);
    EXPECT_GT(drawn, 1000) << "the start page's links are not in the view's picture";
    QImage seen;
    EXPECT_TRUE(Until([&] {
        seen = tavrin::ui::testing::CompositorPicture();
        return tavrin::ui::testing::PixelsLike(seen, navigation, 0) > 1000;
    }, 20000)) << "the start page is not on the screen";
    ASSERT_FALSE(seen.isNull()) << "weston-screenshooter gave no picture";
    seen.save(QStringLiteral(TAVRIN_SCREENSHOT_DIR "/wayland-browser-start-page.png"));
}

TEST_F(DemoSiteTest, PageCommandLinksDoWhatTheySay) {
    Click("#game2");  // bdown, plain
    model::TFileInfo game2 = EntryNamed("game2.jar", 1);
    ASSERT_FALSE(game2.FilePath.empty());
    EXPECT_EQ(testsupport::ReadFile(game2.FilePath), Served("files/game2.jar"));
    EXPECT_EQ(game2.Title, "mirvex-puzzle") << "a bdown command is read lower-cased";
    EXPECT_EQ(game2.InfoUrl, site.Address() + "mirvex/detail-game2.html");

    Click("#game3");  // bdown, Base64, a Chinese title
    const model::TFileInfo game3 = EntryNamed("game3.jar", 1);
    ASSERT_FALSE(game3.FilePath.empty());
    EXPECT_EQ(game3.Title, "迷宫象棋");

    Click("#note1");  // btext
    ASSERT_TRUE(Until([&] {
        for (std::size_t i = 0; i < Count(model::ListKind::Current); ++i)
            if (testsupport::ReadFile(Entry(i).FilePath).find("Mirvex-demo-note-1.2") != std::string::npos) return true;
        return false;
    }));

    Click("#files1");  // bfile, Base64: the served picture and a path that does not exist
    const model::TFileInfo picture = EntryNamed("pic1.png", 1);
    EXPECT_EQ(picture.FilePath, site.Root() + "files/pic1.png");
    EXPECT_FALSE(EntryNamed("ring1.mid", 1).FilePath.empty()) << "a missing file is listed all the same";

    Click("#book1-info");  // binfo
    ASSERT_TRUE(Until([&] { return browser.InfoWindow() != nullptr && browser.InfoWindow()->isVisible(); }));
    EXPECT_TRUE(Until([&] {
        return browser.InfoWindow()->Page().url().toString().toStdString() == site.Address() + "mirvex/detail-book1.html";
    }));
    EXPECT_FALSE(app->MainWindow().isEnabled());
    browser.InfoWindow()->CloseWindow();
}

TEST_F(DemoSiteTest, TheMembersFileDownloadsOnceTheBrowserLoggedIn) {
    Click("#theme2");  // before the login: the site refuses
    ASSERT_TRUE(EntryReaches(0, 4));
    EXPECT_EQ(browser.CookieJar().CookiesFor(site.Address() + "vip/theme2.thm"), std::nullopt);

    Click("#login");  // an ordinary page: it loads in the tab and sets the cookie
    ASSERT_TRUE(Until([&] { return browser.CookieJar().CookiesFor(site.Address() + "vip/theme2.thm").has_value(); }));
    BackToStart();
    Click("#theme2");
    // The refused attempt left its entry; the question of the second one is
    // answered Yes, so one entry in state 1 remains for the address.
    const model::TFileInfo theme = EntryNamed(site.Address() + "vip/theme2.thm", 1);
    ASSERT_FALSE(theme.FilePath.empty()) << "the member's file never arrived; requests:\n" << site.AccessLog() << [&] {
        std::string lines;
        for (std::size_t i = 0; i < Count(model::ListKind::Current); ++i) {
            std::string line;
            app->Lists().LineAt(model::ListKind::Current, i, line);
            lines += line + "\n";
        }
        return lines;
    }();
    EXPECT_EQ(testsupport::ReadFile(theme.FilePath), Served("vip/theme2.thm"));
    EXPECT_EQ(Count(model::ListKind::Current), 1u);
}

TEST_F(DemoSiteTest, ADownRedirectIsResolvedToItsFile) {
    Click("#game3-down");  // /down.php?id=2 -> 302 /files/game3.jar
    const model::TFileInfo game3 = EntryNamed("game3.jar", 1);
    ASSERT_FALSE(game3.FilePath.empty());
    EXPECT_EQ(testsupport::ReadFile(game3.FilePath), Served("files/game3.jar"));
    EXPECT_EQ(Tabs()->Count(), 1);
}

}  // namespace
}  // namespace tavrin::site::ui::testing
