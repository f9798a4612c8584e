/*
 * Builds the resource browser's widgets and applies the shared browser rules to them. Each TTabs
 * owns a view and a TWebPage on the shared profile, and turns the page's completion and title
 * signals into caption updates through CompleteDocument. TBrowserTabs puts a fixed-height toolbar
 * over a tab control. It makes tabs whose page hooks send intercepted navigations, new windows and
 * page commands to its own Hooks. Each tab has a floating close picture, placed over the active
 * tab's right edge again after every tab change, caption change, and resize, move or layout of the
 * control or its bar.
 */
#include "app/ui/browser/BrowserTabs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include "app/ui/browser/WebPage.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::site::ui {
namespace {

// The toolbar's height, which also sizes the tool buttons: each is 24 x 20, so it fills the
// toolbar's height exactly.
constexpr int kToolbarHeight = 20;
// Side of the square close picture; PlaceClosePicture keeps it this many pixels plus 2 from the
// tab's right edge, inside the 18 pixels of right padding the tab stylesheet leaves.
constexpr int kClosePictureSize = 12;

// The buttons take no focus, so a click leaves keyboard focus in the page; the hint serves as both
// tooltip and accessible name.
QToolButton* ToolButton(QWidget* parent, const char* objectName, const QString& picture, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(tavrin::ui::SvgIcon(picture));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(kToolbarHeight + 4, kToolbarHeight);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The engine's own menu, less what would end in nothing here: the engine's
// downloader (save page, link, picture or media) has no place to put a file
// beside our download list, and view source or inspect would open a window
// nobody shows.
void ShowTabMenu(QWebEngineView& view, const QPoint& at) {
    // The standard menu is a new object; WA_DeleteOnClose frees it once the popup closes, and the
    // empty case deletes it at once because no popup would ever close it.
    QMenu* menu = view.createStandardContextMenu();
    QWebEnginePage* page = view.page();
    for (const QWebEnginePage::WebAction action :
         {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::DownloadLinkToDisk,
          QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::InspectElement}) {
        menu->removeAction(page->action(action));
    }
    // Removing entries can leave separators next to each other or at the ends; collapsible
    // separators hide those.
    menu->setSeparatorsCollapsible(true);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("tabContextMenu"));
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(view.mapToGlobal(at));
}

}  // namespace

// ---- TTabs ----

TTabs::TTabs(QWebEngineProfile* profile, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    // The page is parented to the view, so it is destroyed with the tab, and setPage makes the
    // view show this page.
    page_ = new TWebPage(profile, view_);
    view_->setPage(page_);
    view_->setAccessibleName(QStringLiteral("资源页面"));
    // With CustomContextMenu the view emits customContextMenuRequested instead of showing its own
    // menu, and ShowTabMenu shows the reduced one.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowTabMenu(*view_, at); });
    layout->addWidget(view_);
    // Qt reports completion for the top-level document only, and the page's
    // address then is the tab's location; a failed load completes too (the
    // engine's error page), as a document always did.
    connect(page_, &QWebEnginePage::loadFinished, this, [this] { DocumentComplete(); });
    connect(page_, &QWebEnginePage::titleChanged, this, [this] {
        // A title set after completion by a script still names the tab.
        if (state_.armed) DocumentComplete();
    });
}

// Folds the page's current address and title into the tab state, passing the same address as both
// locations. The signal fires only when the state really changed, so a repeated completion with
// the same title leaves the tab text and close picture alone.
void TTabs::DocumentComplete() {
    const std::string location = TWebPage::AddressText(page_->url()).toStdString();
    const TTabState before = state_;
    CompleteDocument(state_, location, location, page_->title().toStdString());
    if (!(state_ == before)) emit captionChanged(this);
}

// ---- TBrowserTabs ----

