/*
 * Helpers shared by borderless windows. A polygon mask gives the rounded corners, a painter draws
 * the body, title strip and frame, and an event filter turns left presses on the window into a
 * system move or, where that is refused, a manual drag.
 */
#include "app/ui/shell/BorderlessWindow.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>

namespace tavrin::ui {

void ApplyRoundedMask(QWidget& window, int corner) {
    QPainterPath path;
    // The rectangle is one pixel larger than the window so the right and bottom edges stay inside
    // the mask. corner is a diameter, so 10 gives radius 5.
    path.addRoundedRect(QRectF(0, 0, window.width() + 1, window.height() + 1), corner / 2.0, corner / 2.0);
    window.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void PaintTitledFrame(QWidget& window, int titleHeight) {
    QPainter p(&window);
    p.fillRect(window.rect(), QColor(0xf4, 0xf7, 0xfb));
    QLinearGradient strip(0, 0, 0, titleHeight);
    strip.setColorAt(0, QColor(0x4f, 0x8f, 0xd8));
    strip.setColorAt(1, QColor(0x2e, 0x6c, 0xbd));
    p.fillRect(QRect(0, 0, window.width(), titleHeight), strip);
    p.setPen(QColor(0x9f, 0xb4, 0xcf));
    // Shrinking by one keeps the one-pixel pen inside the widget.
    p.drawRect(window.rect().adjusted(0, 0, -1, -1));
}

TClientAreaDrag::TClientAreaDrag(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
}

bool TClientAreaDrag::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched != &window_ ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // The desktop moves the window where it offers to: a Wayland
        // compositor places windows only itself (a program's own moves do
        // nothing there), a window manager moves them smoothly. Elsewhere
        // the window follows the pointer.
        QWindow* handle = window_.windowHandle();
        // Manual following starts only when there is no native window or startSystemMove returns
        // false.
        following_ = handle == nullptr || !handle->startSystemMove();
        // The offset keeps the grab point under the pointer while the window follows it.
        offset_ = mouse->globalPosition().toPoint() - window_.pos();
    } else if (type == QEvent::MouseMove) {
        if (following_ && (mouse->buttons() & Qt::LeftButton)) window_.move(mouse->globalPosition().toPoint() - offset_);
    } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        following_ = false;
    }
    // The filter never consumes the event, so the window still handles its own mouse input.
    return false;
}

}  // namespace tavrin::ui
