// The browser tabs against a small site of our own on loopback nginx: when
// a tab intercepts, where new windows go, captions, the close paths, the
// Timer10 queue, and page commands from links and frames.
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QWebEngineView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QCoreApplication>
#include <QFile>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include <initializer_list>
#include <optional>
#include <set>
#include <vector>

#include "app/ui/browser/NewWebForm.h"
#include "app/ui/downloads/NewDownForm.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/e2e/Peers.h"

namespace tavrin::site::ui::testing {
namespace {

const std::string kJar(48000, 'j');

std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

class BrowserTabsTest : public BrowserFixture {
protected:
    void SetUp() override {
        testsupport::WriteFile(www / "index.html",
                               Page("Tavrin", "<a id=jar href=/files/g.jar>jar</a> <a id=page href=/p2.html>p2</a> "
                                              "<a id=downpage href=/downloads.html>down</a> "
                                              "<a id=blankdetail target=_blank href=/mirvex/detail-1.html>d</a> "
                                              "<a id=blankpage target=_blank href=/p3.html>p3</a> "
                                              "<a id=blankfile target=_blank href=/files/g.jar>f</a> "
                                              "<a id=cmd href=\"zuvozivi:bfile/tmp/a b.txt<\">c</a>"));
        testsupport::WriteFile(www / "p2.html", Page("Second page", "two"));
        testsupport::WriteFile(www / "p3.html", Page("三号页面", "three"));
        testsupport::WriteFile(www / "downloads.html", Page("下载中心页面", "center"));
        testsupport::WriteFile(www / "frame.html",
                               Page("Frame", "<iframe src=\"zuvozivi:btext a note.\"></iframe>"));
        testsupport::WriteFile(www / "mirvex/detail-1.html",
                               Page("Detail", "detail <a id=down href=/files/g.jar>下载</a>"));
        testsupport::WriteFile(www / "files/g.jar", kJar);
        web = std::make_unique<e2e::NginxServer>(www.path());
        StartApp(web->Url("/"));
    }
    // The start page is the site's minisite.php: served as the index here.
    std::string Url(const std::string& path) { return web->Url(path); }

