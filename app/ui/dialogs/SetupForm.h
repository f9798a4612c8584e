#pragma once
// The options dialog "配置": five pages picked from a list on the left
// (general, Bluetooth, download, system, browser). "确定" (Enter) takes the
// values of the page that is showing and nothing else; "取消" (Escape)
// closes without changes. Made once after the settings were read; the
// controls are filled then and not refilled when the dialog is shown again,
// except the parts each page refreshes on showing.
#include <QDialog>
#include <QString>

#include <functional>
#include <string>

#include "app/model/Settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;

namespace tavrin::ui {

class TsetupForm : public QDialog {
    Q_OBJECT
public:
    // What the dialog needs from the application. Unset members keep
    // harmless defaults (see the .cpp); tests put recorders in.
    struct Hooks {
        // Timer1: start it with this interval; false when it cannot run.
        std::function<bool(int intervalMs)> startScanTimer;
        // The auto-start entry of the desktop session.
        std::function<void(bool on)> setAutoStart;
        // Page 2's receive switches were taken into the settings.
        std::function<void()> receiveSettingsChanged;
        // The local radio information of page 2, asked on every showing.
        std::function<QString()> radioInfoText;
        // An information box with an OK button.
        std::function<void(const QString& text)> message;
        // The folder chooser behind "浏览": prompt, start folder -> chosen
        // folder (empty when cancelled).
        std::function<QString(const QString& prompt, const QString& start)> chooseFolder;
    };

    TsetupForm(model::TSettings& settings, std::string programFolder, Hooks hooks,
               QWidget* parent = nullptr);

    // Page 1..5, as a click on its item in the list.
    void ShowPage(int page);
    int CurrentPage() const;
    // "确定": takes the showing page; closes unless an input was refused.
    void Ok();

signals:
    // The dialog was closed in any way (the main window and the tray icon
    // are enabled again).
    void closed();

protected:
    void done(int result) override;

private:
    QWidget* MakeGeneralPage();
    QWidget* MakeBluetoothPage();
    QWidget* MakeDownloadPage();
    QWidget* MakeSystemPage();
    QWidget* MakeBrowserPage();
    bool TakeBluetoothPage();
    // The automatic scan check box and interval from the settings.
    void ShowScanSettings();
    bool TakeDownloadPage();
    bool TakeSystemPage();
    bool TakeBrowserPage();
    void ClearBrowsingHistory();

    model::TSettings& settings_;
    std::string programFolder_;
    Hooks hooks_;

    QListWidget* RzListView1_ = nullptr;
    QLabel* btn_infoCaption_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    // page 2
    QCheckBox* cb_autoscan_ = nullptr;
    QLineEdit* edt_scanSec_ = nullptr;
    QPlainTextEdit* mmo_btInfo_ = nullptr;
    QCheckBox* cb_receive_ = nullptr;             // "接收手机发来的文件"
    QCheckBox* cb_autoAcceptPaired_ = nullptr;    // "已配对手机的文件自动接收"
    // page 3
    QCheckBox* cb_setupDefaultdown_ = nullptr;
    QCheckBox* cb_downTextType_ = nullptr;
    QLineEdit* edt_defaultPath_ = nullptr;
    // page 4
    QCheckBox* cb_autoStart_ = nullptr;
    // page 5
    QCheckBox* Chb_server_ = nullptr;
    QLineEdit* Edit_server_ = nullptr;
    QLineEdit* Edit_serverport_ = nullptr;
    QLineEdit* Edit_serveruser_ = nullptr;
    QLineEdit* Edit_serverpassword_ = nullptr;
};

}  // namespace tavrin::ui
