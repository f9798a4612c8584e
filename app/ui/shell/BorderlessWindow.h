#pragma once
// What the program's borderless windows share: the rounded outline, the
// light body under a blue title strip with a thin frame, and dragging the
// window by any point of its client area (a press there counts as one on a
// caption). Child controls keep their own presses; only what reaches the
// window itself drags it.
#include <QObject>
#include <QPoint>

class QWidget;

namespace tavrin::ui {

// Clips `window` to a rectangle with rounded corners of `corner` x `corner`.
void ApplyRoundedMask(QWidget& window, int corner);

// Paints the body, the title strip of `titleHeight` pixels and the frame.
void PaintTitledFrame(QWidget& window, int titleHeight);

// Installed on a window (it becomes the filter's parent): a left press on the
// window itself hands the move to the desktop (the only way on Wayland) or,
// where the desktop does not offer it, starts a drag in which moves with the
// left button held move the window.
class TClientAreaDrag : public QObject {
public:
    explicit TClientAreaDrag(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    QPoint offset_;
    bool following_ = false;  // the window follows the pointer itself
};

}  // namespace tavrin::ui
