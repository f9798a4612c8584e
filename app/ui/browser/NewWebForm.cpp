/*
 * Builds the borderless detail window: a caption, a top close button, a web view running a
 * TWebPage on the given profile, a bottom close button and an Escape action, with all three close
 * routes going through CloseWindow. ShowAddress disarms the window, starts the load, centres the
 * window and shows it. The page's loadFinished re-arms the window only while it is visible and
 * renames the caption and the window title. CloseWindow hides the window, disarms it, blanks the
 * page and emits closed. The paint and resize handlers draw the titled frame and keep the rounded
 * mask.
 */
#include "app/ui/browser/NewWebForm.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWebEngineView>

#include "app/ui/browser/WebEngineSetup.h"
#include "app/ui/browser/WebPage.h"
#include "app/ui/shell/BorderlessWindow.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::site::ui {
namespace {

constexpr int kSide = 560;
constexpr int kCorner = 16;
constexpr int kTitleHeight = 30;
// (560 - 544) / 2 leaves an 8 px margin on each side of the browser.
constexpr int kBrowserWidth = 544;
// The view spans y 32 to 522, which leaves room for the bottom close button placed at y 528 (kSide
// - 32).
constexpr int kBrowserHeight = 490;

}  // namespace

TnewWeb::TnewWeb(QWebEngineProfile* profile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TnewWeb"));
    setWindowTitle(QStringLiteral("详细信息"));
    setFixedSize(kSide, kSide);
    new tavrin::ui::TClientAreaDrag(*this);

    caption_ = new QLabel(QStringLiteral("详细信息"), this);
    caption_->setObjectName(QStringLiteral("btn_caption"));
    // Its width (560 - 48 = 512) ends before the top close button, which starts at x 530.
    caption_->setGeometry(12, 0, kSide - 48, kTitleHeight);
    caption_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    // Presses on the caption drag the window like any other client point.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);

    closeTop_ = new QToolButton(this);
    closeTop_->setObjectName(QStringLiteral("btn_closetop"));
    closeTop_->setIcon(tavrin::ui::SvgIcon(QStringLiteral("btn_close")));
    closeTop_->setIconSize(QSize(16, 16));
    closeTop_->setAutoRaise(true);
    closeTop_->setGeometry(kSide - 30, 6, 20, 18);
    closeTop_->setToolTip(QStringLiteral("关闭"));
    closeTop_->setAccessibleName(QStringLiteral("关闭详细信息"));
    closeTop_->setFocusPolicy(Qt::NoFocus);
    connect(closeTop_, &QToolButton::clicked, this, &TnewWeb::CloseWindow);

    view_ = new QWebEngineView(this);
    // Parented to the view, so the page is deleted along with it.
    page_ = new TWebPage(profile, view_);
    view_->setPage(page_);
    view_->setGeometry((kSide - kBrowserWidth) / 2, kTitleHeight + 2, kBrowserWidth, kBrowserHeight);
    view_->setAccessibleName(QStringLiteral("详细信息页面"));
    SuppressContextClicks(view_);
    connect(page_, &QWebEnginePage::loadFinished, this, [this] {
        // The check matters for the "about:blank" load that CloseWindow starts after hiding: its
        // finish must not arm a closed window.
        if (isVisible()) armed_ = true;
        // The location name: the page's title, its address when it has none.
        QString name = page_->title();
        if (name.isEmpty()) name = TWebPage::AddressText(page_->url());
        caption_->setText(name);
        setWindowTitle(name);
    });

    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setObjectName(QStringLiteral("btn_close"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    close_->setGeometry(kSide - 96, kSide - 32, 80, 24);
    connect(close_, &QPushButton::clicked, this, &TnewWeb::CloseWindow);

    auto* escape = new QAction(QStringLiteral("关闭"), this);
    escape->setObjectName(QStringLiteral("act_newwebclose"));
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &TnewWeb::CloseWindow);
    addAction(escape);
}

void TnewWeb::ShowAddress(const QString& address, QWidget* over) {
    // Disarmed before the load starts, so only the new page's loadFinished can arm the window
    // again.
    armed_ = false;
    page_->load(QUrl(address.trimmed()));
    if (over != nullptr) {
        const QRect area = over->frameGeometry();
        // Puts this window's centre on the frame centre of `over`; a centre of (800, 450) moves
        // this 560 x 560 window to (520, 170).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TnewWeb::CloseWindow() {
    // Both close buttons and Escape land here, so the guard keeps a second close from emitting
    // closed again.
    if (isHidden()) return;
    hide();
    armed_ = false;
    // Loaded after hide(), so its loadFinished finds the window invisible and leaves armed_ false.
    page_->load(QUrl(QStringLiteral("about:blank")));
    emit closed();
}

QString TnewWeb::Caption() const { return caption_->text(); }

void TnewWeb::paintEvent(QPaintEvent*) { tavrin::ui::PaintTitledFrame(*this, kTitleHeight); }

void TnewWeb::resizeEvent(QResizeEvent* event) {
    // The mask depends on the size, so it is applied again on every resize.
    tavrin::ui::ApplyRoundedMask(*this, kCorner);
    QWidget::resizeEvent(event);
}

}  // namespace tavrin::site::ui
