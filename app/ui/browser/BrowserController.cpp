#include "app/ui/browser/BrowserController.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMetaObject>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <chrono>

#include "app/tasks/ResolveUrl.h"
#include "app/ui/browser/BrowserTabs.h"
#include "app/ui/browser/CookieMirror.h"
#include "app/ui/browser/NewWebForm.h"
#include "app/ui/browser/WebEngineSetup.h"
#include "app/ui/browser/WebPage.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/TrayIcon.h"
#include "app/ui/shell/VeskForm.h"
#include "site/BrowserRules.h"

namespace tavrin::site::ui {
namespace {

// New windows not yet routed that stay alive at once; a page that opens
// more drops its oldest (a pop-up storm must not grow without end).
constexpr std::size_t kMaxHiddenPages = 8;
// The side pane's page on the site.
constexpr const char* kSidePage = "pelzo/resource.html";
// The pages of the tray menu and the tab toolbar.
constexpr const char* kHelpPage = "help.html";
constexpr const char* kFeedbackPage = "feedback.php";
constexpr const char* kGroupChatPage = "qqqun.html";
// The first tab waits for the main window's first paint, at most this long.
constexpr int kFirstTabFallbackMs = 1000;
// ResolveDownloadUrl's limit from connect to the end of the header.
constexpr int kResolveTimeOutMs = 10000;

using tavrin::ui::Q;

}  // namespace

TBrowserController::TBrowserController(bool keepOnDisk, QObject* parent)
    : QObject(parent), keepOnDisk_(keepOnDisk) {}

TBrowserController::~TBrowserController() {
    // A decision thread ends within its resolver's limit; none may outlive us.
    Shutdown(kResolveTimeOutMs + 2000);
    // Pages before their profile: the engine warns otherwise and may crash.
    for (QPointer<TWebPage>& page : hidden_) delete page.data();
    hidden_.clear();
    delete info_.data();
    delete side_.data();
    delete tabs_.data();
}

void TBrowserController::FillHooks(tavrin::ui::TAppHooks& hooks) {
    hooks.openFirstTab = [this] { OpenFirstTabWhenPainted(); };
    hooks.openPendingTab = [this] { OpenPendingTab(); };
    hooks.closeActiveTab = [this] {
        if (tabs_ != nullptr) tabs_->CloseActiveTab();
    };
    hooks.pointSideBrowser = [this] { PointSideBrowser(); };
    hooks.openInfoPage = [this](const std::string& url) { ShowInfoWindow(Q(url)); };
    hooks.showHelp = [this] { OpenSitePage(kHelpPage); };
    hooks.openFeedbackPage = [this] { OpenSitePage(kFeedbackPage); };
    hooks.stopWorkers.push_back([this] { StopDecisions(); });
}

void TBrowserController::Attach(tavrin::ui::TTavrinApp& app) {
    app_ = &app;
}

QWebEngineProfile* TBrowserController::Profile() {
    // Made on first use: the first profile starts the web engine (its
    // threads and helper process, about 100 ms), which must not delay the
    // main window's first paint.
    if (profile_ == nullptr && app_ != nullptr) {
        profile_ = MakeSiteProfile(keepOnDisk_ ? Q(app_->Layout().ParaFile() + "WebData") : QString(), this);
        mirror_ = new TCookieMirror(*profile_->cookieStore(), jar_, this);
    }
    return profile_;
}

QString TBrowserController::StartPage() const {
    if (app_ == nullptr) return {};
    return Q(StartPageAddress(app_->Settings().SiteAddress));
}

void TBrowserController::OpenFirstTabWhenPainted() {
    // The window must not wait for the web engine: its first tab (which
    // starts the engine) is made once the window has drawn itself.
    if (app_ == nullptr) return;
    app_->MainWindow().installEventFilter(this);
    QTimer::singleShot(kFirstTabFallbackMs, this, &TBrowserController::OpenFirstTab);
}

bool TBrowserController::eventFilter(QObject* watched, QEvent* event) {
    if (!painted_ && app_ != nullptr && watched == &app_->MainWindow() && event->type() == QEvent::Paint) {
        painted_ = true;
        app_->MainWindow().removeEventFilter(this);
        QTimer::singleShot(0, this, &TBrowserController::OpenFirstTab);
    }
    return QObject::eventFilter(watched, event);
}

void TBrowserController::OpenFirstTab() {
    if (firstTabOpened_ || app_ == nullptr || app_->Exiting()) return;
    firstTabOpened_ = true;
    OpenInNewTab(StartPage());
    if (side_ == nullptr && app_ != nullptr) PointSideBrowser();
}

void TBrowserController::OpenInNewTab(const QString& address) {
    if (app_ == nullptr) return;
    if (tabs_ == nullptr) {
        TBrowserTabs::Hooks hooks;
        hooks.requestDownloadOrPage = [this](const QString& target) { RequestDownloadOrPage(target); };
        hooks.newWindow = [this] { return NewHiddenPage(); };
        hooks.pageCommand = [this](const QString& command) { PageCommand(command); };
        hooks.startPage = [this] { return StartPage(); };
        hooks.help = [this] { OpenSitePage(kHelpPage); };
        hooks.groupChat = [this] {
            if (app_ != nullptr) ShowInfoWindow(Q(SitePage(app_->Settings().SiteAddress, kGroupChatPage)));
        };
        hooks.closePictureClicked = [this] {
            if (app_ != nullptr) app_->ScheduleTabClose();
        };
        tabs_ = new TBrowserTabs(Profile(), std::move(hooks));
        app_->MainWindow().SetRightContent(tabs_);
    }
    TTabs* tab = tabs_->OpenInNewTab(address);
    if (!firstDocumentTraced_) {
        // "document <ns>": the first top-level document of the first tab
        // completed (steady clock, for the start-up benchmark).
        connect(&tab->Page(), &QWebEnginePage::loadFinished, this, [this] {
            if (firstDocumentTraced_ || app_ == nullptr) return;
            firstDocumentTraced_ = true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            app_->Trace(QStringLiteral("document %1").arg(ns.count()));
        });
    }
}

void TBrowserController::OpenSitePage(const char* path) {
    if (app_ != nullptr) OpenInNewTab(Q(SitePage(app_->Settings().SiteAddress, path)));
}

void TBrowserController::OpenPendingTab() {
    if (pendingTabs_.empty()) return;
    const QString address = pendingTabs_.front();
    pendingTabs_.pop_front();
    OpenInNewTab(address);
    if (!pendingTabs_.empty() && app_ != nullptr) app_->ScheduleNewTab();
}

void TBrowserController::PointSideBrowser() {
    // Made with the first tab (the engine starts once the window shows).
    if (app_ == nullptr || side_ != nullptr || !firstTabOpened_) return;
    side_ = new QWebEngineView;
    side_->setObjectName(QStringLiteral("WebBrowser1"));
    side_->setAccessibleName(QStringLiteral("资源分类"));
    auto* webPage = new TWebPage(Profile(), side_);
    TWebPage::Hooks hooks;
    hooks.newWindow = [this] { return NewHiddenPage(); };
    hooks.pageCommand = [this](const QString& command) { PageCommand(command); };
    webPage->SetHooks(std::move(hooks));
    side_->setPage(webPage);
    SuppressContextClicks(side_);
    app_->MainWindow().SetResourceContent(side_);
    webPage->load(QUrl(Q(SitePage(app_->Settings().SiteAddress, kSidePage))));
}

int TBrowserController::HiddenPages() const {
    int alive = 0;
    for (const QPointer<TWebPage>& page : hidden_) alive += page.isNull() ? 0 : 1;
    return alive;
}

QWebEnginePage* TBrowserController::NewHiddenPage() {
    if (Profile() == nullptr) return nullptr;
    hidden_.remove_if([](const QPointer<TWebPage>& p) { return p.isNull(); });
    while (hidden_.size() >= kMaxHiddenPages) {
        if (hidden_.front()) hidden_.front()->deleteLater();
        hidden_.pop_front();
    }
    auto* page = new TWebPage(profile_, this);
    TWebPage::Hooks hooks;
    hooks.beforeNavigate = [this, page](const QString& address) { return RouteHiddenNavigation(page, address); };
    hooks.newWindow = [this] { return NewHiddenPage(); };
    hooks.pageCommand = [this, page](const QString& command) {
        PageCommand(command);
        page->deleteLater();
    };
    page->SetHooks(std::move(hooks));
    // A page that asks to close (window.close()) goes.
    connect(page, &QWebEnginePage::windowCloseRequested, page, &QObject::deleteLater);
    hidden_.emplace_back(page);
    return page;
}

bool TBrowserController::RouteHiddenNavigation(TWebPage* page, const QString& address) {
    const TNewWindowRoute route = RouteNewWindow(address.toStdString());
    if (route == TNewWindowRoute::LoadHidden) return true;
    page->triggerAction(QWebEnginePage::Stop);
    // The window has served its purpose once routed.
    QTimer::singleShot(0, page, &QObject::deleteLater);
    if (route == TNewWindowRoute::InfoWindow)
        ShowInfoWindow(address.trimmed());
    else
        RequestDownloadOrPage(address.trimmed());
    return false;
}

void TBrowserController::ShowInfoWindow(const QString& address) {
    // Only web pages: an entry's information address is outside input, and
    // "file:" or "javascript:" there would show local files or run script.
    if (app_ == nullptr || app_->Exiting() || !IsWebAddress(address.toStdString())) return;
    tavrin::ui::TVeskForm& main = app_->MainWindow();
    if (!info_) {
        info_ = new TnewWeb(Profile(), &main);
        TWebPage::Hooks hooks;
        // A download link in the window takes the road of one in a tab
        // (the engine would fetch it and drop it).
        hooks.beforeNavigate = [this](const QString& address) {
            if (!info_->Armed() || !InterceptsNavigation(address.toStdString(), true)) return true;
            RequestDownloadOrPage(address.trimmed());
            return false;
        };
        hooks.newWindow = [this] { return NewHiddenPage(); };
        hooks.pageCommand = [this](const QString& command) { PageCommand(command); };
        info_->Page().SetHooks(std::move(hooks));
        connect(info_, &TnewWeb::closed, this, [this] {
            if (app_ == nullptr) return;
            app_->MainWindow().setEnabled(true);
            app_->MainWindow().Tray().SetEnabled(true);
        });
    }
    main.setEnabled(false);
    main.Tray().SetEnabled(false);
    info_->setEnabled(true);  // a child window follows its parent's state
    info_->ShowAddress(address, &main);
}

void TBrowserController::CloseInfoWindow() {
    if (info_) info_->CloseWindow();
}

void TBrowserController::PageCommand(const QString& command) {
    if (app_ != nullptr && !app_->Exiting()) app_->SetPendingCommand(command.toStdString());
}

void TBrowserController::RequestDownloadOrPage(const QString& address) {
    if (closing_ || app_ == nullptr) return;
    const std::string original = address.trimmed().toStdString();
    if (!NeedsResolving(original)) {
        Decided(Q(original), original);
        return;
    }
    ReapDecisions();
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++running_;
    std::lock_guard<std::mutex> lock(decisionsMutex_);
    decisions_.push_back(Decision{std::thread([this, original, done] {
                                      std::string resolved;
                                      try {
                                          resolved = tasks::ResolveDownloadUrl(original, kResolveTimeOutMs, &jar_);
                                      } catch (...) {
                                          resolved.clear();  // unresolved: the suffix test decides
                                      }
                                      if (!closing_) {
                                          QMetaObject::invokeMethod(
                                              this, [this, original, resolved] { Decided(Q(original), resolved); },
                                              Qt::QueuedConnection);
                                      }
                                      --running_;
                                      done->store(true);
                                  }),
                                  done});
}

void TBrowserController::Decided(const QString& original, const std::string& resolved) {
    if (closing_ || app_ == nullptr || app_->Exiting()) return;
    const TDownloadDecision decision = DecideDownloadOrPage(original.toStdString(), resolved);
    if (decision.kind == TDownloadDecision::Kind::OpenTab) {
        pendingTabs_.push_back(Q(decision.address));
        app_->ScheduleNewTab();
        return;
    }
    // The download hook closes the information window first.
    if (hooks_.downloadFile) hooks_.downloadFile(decision.address);
}

void TBrowserController::ReapDecisions() {
    std::lock_guard<std::mutex> lock(decisionsMutex_);
    for (auto it = decisions_.begin(); it != decisions_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = decisions_.erase(it);
        } else {
            ++it;
        }
    }
}

void TBrowserController::StopDecisions() { closing_ = true; }

bool TBrowserController::Shutdown(int timeoutMs) {
    StopDecisions();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running_.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running_.load() > 0) return false;
    ReapDecisions();
    return true;
}

}  // namespace tavrin::site::ui
