#pragma once
// TfrmAboutUs: the about box. Borderless, 400 x 250, centred on the
// desktop, 240/255 opaque. The version button reads "版本号  1.2.11";
// "官方网站" opens the site's home page and "免责声明" its disclaimer
// (duty.html) in the browser, then the box closes; a click on the picture
// or the version button and Escape close it too. `closed` tells the main
// window to take input again.
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrin::ui {

class IDesktopLauncher;

class TfrmAboutUs : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 250;

    explicit TfrmAboutUs(IDesktopLauncher& launcher, QWidget* parent = nullptr);

    // The site whose home and disclaimer pages the buttons open (ends in "/").
    void SetSiteAddress(const QString& address) { site_ = address; }
    // Centred on `desktop` and shown.
    void ShowCentred(const QRect& desktop);

    QPushButton* RzBmpButton2 = nullptr;     // the version
    QPushButton* btn_listDisplay = nullptr;  // "官方网站"
    QPushButton* RzBmpButton1 = nullptr;     // "免责声明"
    QLabel* Image1 = nullptr;                // the picture

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenAndClose(const QString& address);

    IDesktopLauncher& launcher_;
    QString site_;
};

}  // namespace tavrin::ui
