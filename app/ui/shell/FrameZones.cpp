/*
 * Maps a point in a frame picture to the edges a press there resizes, those edges to a sizing
 * cursor, and a picture kind to whether pressing outside its zone moves the window.
 */
#include "app/ui/shell/FrameZones.h"

namespace tavrin::ui {
namespace {

// Half-open test: the zone (x0, y0)-(x1, y1) holds x0 <= x < x1.
bool Inside(QPoint p, int x0, int y0, int x1, int y1) {
    return p.x() >= x0 && p.x() < x1 && p.y() >= y0 && p.y() < y1;
}

}  // namespace

// Corner zones are b-by-b squares and straight edges run between them: with w=100, h=60, b=8 the
// Top zone is x 8..91, y 0..7, so (95, 3) on a Top picture gives no edges.
Qt::Edges FrameZoneAt(FrameEdge edge, QPoint p, QSize size, int b) {
    const int w = size.width();
    const int h = size.height();
    switch (edge) {
    case FrameEdge::TopLeft:
        return Inside(p, 0, 0, b, b) ? Qt::Edges(Qt::TopEdge | Qt::LeftEdge) : Qt::Edges();
    case FrameEdge::Top:
        return Inside(p, b, 0, w - b, b) ? Qt::Edges(Qt::TopEdge) : Qt::Edges();
    case FrameEdge::TopRight:
        return Inside(p, w - b, 0, w, b) ? Qt::Edges(Qt::TopEdge | Qt::RightEdge) : Qt::Edges();
    case FrameEdge::Right:
        return Inside(p, w - b, b, w, h - b) ? Qt::Edges(Qt::RightEdge) : Qt::Edges();
    case FrameEdge::BottomRight:
        return Inside(p, w - b, h - b, w, h) ? Qt::Edges(Qt::BottomEdge | Qt::RightEdge)
                                             : Qt::Edges();
    case FrameEdge::Bottom:
        return Inside(p, b, h - b, w - b, h) ? Qt::Edges(Qt::BottomEdge) : Qt::Edges();
    case FrameEdge::BottomLeft:
        return Inside(p, 0, h - b, b, h) ? Qt::Edges(Qt::BottomEdge | Qt::LeftEdge) : Qt::Edges();
    case FrameEdge::Left:
        return Inside(p, 0, b, b, h - b) ? Qt::Edges(Qt::LeftEdge) : Qt::Edges();
    }
    // Reached only for a value outside the enumerators.
    return {};
}

Qt::CursorShape CursorForEdges(Qt::Edges e) {
    const bool l = e.testFlag(Qt::LeftEdge), r = e.testFlag(Qt::RightEdge);
    const bool t = e.testFlag(Qt::TopEdge), btm = e.testFlag(Qt::BottomEdge);
    // Corners are tested before single edges, so a two-edge set never gets a straight cursor.
    if ((t && l) || (btm && r)) return Qt::SizeFDiagCursor;
    if ((t && r) || (btm && l)) return Qt::SizeBDiagCursor;
    if (l || r) return Qt::SizeHorCursor;
    if (t || btm) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

bool FrameEdgeMovesWindow(FrameEdge edge) {
    // TopLeft does not move the window; only Top and TopRight do.
    return edge == FrameEdge::Top || edge == FrameEdge::TopRight;
}

}  // namespace tavrin::ui
