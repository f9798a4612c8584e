// What the main window asks of the application around it. The window draws
// the lists and the chrome and forwards everything else here: dialogs that
// the application owns, the exit sequence, and the hooks that later parts of
// the program (downloads, the browser, the senders) fill in. A hook that has
// no owner yet keeps its default, which does nothing.
#pragma once

#include "app/model/FileInfo.h"

#include <string>

class QWidget;

namespace tavrin::ui {

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;

    // Tray menu and title strip.
    virtual void ShowOptions(QWidget* parent) = 0;           // "选项设置"
    virtual void RequestExit() = 0;                          // "退出": the exit sequence
    virtual void ShowHelp() {}                               // "帮助.."
    virtual void SendFeedback() {}                           // "给我们提建议"
    virtual void ShowAbout(QWidget* /*parent*/) {}           // "关于我们"
    virtual void InstallDriver() {}                          // "安装万能驱动"

    // Entry actions of the list panels.
    virtual void ShowFileProperties(const model::TFileInfo& entry, QWidget* parent, int left,
                                    int top) = 0;            // Act_openprop
    virtual void NewDownload() {}                            // act_newdown
    virtual void OpenInfoPage(const std::string& /*url*/) {} // act_openInfo
};

}  // namespace tavrin::ui
