#pragma once
// The frame of the main window is drawn by the window itself; these pieces
// say which part of a frame picture resizes the window in which direction.
// Each picture has an edge kind and a zone width: a press inside the zone
// starts an interactive resize, a press elsewhere on a top picture moves the
// window.
#include <QPoint>
#include <QSize>
#include <Qt>

namespace tavrin::ui {

enum class FrameEdge { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };

// The resize directions when `pos` (inside a picture of `size`) lies in the
// zone of width `zone` of its edge kind; empty outside the zone.
Qt::Edges FrameZoneAt(FrameEdge edge, QPoint pos, QSize size, int zone);

// The sizing cursor for a set of edges; Qt::ArrowCursor for none.
Qt::CursorShape CursorForEdges(Qt::Edges edges);

// Pressing outside the zone moves the window only on the top pictures.
bool FrameEdgeMovesWindow(FrameEdge edge);

}  // namespace tavrin::ui
