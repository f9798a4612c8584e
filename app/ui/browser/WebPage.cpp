#include "app/ui/browser/WebPage.h"

#include "site/PageCommand.h"

namespace tavrin::site::ui {

TWebPage::TWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // A script may ask to close its window; the tab stays (the signal is
    // deliberately left unanswered).
}

QString TWebPage::AddressText(const QUrl& url) { return url.toString(QUrl::PrettyDecoded); }

QString TWebPage::CommandText(const QUrl& url) { return QUrl::fromPercentEncoding(url.toEncoded()); }

bool TWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    const QString address = AddressText(url);
    if (IsPageCommand(address.toStdString())) {
        if (isMainFrame && hooks_.pageCommand) hooks_.pageCommand(CommandText(url));
        return false;
    }
    if (!isMainFrame || !hooks_.beforeNavigate) return true;
    return hooks_.beforeNavigate(address);
}

QWebEnginePage* TWebPage::createWindow(WebWindowType) {
    return hooks_.newWindow ? hooks_.newWindow() : nullptr;
}

}  // namespace tavrin::site::ui