    testsupport::ScratchFolder www;
    std::unique_ptr<e2e::NginxServer> web;
};

TEST_F(BrowserTabsTest, ArmedTabTurnsFileLinksIntoDownloadsAndKeepsItsPage) {
    // nginx answers minisite.php with 404 here; the tab arms on that page too.
    ASSERT_EQ(Tab(0)->Page().url().toString().toStdString(), Url("/minisite.php"));
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/index.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Tavrin   "; }));

    Click("#jar");
    ASSERT_TRUE(EntryReaches(0, 1));
    EXPECT_EQ(testsupport::ReadFile(Entry(0).FilePath), kJar);
    EXPECT_EQ(Tab(0)->Page().url().toString().toStdString(), Url("/index.html")) << "the tab keeps its page";
    EXPECT_EQ(Tabs()->Count(), 1);

    Click("#page");  // an ordinary link loads in its tab
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Secon.. "; }));
    EXPECT_EQ(Tabs()->Count(), 1);
}

TEST_F(BrowserTabsTest, ATabInterceptsOnlyOnceArmed) {
    // A new tab's own first navigation to a "/down" address is not armed
    // yet: it loads in the tab.
    browser.OpenInNewTab(QString::fromStdString(Url("/downloads.html")));
    ASSERT_EQ(Tabs()->Count(), 2);
    EXPECT_EQ(Tab(1)->State().caption, "载入中.. ");
    ASSERT_TRUE(Until([&] { return Tab(1)->State().armed; }));
    EXPECT_EQ(Tab(1)->State().caption, "下载中心页面   ");

    // The same address clicked in an armed tab goes to the decision: not a
    // file, so it opens in a new tab and the clicking tab stays.
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/index.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Tavrin   "; }));
    Click("#downpage", 0);
    ASSERT_TRUE(Until([&] { return Tabs()->Count() == 3 && Tab(2)->State().armed; }));
    EXPECT_EQ(Tab(2)->Page().url().toString().toStdString(), Url("/downloads.html"));
    EXPECT_EQ(Tab(0)->Page().url().toString().toStdString(), Url("/index.html"));
    EXPECT_EQ(Tabs()->ActiveTab(), Tab(2));
    EXPECT_EQ(Count(model::ListKind::Current), 0u);
}

TEST_F(BrowserTabsTest, NewWindowsGoToTheInformationWindowATabOrADownload) {
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/index.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Tavrin   "; }));

    Click("#blankdetail");
    ASSERT_TRUE(Until([&] { return browser.InfoWindow() != nullptr && browser.InfoWindow()->isVisible(); }));
    TnewWeb& info = *browser.InfoWindow();
    ASSERT_TRUE(Until([&] { return info.Caption() == "Detail"; }));
    EXPECT_EQ(info.size(), QSize(560, 560));
    EXPECT_FALSE(app->MainWindow().isEnabled());
    EXPECT_EQ(Tabs()->Count(), 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&info.CloseButton(), &escape);  // the window's shortcut
    ASSERT_TRUE(Until([&] { return !info.isVisible(); }));
    EXPECT_TRUE(app->MainWindow().isEnabled());
    ASSERT_TRUE(Until([&] { return info.Page().url().toString() == "about:blank"; }));

    Click("#blankpage");
    ASSERT_TRUE(Until([&] { return Tabs()->Count() == 2 && Tab(1)->State().armed; }));
    EXPECT_EQ(Tab(1)->State().caption, "三号页面   ");

    Tabs()->Control().setCurrentIndex(0);
    Click("#blankfile", 0);
    ASSERT_TRUE(EntryReaches(0, 1));
    EXPECT_EQ(Tabs()->Count(), 2) << "a file in a new window is a download, not a tab";
    EXPECT_TRUE(Until([&] { return browser.HiddenPages() == 0; })) << "routed windows are let go";
}

TEST_F(BrowserTabsTest, ADownloadLinkInTheInformationWindowTakesTheRoadOfATab) {
    browser.ShowInfoWindow(QString::fromStdString(Url("/mirvex/detail-1.html")));
    TnewWeb& info = *browser.InfoWindow();
    ASSERT_TRUE(Until([&] { return info.Armed() && info.Caption() == "Detail"; }));
    info.Page().runJavaScript(QStringLiteral("document.querySelector('#down').click()"));
    ASSERT_TRUE(EntryReaches(0, 1)) << "the link becomes a download in the list";
    EXPECT_EQ(testsupport::ReadFile(Entry(0).FilePath), kJar);
    EXPECT_FALSE(info.isVisible()) << "a download closes the window first";
    EXPECT_TRUE(app->MainWindow().isEnabled());
}

// Where a link of a tab's page is drawn, in the view's coordinates; an
// empty point when it cannot be measured.
std::optional<QPoint> LinkCentre(TTabs& tab, const QString& selector) {
    QRect box;
    bool measured = false;
    tab.Page().runJavaScript(
        QStringLiteral("(function(){const r=document.querySelector('%1').getBoundingClientRect();"
                       "return [r.left,r.top,r.width,r.height];})()")
            .arg(selector),
        [&](const QVariant& v) {
            const QVariantList r = v.toList();
            if (r.size() == 4) box = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            measured = true;
        });
    if (!Until([&] { return measured; }) || box.isEmpty()) return std::nullopt;
    return box.center();
}

// A press and a release of `button` on a link, as the mouse gives them.
bool ClickLink(TTabs& tab, const QString& selector, Qt::MouseButton button) {
    const std::optional<QPoint> centre = LinkCentre(tab, selector);
    QWidget* target = tab.View().focusProxy();
    if (!centre || target == nullptr) return false;
    const QPointF at(*centre);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, target->mapToGlobal(at), button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    return true;
}

// The menu a right click on a link of a tab brings up; null when none came.
QMenu* TabMenuOnLink(TTabs& tab, const QString& selector) {
    QMenu* menu = nullptr;
    const auto shown = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(w); m != nullptr && m->isVisible()) menu = m;
        }
        return menu != nullptr;
    };
    // A click the page's renderer was not ready for is lost: clicked again,
    // a few times, each wait bounded.
    for (int attempt = 0; attempt < 5 && !shown(); ++attempt) {
        if (!ClickLink(tab, selector, Qt::RightButton)) return nullptr;
        Until(shown, 4000);
    }
    return menu;
}

