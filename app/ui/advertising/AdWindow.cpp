/*
 * Builds the advertising pop-up: a title label, a close button, a clickable text label and a
 * details button over a painted frame. Pop places the window just below the screen's bottom-right
 * corner and starts Timer1. Each SlideTick raises it until the rise steps are done, then it waits
 * for the close tick to close it. The text label (through the event filter) and the details button
 * both go through OpenAddress, which opens the stored address and closes the window.
 */
#include "app/ui/advertising/AdWindow.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "app/ui/advertising/AdMovie.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {

namespace {

// Gives a child widget its object name and accessible name and returns it, so each member is made,
// named and stored in one statement.
template <class T>
T* Named(T* widget, const char* name, const QString& accessible) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessible);
    return widget;
}

}  // namespace

TadWindow::TadWindow(IDesktopLauncher& launcher, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), launcher_(launcher) {
    setObjectName(QStringLiteral("adWindow"));
    // Shown without activation, so the pop-up does not take keyboard focus from the window the
    // user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("窗体广告"));

    btn_Devstatus = Named(new QLabel(QStringLiteral("窗体广告"), this), "btn_Devstatus", QStringLiteral("窗体广告"));
    btn_Devstatus->setGeometry(10, 4, 200, 20);
    btn_Devstatus->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));

    RzBmpButton1 = Named(new QToolButton(this), "RzBmpButton1", QStringLiteral("关闭"));
    RzBmpButton1->setToolTip(QStringLiteral("关闭"));
    RzBmpButton1->setIcon(SvgIcon(QStringLiteral("btn_close")));
    RzBmpButton1->setAutoRaise(true);
    // A 16-pixel button 6 pixels in from the right and top edges: at width 255 its left edge is
    // 233.
    RzBmpButton1->setGeometry(kWidth - 16 - 6, 6, 16, 16);
    connect(RzBmpButton1, &QToolButton::clicked, this, &QWidget::close);

    Label1 = Named(new QLabel(this), "Label1", QStringLiteral("广告"));
    Label1->setGeometry(14, 34, kWidth - 28, 80);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setStyleSheet(QStringLiteral("color: navy; font-size: 14px;"));
    // Clicks on the text reach eventFilter, which treats a left-button release like a press of the
    // details button.
    Label1->installEventFilter(this);

    RzBmpButton2 = Named(new QToolButton(this), "RzBmpButton2", QStringLiteral("查看详情"));
    RzBmpButton2->setText(QStringLiteral("查看详情"));
    RzBmpButton2->setToolTip(QStringLiteral("查看详情"));
    RzBmpButton2->setCursor(Qt::PointingHandCursor);
    RzBmpButton2->setGeometry(10, kHeight - 30, 80, 22);
    connect(RzBmpButton2, &QToolButton::clicked, this, &TadWindow::OpenAddress);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kSlideMs);
    connect(timer1_, &QTimer::timeout, this, &TadWindow::SlideTick);
}

void TadWindow::SetText(const QString& text) { Label1->setText(text); }

void TadWindow::Pop(const QRect& screen, const QString& text, const QString& address) {
    address_ = address;
    ticks_ = 0;
    // With a screen at y 0 and 1080 pixels high, the top starts at 1080 (fully off-screen), and
    // six 31-pixel steps end it at 894, so the 155-pixel window sits 31 pixels above the edge.
    move(screen.x() + screen.width() - kWidth, screen.y() + screen.height());
    // The tick count was reset above, so a second Pop while the window is up restarts both the
    // rise and the window's life from the new position.
    timer1_->start();
    SetText(text);
    show();
}

void TadWindow::SlideTick() {
    ++ticks_;
    // Ticks 1 to 6 each raise the window by 31 pixels; later ticks leave it where it is until the
    // close tick.
    if (ticks_ <= kRiseSteps) move(x(), y() - kRiseStep);
    if (ticks_ >= kCloseTick) {
        // Reset here as well, so SlideTicks reads 0 once the window has closed itself.
        ticks_ = 0;
        timer1_->stop();
        close();
    }
}

void TadWindow::OpenAddress() {
    // The result is ignored: an address that is not http or https, or one the launcher fails to
    // open, still closes the window.
    OpenWebAddress(launcher_, address_);
    timer1_->stop();
    close();
}

void TadWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The dark fill becomes the title strip and a border: the gradient body covers everything
    // below 28 pixels except 3 pixels at the left, right and bottom.
    p.fillRect(rect(), QColor(0x1d, 0x4f, 0x8f));
    QLinearGradient body(0, 28, 0, height());
    body.setColorAt(0, QColor(0xf4, 0xf8, 0xfc));
    body.setColorAt(1, QColor(0xd6, 0xe6, 0xf6));
    p.fillRect(QRect(3, 28, width() - 6, height() - 31), body);
}

bool TadWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenAddress();
        // Consumed, so the label does not also handle the release.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrin::ui
