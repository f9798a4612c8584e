#include "app/ui/BorderlessWindow.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace tavrin::ui {

void ApplyRoundedMask(QWidget& window, int corner) {
    QPainterPath path;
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
    p.drawRect(window.rect().adjusted(0, 0, -1, -1));
}

TClientAreaDrag::TClientAreaDrag(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
}

bool TClientAreaDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) offset_ = mouse->globalPosition().toPoint() - window_.pos();
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) window_.move(mouse->globalPosition().toPoint() - offset_);
    }
    return false;
}

}  // namespace tavrin::ui
