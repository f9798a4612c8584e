/*
 * Mirrors the web engine's cookie store into the download jar: each added cookie is converted and
 * set, and each removed one is converted only for its name, domain and path to remove.
 */
#include "app/ui/browser/CookieMirror.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>

#include "download/CookieJar.h"

namespace tavrin::site::ui {

download::TCookie JarCookie(const QNetworkCookie& cookie) {
    download::TCookie c;
    c.name = cookie.name().toStdString();
    c.value = cookie.value().toStdString();
    c.domain = cookie.domain().toStdString();
    // An empty path becomes the root path.
    c.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    c.secure = cookie.isSecure();
    c.hostOnly = !cookie.domain().startsWith(QLatin1Char('.'));
    if (!cookie.isSessionCookie()) {
        // Session cookies keep TCookie's default expiry; others get their expiry in whole seconds.
        c.expires = std::chrono::system_clock::time_point(
            std::chrono::seconds(cookie.expirationDate().toSecsSinceEpoch()));
    }
    return c;
}

TCookieMirror::TCookieMirror(QWebEngineCookieStore& store, download::TCookieJar& jar, QObject* parent)
    : QObject(parent), jar_(jar) {
    connect(&store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { jar_.Set(JarCookie(cookie)); });
    connect(&store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        const download::TCookie c = JarCookie(cookie);
        jar_.Remove(c.name, c.domain, c.path);
    });
    // Called after both connections, so cookies loaded from disk also reach the jar through
    // cookieAdded.
    store.loadAllCookies();
}

}  // namespace tavrin::site::ui
