#pragma once
// The resource browser of the main window and everything around it: the
// tabs on the right-hand side, the hidden browser that receives every new
// window, the information window TnewWeb, the side pane's resource page,
// the download decision thread and the cookie mirror.
//
// Wiring, like the other controllers: FillHooks before the application is
// made (first tab, Timer10, Timer11, the side pane, exit), Attach once it
// exists; Shutdown after its event loop ended. What a decision or a page
// command does with the lists goes through `Hooks` (the download
// controller and the application), so this layer only routes.
//
// Threads. The decision thread asks the server (ResolveDownloadUrl, 10 s at
// most) off the GUI thread and reports back to it; tabs are only ever made
// on the GUI thread, by Timer10, which keeps every address it is handed in
// order (a second request within its 20 ms is queued, not lost).
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QWebEngineView>

#include "app/ui/browser/BrowserTabs.h"
#include "app/ui/browser/NewWebForm.h"
#include "app/ui/browser/WebPage.h"
#include "download/CookieJar.h"

class QWebEngineProfile;
class QWebEnginePage;

namespace tavrin::ui {
class TTavrinApp;
struct TAppHooks;
}

namespace tavrin::site::ui {

class TCookieMirror;
class TBrowserController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // A file the decision found: the download controller closes the
        // information window, then adds the file, or opens its dialog with
        // the address (DefaultDownFlag off).
        std::function<void(const std::string& url)> downloadFile;
    };

    // `keepOnDisk`: the profile keeps cookies and cache between runs in
    // ParaFile/WebData; false keeps them in memory (the tests).
    explicit TBrowserController(bool keepOnDisk = true, QObject* parent = nullptr);
    ~TBrowserController() override;

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    void FillHooks(tavrin::ui::TAppHooks& hooks);
    void Attach(tavrin::ui::TTavrinApp& app);

    // The jar the download engine reads (set into the download tasks'
    // configuration before they are made).
    download::TCookieJar& CookieJar() { return jar_; }

    // A new tab on `address`, the active one.
    void OpenInNewTab(const QString& address);
    // TnewWeb on `address`; the main window and the tray are disabled
    // until it closes.
    void ShowInfoWindow(const QString& address);
    // Closes TnewWeb when it shows.
    void CloseInfoWindow();
    // The download decision for an intercepted navigation or a new window:
    // a file is downloaded, anything else opens in a new tab.
    void RequestDownloadOrPage(const QString& address);

    // Waits up to `timeoutMs` for the decision threads; false when one
    // still runs (it may be inside a server's answer).
    bool Shutdown(int timeoutMs);

    // ---- for the tests ----
    TBrowserTabs* Tabs() { return tabs_.data(); }
    TnewWeb* InfoWindow() { return info_; }
    QWebEngineView* SideBrowser() { return side_; }
    // The profile of every browser (made on first use).
    QWebEngineProfile* Profile();
    QString StartPage() const;
    // Hidden pages alive now (new windows not yet routed).
    int HiddenPages() const;

private:
    void OpenFirstTabWhenPainted();
    void OpenFirstTab();
    void OpenPendingTab();  // Timer10
    void OpenSitePage(const char* path);
    void PointSideBrowser();
    QWebEnginePage* NewHiddenPage();
    bool RouteHiddenNavigation(TWebPage* page, const QString& address);
    void Decided(const QString& original, const std::string& resolved);
    void PageCommand(const QString& command);
    void StopDecisions();
    void ReapDecisions();

    bool keepOnDisk_;
    Hooks hooks_;
    tavrin::ui::TTavrinApp* app_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    download::TCookieJar jar_;
    TCookieMirror* mirror_ = nullptr;
    QPointer<TBrowserTabs> tabs_;
    QPointer<TnewWeb> info_;
    QPointer<QWebEngineView> side_;
    std::list<QPointer<TWebPage>> hidden_;
    std::deque<QString> pendingTabs_;
    bool firstTabOpened_ = false;
    bool painted_ = false;
    bool firstDocumentTraced_ = false;

    struct Decision {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex decisionsMutex_;
    std::list<Decision> decisions_;
    std::atomic<int> running_{0};
    std::atomic<bool> closing_{false};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tavrin::site::ui