TEST_F(BrowserTabsTest, AFileLinkClickedInAPageOpensTheDialogReadyForTheKeyboard) {
    app->Settings().DefaultDownFlag = false;  // the dialog asks first
    app->MainWindow().show();
    app->MainWindow().activateWindow();
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/index.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Tavrin   "; }));
    Tab(0)->View().setFocus();
    const auto dialogShown = [&] { return downloads.Dialog() != nullptr && downloads.Dialog()->isVisible(); };
    // A click the page's renderer was not ready for is lost (seen under
    // load): clicked again, a few times, each wait bounded.
    for (int attempt = 0; attempt < 5 && !dialogShown(); ++attempt) {
        ASSERT_TRUE(ClickLink(*Tab(0), QStringLiteral("#jar"), Qt::LeftButton));
        Until(dialogShown, 4000);
    }
    ASSERT_TRUE(dialogShown());
    tavrin::ui::TnewDown& dialog = *downloads.Dialog();
    EXPECT_TRUE(Until([&] {
        return QApplication::activeWindow() == &dialog && QApplication::focusWidget() == dialog.edt_url;
    })) << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none")
        << ", focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    // Enter goes where the keyboard is: the dialog's OK.
    QWidget* keys = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &app->MainWindow();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(keys, &enter);
    ASSERT_TRUE(EntryReaches(0, 1));
    EXPECT_EQ(testsupport::ReadFile(Entry(0).FilePath), kJar);
}

TEST_F(BrowserTabsTest, TheTabMenuOffersNothingThatEndsInNothing) {
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/index.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Tavrin   "; }));
    QMenu* menu = TabMenuOnLink(*Tab(0), QStringLiteral("#page"));
    ASSERT_NE(menu, nullptr) << "a right click on a link shows the menu";
    QWebEnginePage& page = Tab(0)->Page();
    EXPECT_TRUE(menu->actions().contains(page.action(QWebEnginePage::CopyLinkToClipboard)));
    for (const QWebEnginePage::WebAction gone :
         {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::DownloadLinkToDisk,
          QWebEnginePage::InspectElement})
        EXPECT_FALSE(menu->actions().contains(page.action(gone))) << page.action(gone)->text().toStdString();
    menu->close();
}

TEST_F(BrowserTabsTest, ClosePathsAndTheNavigationButtons) {
    const std::string start = Url("/minisite.php");
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/p2.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Secon.. "; }));
    // The control's close button keeps the last tab and shows the start page.
    Tabs()->CloseButton().click();
    ASSERT_TRUE(Until([&] { return Tab(0)->Page().url().toString().toStdString() == start; }));
    EXPECT_EQ(Tabs()->Count(), 1);
    Tabs()->NavButton(1).click();  // back to p2
    ASSERT_TRUE(Until([&] { return Tab(0)->Page().url().toString().toStdString() == Url("/p2.html"); }));
    Tabs()->NavButton(2).click();
    ASSERT_TRUE(Until([&] { return Tab(0)->Page().url().toString().toStdString() == start; }));

    browser.OpenInNewTab(QString::fromStdString(Url("/p3.html")));
    ASSERT_EQ(Tabs()->Count(), 2);
    EXPECT_TRUE(Tab(1)->ClosePicture().isVisibleTo(&Tabs()->Control()));
    EXPECT_FALSE(Tab(0)->ClosePicture().isVisibleTo(&Tabs()->Control()));
    Tabs()->CloseButton().click();
    EXPECT_EQ(Tabs()->Count(), 1);

    // The close picture closes even the last tab (Timer11, 20 ms later).
    ASSERT_TRUE(Until([&] { return Tab(0)->ClosePicture().isVisibleTo(&Tabs()->Control()); }));
    Tab(0)->ClosePicture().click();
    ASSERT_TRUE(Until([&] { return Tabs()->Count() == 0; }));
    for (int n : {1, 2, 4}) Tabs()->NavButton(n).click();  // nothing to act on
    Tabs()->CloseButton().click();
    EXPECT_EQ(Tabs()->Count(), 0);
}

TEST_F(BrowserTabsTest, EveryPageRequestWithinTimerTenIsQueued) {
    for (const char* path : {"/p2.html", "/p3.html", "/downloads.html"})
        browser.RequestDownloadOrPage(QString::fromStdString(Url(path)));
    ASSERT_TRUE(Until([&] { return Tabs()->Count() == 4; }));
    ASSERT_TRUE(Until([&] {
        for (int i = 1; i < 4; ++i)
            if (!Tab(i)->State().armed) return false;
        return true;
    }));
    // The three look-ups run side by side, so the tabs come in the order
    // their answers did.
    std::set<std::string> captions;
    for (int i = 1; i < 4; ++i) captions.insert(Tab(i)->State().caption);
    EXPECT_EQ(captions, (std::set<std::string>{"Secon.. ", "三号页面   ", "下载中心页面   "}));
}

