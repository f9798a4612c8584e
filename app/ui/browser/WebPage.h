#pragma once
// The browser of the resource site as the rest of the program sees it: a
// web page that reports its navigations before they start, hands the
// windows it opens to whoever asks, never closes itself on a script's
// request and stays quiet about script errors.
//
// "zuvozivi:" addresses never load: a page command of the top-level
// document goes to `pageCommand` (the same road as a command from the
// desktop's scheme handler); one from a frame is dropped, so a hidden frame
// cannot run commands the visitor never clicked.
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace tavrin::site::ui {

class TWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    struct Hooks {
        // Before a top-level navigation of an http(s)/other address; false
        // cancels it and the page stays. Frames always load.
        std::function<bool(const QString& address)> beforeNavigate;
        // The page that receives a new window (a link with a target, a
        // script's window.open); nullptr refuses the window.
        std::function<QWebEnginePage*()> newWindow;
        // A page command the top-level document navigated to.
        std::function<void(const QString& command)> pageCommand;
    };

    TWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The address as the page wrote it: readable (UTF-8 letters, not
    // percent escapes), so a page command's title arrives as text.
    static QString AddressText(const QUrl& url);
    // A page command as the page wrote it: the engine escapes what a URL may
    // not hold ("<" of a file list, blanks, letters beyond ASCII), the
    // command's grammar wants the characters themselves.
    static QString CommandText(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Silent mode: script errors and console lines are not shown or logged.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    Hooks hooks_;
};

}  // namespace tavrin::site::ui
