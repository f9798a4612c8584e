#pragma once
// The bottom pane of the list column (`pnl_dev`): three buttons over three
// pages - Bluetooth (mode 0), data line (mode 1) and resources (mode 2).
#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace tavrin::ui {

class TDevicePane : public QWidget {
    Q_OBJECT
public:
    enum Mode { kBluetooth = 0, kDataLine = 1, kResource = 2 };

    explicit TDevicePane(QWidget* parent = nullptr);

    // Shows the page of `mode` and presses its button.
    void SetMode(int mode);
    int Mode() const { return mode_; }
    // The page of a mode, for the parts that fill it.
    QWidget& Page(int mode);
    QPushButton& Button(int mode);

signals:
    // One of the three buttons was clicked.
    void ModeClicked(int mode);

private:
    QStackedWidget* pages_;
    QPushButton* buttons_[3] = {};
    int mode_ = kBluetooth;
};

}  // namespace tavrin::ui