TBrowserTabs::TBrowserTabs(QWebEngineProfile* profile, Hooks hooks, QWidget* parent)
    : QWidget(parent), profile_(profile), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("pnl_browser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("pnl_webtool"));
    toolbar->setFixedHeight(kToolbarHeight);
    auto* tl = new QHBoxLayout(toolbar);
    tl->setContentsMargins(2, 0, 2, 0);
    tl->setSpacing(2);
    // The object names 1, 2 and 4 follow NavButton's numbering.
    back_ = ToolButton(toolbar, "btn_webtool1", QStringLiteral("web_back"), QStringLiteral("后退"));
    forward_ = ToolButton(toolbar, "btn_webtool2", QStringLiteral("web_forward"), QStringLiteral("前进"));
    refresh_ = ToolButton(toolbar, "btn_webtool4", QStringLiteral("web_refresh"), QStringLiteral("刷新当前页面"));
    tl->addWidget(back_);
    tl->addWidget(forward_);
    tl->addWidget(refresh_);
    tl->addStretch(1);
    // The two text buttons come after the stretch, so they sit at the toolbar's right end; an
    // empty hook makes a click do nothing.
    auto* help = new QToolButton(toolbar);
    help->setObjectName(QStringLiteral("btn_help"));
    help->setText(QStringLiteral("帮助"));
    help->setToolTip(QStringLiteral("帮助"));
    help->setAccessibleName(QStringLiteral("帮助"));
    help->setAutoRaise(true);
    help->setFocusPolicy(Qt::NoFocus);
    help->setFixedHeight(kToolbarHeight);
    auto* groupChat = new QToolButton(toolbar);
    groupChat->setObjectName(QStringLiteral("btn_qqqun"));
    groupChat->setText(QStringLiteral("QQ群"));
    groupChat->setToolTip(QStringLiteral("加入QQ群讨论"));
    groupChat->setAccessibleName(QStringLiteral("加入QQ群讨论"));
    groupChat->setAutoRaise(true);
    groupChat->setFocusPolicy(Qt::NoFocus);
    groupChat->setFixedHeight(kToolbarHeight);
    tl->addWidget(help);
    tl->addWidget(groupChat);
    layout->addWidget(toolbar);
    connect(help, &QToolButton::clicked, this, [this] {
        if (hooks_.help) hooks_.help();
    });
    connect(groupChat, &QToolButton::clicked, this, [this] {
        if (hooks_.groupChat) hooks_.groupChat();
    });
    connect(back_, &QToolButton::clicked, this, &TBrowserTabs::Back);
    connect(forward_, &QToolButton::clicked, this, &TBrowserTabs::Forward);
    connect(refresh_, &QToolButton::clicked, this, &TBrowserTabs::Refresh);

    // Document mode and no eliding keep captions whole; scroll buttons appear when the tabs don't
    // fit.
    control_ = new QTabWidget(this);
    control_->setObjectName(QStringLiteral("RZPageControl1"));
    control_->setAccessibleName(QStringLiteral("资源浏览"));
    control_->setDocumentMode(true);
    control_->setElideMode(Qt::ElideNone);
    control_->setUsesScrollButtons(true);
    control_->tabBar()->setAccessibleName(QStringLiteral("资源页面标签"));
    // Room for the close picture at the right of the active tab, which is
    // drawn highlighted.
    control_->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 18px 3px 8px; }"
        "QTabBar::tab:selected { background: #dbe8fb; color: #0b3f8a; font-weight: bold; }"));
    // The corner widget puts the list and close buttons at the top-right, beside the tab bar
    // rather than on a tab.
    auto* corner = new QWidget(control_);
    auto* cl = new QHBoxLayout(corner);
    cl->setContentsMargins(0, 0, 2, 0);
    cl->setSpacing(0);
    listButton_ = ToolButton(corner, "btn_tablist", QStringLiteral("tab_list"), QStringLiteral("页面列表"));
    closeButton_ = ToolButton(corner, "btn_tabclose", QStringLiteral("tab_close"), QStringLiteral("关闭当前页面"));
    cl->addWidget(listButton_);
    cl->addWidget(closeButton_);
    control_->setCornerWidget(corner, Qt::TopRightCorner);
    layout->addWidget(control_, 1);
    connect(closeButton_, &QToolButton::clicked, this, &TBrowserTabs::CloseButtonClicked);
    connect(listButton_, &QToolButton::clicked, this, &TBrowserTabs::ShowTabList);
    connect(control_, &QTabWidget::currentChanged, this, [this] { PlaceClosePicture(); });
    // Both are filtered because either can resize or relayout without the current tab changing,
    // and that moves the tab rectangles the picture is placed from.
    control_->tabBar()->installEventFilter(this);
    control_->installEventFilter(this);
}

