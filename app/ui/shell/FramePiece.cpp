/*
 * A frame strip for a borderless window. It sets the resize cursor as the pointer moves and hands
 * left presses to the system as a resize, or as a move when FrameEdgeMovesWindow is true for its
 * edge. The cursor and the press use separate zone widths, cursorZone_ and pressZone_.
 */
#include "app/ui/shell/FramePiece.h"

#include <QMouseEvent>
#include <QWindow>

namespace tavrin::ui {

TFramePiece::TFramePiece(FrameEdge edge, int pressZone, int cursorZone, QWidget* parent)
    : QWidget(parent), edge_(edge), pressZone_(pressZone), cursorZone_(cursorZone) {
    // Tracking lets moves made without a button pressed update the cursor.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TFramePiece::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges edges = FrameZoneAt(edge_, event->position().toPoint(), size(), cursorZone_);
    setCursor(CursorForEdges(edges));
    QWidget::mouseMoveEvent(event);
}

void TFramePiece::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void TFramePiece::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QWindow* handle = window()->windowHandle();
    if (!handle) return;
    const Qt::Edges edges = FrameZoneAt(edge_, event->position().toPoint(), size(), pressZone_);
    // A maximised window is neither resized nor moved from its frame.
    if (window()->isMaximized()) return;
    // Empty edges mean the press missed the resize zone.
    if (edges) {
        handle->startSystemResize(edges);
    } else if (FrameEdgeMovesWindow(edge_)) {
        handle->startSystemMove();
    }
}

void TFramePiece::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

}  // namespace tavrin::ui
