#pragma once
// The resource browser of the main window's right-hand side: a 20-pixel
// toolbar (back, forward, refresh) over the tab control, each tab a
// browser of its own. The rules (which navigations become downloads, the
// captions, when a tab arms, what the control's close button does) are
// site/BrowserRules.h; this file only applies them to the widgets.
//
// A tab intercepts downloads once its first top-level document completed;
// its new windows go to whatever page `newWindow` gives (the hidden
// browser); a script cannot close it. The active tab shows a close picture
// at its right edge; a click on it runs `closePictureClicked` (Timer11,
// which then calls CloseActiveTab).
#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>

#include "site/BrowserRules.h"

class QTabWidget;
class QToolButton;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace tavrin::site::ui {

class TWebPage;

// One tab sheet: its browser fills it.
class TTabs : public QWidget {
    Q_OBJECT
public:
    TTabs(QWebEngineProfile* profile, QWidget* parent);
    QWebEngineView& View() { return *view_; }
    TWebPage& Page() { return *page_; }
    const TTabState& State() const { return state_; }
    // The close picture (12 x 12), a child of the tab control; shown only
    // while this tab is the active one.
    QToolButton& ClosePicture() { return *closePicture_; }

signals:
    void captionChanged(TTabs* tab);

private:
    friend class TBrowserTabs;
    void DocumentComplete();

    QWebEngineView* view_;
    TWebPage* page_;
    QToolButton* closePicture_ = nullptr;
    TTabState state_;
};

class TBrowserTabs : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // An armed tab's navigation that looks like a file: the download
        // decision gets the address and the tab keeps its page.
        std::function<void(const QString& address)> requestDownloadOrPage;
        // The page that receives a tab's new window (the hidden browser).
        std::function<QWebEnginePage*()> newWindow;
        // A page command a tab's document navigated to.
        std::function<void(const QString& command)> pageCommand;
        // The start page (the control's close button on the last tab).
        std::function<QString()> startPage;
        // The toolbar's "帮助" (the help page in a tab) and "加入QQ群讨论"
        // (the group-chat page in the information window).
        std::function<void()> help;
        std::function<void()> groupChat;
        // The close picture was clicked (Timer11 closes the tab 20 ms later).
        std::function<void()> closePictureClicked;
    };

    TBrowserTabs(QWebEngineProfile* profile, Hooks hooks, QWidget* parent = nullptr);

    // A new tab navigating to `address`, made the active one. Runs on the
    // GUI thread; the tab lock keeps a creation whole even when a nested
    // event loop asks for another tab meanwhile.
    TTabs* OpenInNewTab(const QString& address);
    // Timer11: the active tab is closed, whatever the number of tabs.
    void CloseActiveTab();
    // The control's close button: the last tab stays and shows the start
    // page; otherwise the active tab closes.
    void CloseButtonClicked();
    // The toolbar's buttons; nothing happens without a tab.
    void Back();
    void Forward();
    void Refresh();

    int Count() const;
    TTabs* Tab(int index);
    TTabs* ActiveTab();
    QTabWidget& Control() { return *control_; }
    QToolButton& CloseButton() { return *closeButton_; }
    QToolButton& ListButton() { return *listButton_; }
    // 1 back, 2 forward, 4 refresh (btn_webtool1, 2, 4).
    QToolButton& NavButton(int n);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceClosePicture();
    void ShowTabList();

    QWebEngineProfile* profile_;
    Hooks hooks_;
    QTabWidget* control_;
    QToolButton* back_;
    QToolButton* forward_;
    QToolButton* refresh_;
    QToolButton* closeButton_;
    QToolButton* listButton_;
    std::recursive_mutex tabLock_;
};

}  // namespace tavrin::site::ui