// The lock is recursive, so a request arriving on the same thread during a creation re-enters
// instead of deadlocking.
TTabs* TBrowserTabs::OpenInNewTab(const QString& address) {
    std::lock_guard<std::recursive_mutex> lock(tabLock_);
    auto* tab = new TTabs(profile_, control_);
    TWebPage::Hooks pageHooks;
    // The hook lives in the tab's page, so the captured tab pointer stays valid for it. When
    // InterceptsNavigation accepts the target for the tab's armed flag, the trimmed address goes
    // to requestDownloadOrPage and false is returned; otherwise true.
    pageHooks.beforeNavigate = [this, tab](const QString& target) {
        if (!InterceptsNavigation(target.toStdString(), tab->State().armed)) return true;
        if (hooks_.requestDownloadOrPage) hooks_.requestDownloadOrPage(target.trimmed());
        return false;
    };
    // Without a newWindow hook the page is given null.
    pageHooks.newWindow = [this]() -> QWebEnginePage* { return hooks_.newWindow ? hooks_.newWindow() : nullptr; };
    pageHooks.pageCommand = [this](const QString& command) {
        if (hooks_.pageCommand) hooks_.pageCommand(command);
    };
    tab->Page().SetHooks(std::move(pageHooks));
    // The address is trimmed before it becomes a QUrl, so spaces around it do not reach the
    // request.
    tab->Page().load(QUrl(address.trimmed()));

    // The picture is a child of the tab control, not of the tab, so it can lie over the tab bar;
    // it starts hidden, and PlaceClosePicture decides where and whether it shows.
    auto* picture = new QToolButton(control_);
    picture->setObjectName(QStringLiteral("tabclose1"));
    picture->setIcon(tavrin::ui::SvgIcon(QStringLiteral("tabclose1")));
    picture->setIconSize(QSize(kClosePictureSize, kClosePictureSize));
    picture->setFixedSize(kClosePictureSize, kClosePictureSize);
    picture->setAutoRaise(true);
    picture->setToolTip(QStringLiteral("关闭此页"));
    picture->setAccessibleName(QStringLiteral("关闭此页"));
    picture->setFocusPolicy(Qt::NoFocus);
    picture->setCursor(Qt::PointingHandCursor);
    picture->hide();
    tab->closePicture_ = picture;
    // The tab does not own the picture, so the picture is scheduled for deletion when the tab is
    // destroyed.
    connect(tab, &QObject::destroyed, picture, &QObject::deleteLater);
    // A click only reports through closePictureClicked; the tab closes when the hook's owner calls
    // CloseActiveTab.
    connect(picture, &QToolButton::clicked, this, [this] {
        if (hooks_.closePictureClicked) hooks_.closePictureClicked();
    });
    // indexOf skips a tab already removed from the control; the picture is placed again because a
    // new caption changes the tab's width.
    connect(tab, &TTabs::captionChanged, this, [this](TTabs* changed) {
        const int index = control_->indexOf(changed);
        if (index >= 0) control_->setTabText(index, QString::fromStdString(changed->State().caption));
        PlaceClosePicture();
    });

    // The first caption comes from the tab's initial state, before any document completed.
    const int index = control_->addTab(tab, QString::fromStdString(tab->State().caption));
    control_->setCurrentIndex(index);
    PlaceClosePicture();
    return tab;
}

// removeTab only detaches the widget, so the tab is deleted here, and its picture follows through
// deleteLater; with no tabs nothing happens.
void TBrowserTabs::CloseActiveTab() {
    QWidget* page = control_->currentWidget();
    if (page == nullptr) return;
    control_->removeTab(control_->currentIndex());
    delete page;  // its close picture goes with it
    PlaceClosePicture();
}

