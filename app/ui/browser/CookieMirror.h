#pragma once
// The browser's cookies for the download engine: every cookie the web
// engine stores or deletes is copied into the engine's jar, so a file that
// the site gives only to its logged-in visitors downloads like it opens in
// the browser. The jar is thread-safe; the mirror writes on the GUI thread
// and the download tasks read on theirs.
#include <QObject>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace tavrin::download {
class TCookieJar;
struct TCookie;
}

namespace tavrin::site::ui {

// The engine's cookie as the jar keeps it (a domain with a leading dot is a
// domain cookie, any other is for its host only).
download::TCookie JarCookie(const QNetworkCookie& cookie);

class TCookieMirror : public QObject {
    Q_OBJECT
public:
    // Starts mirroring and asks the store for the cookies it loaded from
    // disk, which arrive through the same signal.
    TCookieMirror(QWebEngineCookieStore& store, download::TCookieJar& jar, QObject* parent = nullptr);

private:
    download::TCookieJar& jar_;
};

}  // namespace tavrin::site::ui
