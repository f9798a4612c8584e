#pragma once
// An invisible piece of the window frame (the window paints the frame
// itself): it shows the sizing cursor over its zone and starts the system's
// interactive resize or move when pressed.
#include <QWidget>

#include "app/ui/shell/FrameZones.h"

namespace tavrin::ui {

class TFramePiece : public QWidget {
    Q_OBJECT
public:
    // `pressZone`: where a press resizes; `cursorZone`: where the sizing
    // cursor shows (narrower for the bottom corners).
    TFramePiece(FrameEdge edge, int pressZone, int cursorZone, QWidget* parent);

    FrameEdge Edge() const { return edge_; }

signals:
    void DoubleClicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    FrameEdge edge_;
    int pressZone_;
    int cursorZone_;
};

}  // namespace tavrin::ui