// CloseButtonAction decides from the tab count. For ShowStartPage the active tab loads the start
// page and stays open, which needs both an active tab and a startPage hook.
void TBrowserTabs::CloseButtonClicked() {
    if (control_->count() == 0) return;
    if (CloseButtonAction(control_->count()) == TCloseButtonAction::ShowStartPage) {
        if (TTabs* tab = ActiveTab(); tab != nullptr && hooks_.startPage) tab->Page().load(QUrl(hooks_.startPage()));
        return;
    }
    CloseActiveTab();
}

void TBrowserTabs::Back() {
    if (TTabs* tab = ActiveTab()) tab->Page().triggerAction(QWebEnginePage::Back);
}
void TBrowserTabs::Forward() {
    if (TTabs* tab = ActiveTab()) tab->Page().triggerAction(QWebEnginePage::Forward);
}
void TBrowserTabs::Refresh() {
    if (TTabs* tab = ActiveTab()) tab->Page().triggerAction(QWebEnginePage::Reload);
}

// Tab and ActiveTab return null for an index out of range or for a widget that is not a TTabs.
int TBrowserTabs::Count() const { return control_->count(); }
TTabs* TBrowserTabs::Tab(int index) { return qobject_cast<TTabs*>(control_->widget(index)); }
TTabs* TBrowserTabs::ActiveTab() { return qobject_cast<TTabs*>(control_->currentWidget()); }

// Any n other than 1 or 2 gives the refresh button.
QToolButton& TBrowserTabs::NavButton(int n) {
    switch (n) {
    case 1: return *back_;
    case 2: return *forward_;
    default: return *refresh_;
    }
}

// Inactive tabs' pictures are hidden; the active one's is moved and shown. For example, a tab
// rectangle with right 120 and top 0 puts the picture's top-left at bar point (106, 6), which is
// then mapped into the control's coordinates.
void TBrowserTabs::PlaceClosePicture() {
    const int current = control_->currentIndex();
    QTabBar* bar = control_->tabBar();
    for (int i = 0; i < control_->count(); ++i) {
        TTabs* tab = Tab(i);
        if (tab == nullptr || tab->closePicture_ == nullptr) continue;
        QToolButton* picture = tab->closePicture_;
        if (i != current) {
            picture->hide();
            continue;
        }
        // At the tab's right edge less the picture and 2 pixels, 6 below its
        // top, in the control's coordinates.
        const QRect rect = bar->tabRect(i);
        const QPoint topRight = bar->mapTo(control_, QPoint(rect.right() - kClosePictureSize - 2, rect.top() + 6));
        picture->move(topRight);
        // Mapped back into bar coordinates, the picture's box is tested against the bar's
        // rectangle, so a hidden bar or a tab scrolled out of view hides it; a partly visible one
        // still shows.
        picture->setVisible(bar->isVisible() && bar->rect().intersects(QRect(bar->mapFrom(control_, topRight),
                                                                              picture->size())));
        // raise puts the picture above its siblings, the tab bar among them.
        picture->raise();
    }
}

// The menu runs modally under the list button and is destroyed when this returns; each entry
// selects the tab by the index it had when the menu was built, and only the shown text is trimmed.
void TBrowserTabs::ShowTabList() {
    QMenu menu(this);
    for (int i = 0; i < control_->count(); ++i) {
        QAction* action = menu.addAction(control_->tabText(i).trimmed());
        connect(action, &QAction::triggered, this, [this, i] { control_->setCurrentIndex(i); });
    }
    if (!menu.isEmpty()) menu.exec(listButton_->mapToGlobal(QPoint(0, listButton_->height())));
}

// Only geometry and visibility events of the control or its bar re-place the picture; every event
// is then passed on unfiltered.
bool TBrowserTabs::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::Move:
        if (watched == control_ || watched == control_->tabBar()) PlaceClosePicture();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrin::site::ui
