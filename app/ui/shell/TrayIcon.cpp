/*
 * Builds the tray's popup menu, whose actions forward to the main window's host, and a tray icon
 * that shows that menu. The icon exists only when the desktop offers a tray, but the menu is
 * always built. While disabled (the host does this while its options dialog is open), both the
 * menu and clicks on the icon are ignored.
 */
#include "app/ui/shell/TrayIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/ui/shell/MainWindowHost.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {

// Parented to the window, so the tray object, its menu and its actions are destroyed with it.
TTrayIcon::TTrayIcon(IMainWindowHost& host, QWidget& window) : QObject(&window) {
    menu_ = new QMenu(&window);
    menu_->setObjectName("PopupMenu1");

    act_min = menu_->addAction("打开/隐藏");
    act_min->setObjectName("act_min");
    // Unlike the other actions, this one emits a signal and does not call the host.
    connect(act_min, &QAction::triggered, this, &TTrayIcon::ToggleRequested);

    act_setup = menu_->addAction("选项设置");
    act_setup->setObjectName("act_setup");
    connect(act_setup, &QAction::triggered, this, [&host, &window] { host.ShowOptions(&window); });

    // Skins are not offered yet: the menu is kept, hidden, with the classic
    // skin checked.
    QMenu* skins = menu_->addMenu("更换皮肤");
    auto* group = new QActionGroup(skins);
    QAction* blue = skins->addAction("蓝色经典");
    QAction* green = skins->addAction("绿色风暴");
    for (QAction* a : {blue, green}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    blue->setChecked(true);
    skins->menuAction()->setVisible(false);

    QAction* driver = menu_->addAction("安装万能驱动");
    connect(driver, &QAction::triggered, this, [&host] { host.InstallDriver(); });
    menu_->addSeparator();

    act_help = menu_->addAction("帮助..");
    act_help->setObjectName("act_help");
    act_help->setShortcut(QKeySequence(Qt::Key_F1));
    act_help->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window makes F1 work there, not only inside the menu;
    // WindowShortcut limits it to that window.
    window.addAction(act_help);
    connect(act_help, &QAction::triggered, this, [&host] { host.ShowHelp(); });
    QAction* feedback = menu_->addAction("给我们提建议");
    connect(feedback, &QAction::triggered, this, [&host] { host.SendFeedback(); });
    QAction* about = menu_->addAction("关于我们");
    connect(about, &QAction::triggered, this, [&host, &window] { host.ShowAbout(&window); });
    menu_->addSeparator();

    act_exit = menu_->addAction("退出");
    act_exit->setObjectName("act_exit");
    connect(act_exit, &QAction::triggered, this, [&host] { host.RequestExit(); });

    // Without a tray, icon_ stays null: Show() does nothing and Visible() returns false.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_ = new QSystemTrayIcon(SvgIcon("tray"), this);
        icon_->setToolTip("Tavrin手机平台");
        icon_->setContextMenu(menu_);
        connect(icon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // A single or double click asks for the window only when enabled; the
                    // context-menu click is left to Qt.
                    if (!enabled_) return;
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        emit ShowRequested();
                });
    }
}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::Show() {
    if (icon_) icon_->show();
}

bool TTrayIcon::Visible() const { return icon_ && icon_->isVisible(); }

void TTrayIcon::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling the menu as well stops its actions from being triggered while disabled.
    menu_->setEnabled(enabled);
}

}  // namespace tavrin::ui
