// The browser's decisions: interception, new-window routing, the download
// decision, captions and arming, closing, the start page.
#include "site/BrowserRules.h"

#include <gtest/gtest.h>

namespace tavrin::site {
namespace {

TEST(BrowserRules, ArmedTabInterceptsDownloadLinksOnly) {
    const struct {
        const char* address;
        bool intercepted;
    } kCases[] = {
        {"http://127.0.0.1/files/game.jar", true},
        {"https://127.0.0.1/files/game.jar", true},
        {"  HTTP://127.0.0.1/files/RING.MP3  ", true},  // trimmed; suffix and scheme in any case
        {"http://127.0.0.1/Download.php?id=5", true},    // "/down" in the lower-cased address
        {"http://127.0.0.1/list/downloads.html", true},
        {"http://127.0.0.1/files/game.jar?x=1", false},  // the suffix must be the last four characters
        {"http://127.0.0.1/index.html", false},
        {"http://127.0.0.1/a.rm", false},  // ".rm" is three characters, never a suffix
        {"ftp://127.0.0.1/down/a.mp3", false},
        {"file:///home/u/down/a.mp3", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(InterceptsNavigation(c.address, true), c.intercepted) << c.address;
        EXPECT_FALSE(InterceptsNavigation(c.address, false)) << c.address;  // not armed: the tab navigates
    }
}

TEST(BrowserRules, NewWindowsGoToTheInfoWindowOnlyForDetailPages) {
    using R = TNewWindowRoute;
    const struct {
        const char* address;
        TNewWindowRoute route;
    } kCases[] = {
        {"http://www.mirvex.com/Detail.php?id=3", R::InfoWindow},
        {"https://mirvex.example/soft/detail/3.html", R::InfoWindow},
        {"http://127.0.0.1/detail.php?site=MIRVEX", R::InfoWindow},
        {"http://127.0.0.1/detail.php?id=3", R::DownloadOrPage},  // no brand word
        {"http://www.mirvex.com/list.php", R::DownloadOrPage},
        {"http://www.mirvex.com/files/a.jar", R::DownloadOrPage},
        {"detail://mirvex", R::LoadHidden},  // not a web address
        {"mirvexdetail", R::LoadHidden},
        {"javascript:window.open('http://mirvex/detail')", R::LoadHidden},
        {"", R::LoadHidden},
    };
    for (const auto& c : kCases) EXPECT_EQ(RouteNewWindow(c.address), c.route) << c.address;
}

TEST(BrowserRules, DecisionAfterResolving) {
    using K = TDownloadDecision::Kind;
    EXPECT_FALSE(NeedsResolving("http://127.0.0.1/a.jar"));
    EXPECT_TRUE(NeedsResolving("http://127.0.0.1/down.php?id=1"));

    const struct {
        const char* original;
        const char* resolved;
        TDownloadDecision decision;
    } kCases[] = {
        {"http://127.0.0.1/down.php?id=1", "http://127.0.0.1/f/a.mp3", {K::Download, "http://127.0.0.1/f/a.mp3"}},
        // Not a file: the address as it was before resolving opens in a tab.
        {"http://127.0.0.1/down.php?id=2", "http://127.0.0.1/page.html", {K::OpenTab, "http://127.0.0.1/down.php?id=2"}},
        // A failed resolution leaves the address as it was; its suffix decides.
        {"http://127.0.0.1/down.php?id=3", "", {K::OpenTab, "http://127.0.0.1/down.php?id=3"}},
        {"http://127.0.0.1/a.jar", "", {K::Download, "http://127.0.0.1/a.jar"}},
    };
    for (const auto& c : kCases) EXPECT_EQ(DecideDownloadOrPage(c.original, c.resolved), c.decision) << c.original;
}

TEST(BrowserRules, CaptionKeepsShortTitlesAndCutsLongOnes) {
    const struct {
        const char* title;
        const char* caption;
    } kCases[] = {
        {"", "Dovral   "},
        {"a", "a   "},
        {"abcdef", "abcdef   "},     // 6: kept
        {"abcdefg", "abcde.. "},     // 7: cut to 5
        {"手机铃声下载", "手机铃声下载   "},  // 6 characters, 18 bytes
        {"手机铃声下载站", "手机铃声下.. "},
        {"ab手机铃声下", "ab手机铃.. "},
    };
    for (const auto& c : kCases) EXPECT_EQ(TabCaption(c.title), c.caption) << c.title;
}

TEST(BrowserRules, OnlyTheTopLevelDocumentSetsCaptionAndArms) {
    TTabState tab;
    EXPECT_EQ(tab.caption, "载入中.. ");
    EXPECT_FALSE(tab.armed);

    CompleteDocument(tab, "http://127.0.0.1/frame.html", "http://127.0.0.1/index.html", "Frame");
    EXPECT_EQ(tab, TTabState{});  // a frame changes nothing

    CompleteDocument(tab, "http://127.0.0.1/index.html", "http://127.0.0.1/index.html", "Home");
    EXPECT_EQ(tab, (TTabState{"Home   ", true}));

    CompleteDocument(tab, "http://127.0.0.1/2.html", "http://127.0.0.1/2.html", "");
    EXPECT_EQ(tab, (TTabState{"Dovral   ", true}));
}

TEST(BrowserRules, CloseButtonKeepsTheLastTab) {
    EXPECT_EQ(CloseButtonAction(1), TCloseButtonAction::ShowStartPage);
    EXPECT_EQ(CloseButtonAction(0), TCloseButtonAction::ShowStartPage);
    EXPECT_EQ(CloseButtonAction(2), TCloseButtonAction::CloseActiveTab);
}

TEST(BrowserRules, StartPageFollowsTheSiteAddress) {
    EXPECT_EQ(StartPageAddress("http://127.0.0.1:8080"), "http://127.0.0.1:8080/minisite.php");
    EXPECT_EQ(StartPageAddress("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/minisite.php");
    EXPECT_EQ(StartPageAddress("https://www.mirvex.com/site/"), "https://www.mirvex.com/site/minisite.php");
    EXPECT_EQ(SitePage("http://127.0.0.1/", "/config/ovconfig.txt"), "http://127.0.0.1/config/ovconfig.txt");
}

}  // namespace
}  // namespace tavrin::site
