#include "app/ui/browser/WebEngineSetup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace tavrin::site::ui {
namespace {

constexpr const char* kScheme = "zuvozivi";

class TRefusePageCommands : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// One filter on the application for every guarded view: the engine draws
// into child widgets it makes and replaces, so the target is tested by
// ancestry when the event comes.
class TContextClickFilter : public QObject {
public:
    static TContextClickFilter& Instance() {
        static auto* filter = new TContextClickFilter(QCoreApplication::instance());
        return *filter;
    }
    void Guard(QWidget* view) { views_.emplace_back(view); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool rightPress = type == QEvent::MouseButtonPress &&
                                static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
        if (!rightPress && type != QEvent::MouseButtonDblClick && type != QEvent::ContextMenu) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        for (const QPointer<QWidget>& view : views_)
            if (view && (view == widget || view->isAncestorOf(widget))) return true;
        return false;
    }

private:
    explicit TContextClickFilter(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }
    std::vector<QPointer<QWidget>> views_;
};

}  // namespace

void PrepareWebEngine() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // No flags: pages of the web must be able to navigate to it (a local
    // scheme they could not), and nothing of it ever loads.
    scheme.setFlags(QWebEngineUrlScheme::Flags());
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // On Linux the engine keeps its pages out of the accessibility tree
    // unless told otherwise (it starts its renderers with accessibility
    // off). Told, it builds a page's tree only while Qt's accessibility is
    // active (an assistive tool on the AT-SPI bus); without one no tree is
    // built.
    ::setenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1", 0);
}

QWebEngineProfile* MakeSiteProfile(const QString& storageFolder, QObject* parent) {
    QWebEngineProfile* profile = storageFolder.isEmpty() ? new QWebEngineProfile(parent)
                                                         : new QWebEngineProfile(QStringLiteral("tavrin"), parent);
    if (!storageFolder.isEmpty()) {
        profile->setPersistentStoragePath(storageFolder);
        profile->setCachePath(storageFolder + QStringLiteral("/cache"));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    profile->installUrlSchemeHandler(kScheme, new TRefusePageCommands(profile));
    return profile;
}

void SuppressContextClicks(QWidget* view) {
    view->setContextMenuPolicy(Qt::NoContextMenu);
    TContextClickFilter::Instance().Guard(view);
}

}  // namespace tavrin::site::ui
