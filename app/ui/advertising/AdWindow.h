#pragma once
// TadWindow: the advertising pop-up. Borderless, 255 x 155, it rises from
// below the screen's bottom edge in six steps of 31 pixels (Timer1, 300 ms)
// and closes by itself on the 101st tick, about 30 s after it appeared. Its
// text (Label1) and the button below it open the pop-up's address in the
// browser and close the window; the small button at the top right closes it.
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

namespace tavrin::ui {

class IDesktopLauncher;

class TadWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 255;
    static constexpr int kHeight = 155;
    static constexpr int kSlideMs = 300;
    static constexpr int kRiseSteps = 6;
    static constexpr int kRiseStep = 31;
    static constexpr int kCloseTick = 101;

    explicit TadWindow(IDesktopLauncher& launcher, QWidget* parent = nullptr);

    // Left edge at the screen's width - 255, top at its height (just below
    // it); the slide starts, the text is set and the window shows.
    void Pop(const QRect& screen, const QString& text, const QString& address);
    void SetText(const QString& text);
    // One slide tick (Timer1), for the tests.
    void SlideTick();
    int SlideTicks() const { return ticks_; }
    QTimer& Timer1() { return *timer1_; }
    // Label1 and RzBmpButton2: the address, then close.
    void OpenAddress();

    QLabel* Label1 = nullptr;
    QLabel* btn_Devstatus = nullptr;
    QToolButton* RzBmpButton1 = nullptr;
    QToolButton* RzBmpButton2 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IDesktopLauncher& launcher_;
    QString address_;
    QTimer* timer1_ = nullptr;
    int ticks_ = 0;
};

}  // namespace tavrin::ui
