#pragma once
// The information window "详细信息" (TnewWeb): a borderless 560 x 560 window
// with rounded 16 x 16 corners, centred on the main window and dragged by
// any point of its client area, that shows a resource's detail page. Its
// title follows the page; its browser shows no context menu. Closing it
// (either close button or Escape) runs `closed` (the main window and the
// tray come back) and leaves the browser on "about:blank". Once its page
// has loaded the window is armed: like a tab, it hands the links it would
// otherwise lose (a file) to the download decision.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

namespace tavrin::site::ui {

class TWebPage;

class TnewWeb : public QWidget {
    Q_OBJECT
public:
    TnewWeb(QWebEngineProfile* profile, QWidget* parent = nullptr);

    // Navigates to `address`, centres the window on `over` (when given) and
    // shows it.
    void ShowAddress(const QString& address, QWidget* over);
    // Both close buttons and Escape; nothing when hidden.
    void CloseWindow();

    TWebPage& Page() { return *page_; }
    QWebEngineView& View() { return *view_; }
    QString Caption() const;
    // The shown page has loaded since the last ShowAddress.
    bool Armed() const { return armed_; }
    QPushButton& CloseButton() { return *close_; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* caption_;
    QWebEngineView* view_;
    TWebPage* page_;
    QToolButton* closeTop_;
    QPushButton* close_;
    bool armed_ = false;
};

}  // namespace tavrin::site::ui
