#pragma once
// The notification-area icon of the main window and its menu (also opened
// by the title strip's menu button).
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavrin::ui {

class IMainWindowHost;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // `window` is the main window (dialog parent); its show/hide go through
    // the ShowHideRequested signal.
    TTrayIcon(IMainWindowHost& host, QWidget& window);
    ~TTrayIcon() override;

    QMenu& Menu() { return *menu_; }
    // Shows the icon when the desktop has a notification area.
    void Show();
    bool Visible() const;
    // While a modal-like dialog of the main window is open the icon answers
    // neither clicks nor its menu.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    QAction* act_min;    // "打开/隐藏"
    QAction* act_setup;  // "选项设置"
    QAction* act_help;   // "帮助.."
    QAction* act_exit;   // "退出"

signals:
    // "打开/隐藏" was chosen.
    void ToggleRequested();
    // The icon itself was clicked.
    void ShowRequested();

private:
    QMenu* menu_;
    QSystemTrayIcon* icon_ = nullptr;
    bool enabled_ = true;
};

}  // namespace tavrin::ui