TEST_F(BrowserTabsTest, PageCommandsFromLinksReachTheProgramButNotFromFrames) {
    const std::string trace = program / "trace.txt";
    app->SetTraceFile(QString::fromStdString(trace));
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/frame.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Frame   "; }));
    Tab(0)->Page().load(QUrl(QString::fromStdString(Url("/index.html"))));
    ASSERT_TRUE(Until([&] { return Tab(0)->State().caption == "Tavrin   "; }));
    Click("#cmd");
    ASSERT_TRUE(Until([&] { return testsupport::ReadFile(trace).find("pending ") != std::string::npos; }));
    EXPECT_EQ(testsupport::ReadFile(trace), "pending zuvozivi:bfile/tmp/a b.txt<\n")
        << "the frame's command never arrives";
    EXPECT_EQ(Tab(0)->Page().url().toString().toStdString(), Url("/index.html"));
}

// Records the mouse events that reach the object it watches.
class MouseRecorder : public QObject {
public:
    std::vector<QEvent::Type> seen;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
            event->type() == QEvent::ContextMenu)
            seen.push_back(event->type());
        return false;
    }
};

// What reaches a widget inside `view` of a right press, a double click, a
// context-menu request and a left press, in that order.
std::vector<QEvent::Type> MouseEventsThatArrive(QWidget& view) {
    QWidget* target = view.focusProxy() != nullptr ? view.focusProxy() : &view;
    MouseRecorder recorder;
    target->installEventFilter(&recorder);
    const QPointF at(10, 10);
    QMouseEvent right(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), target->mapToGlobal(QPoint(10, 10)));
    QMouseEvent left(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    for (QEvent* e : std::initializer_list<QEvent*>{&right, &twice, &menu, &left}) QCoreApplication::sendEvent(target, e);
    target->removeEventFilter(&recorder);
    return recorder.seen;
}

TEST_F(BrowserTabsTest, SidePaneAndInformationWindowShowNoContextMenuTabsDo) {
    ASSERT_TRUE(Until([&] { return browser.SideBrowser() != nullptr; }));
    browser.ShowInfoWindow(QString::fromStdString(Url("/p2.html")));
    ASSERT_NE(browser.InfoWindow(), nullptr);
    ASSERT_TRUE(Until([&] { return Tab(0)->View().focusProxy() != nullptr && browser.SideBrowser()->focusProxy() != nullptr &&
                                   browser.InfoWindow()->View().focusProxy() != nullptr; }));
    const std::vector<QEvent::Type> onlyLeft{QEvent::MouseButtonPress};
    EXPECT_EQ(MouseEventsThatArrive(*browser.SideBrowser()), onlyLeft);
    EXPECT_EQ(MouseEventsThatArrive(browser.InfoWindow()->View()), onlyLeft);
    EXPECT_EQ(MouseEventsThatArrive(Tab(0)->View()),
              (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::ContextMenu,
                                         QEvent::MouseButtonPress}));
    browser.InfoWindow()->CloseWindow();
}

TEST_F(BrowserTabsTest, EveryControlOfTheBrowserHasAnAccessibleName) {
    browser.OpenInNewTab(QString::fromStdString(Url("/p2.html")));
    browser.ShowInfoWindow(QString::fromStdString(Url("/p3.html")));
    ASSERT_TRUE(Until([&] { return browser.SideBrowser() != nullptr && browser.InfoWindow() != nullptr; }));
    std::vector<QWidget*> controls;
    for (QWidget* root : std::initializer_list<QWidget*>{Tabs(), browser.InfoWindow(), browser.SideBrowser()}) {
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QTabWidget*>(w) || qobject_cast<QTabBar*>(w) ||
                qobject_cast<QWebEngineView*>(w))
                controls.push_back(w);
        }
        if (qobject_cast<QWebEngineView*>(root)) controls.push_back(root);
    }
    ASSERT_GT(controls.size(), 10u);
    for (QWidget* w : controls)
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    browser.InfoWindow()->CloseWindow();
}

}  // namespace
}  // namespace tavrin::site::ui::testing
