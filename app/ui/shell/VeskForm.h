#pragma once
// The main window: a frameless, rounded window with its own title strip,
// the three list panels (current, history, recycle) in an accordion, the
// hint bar, the slide bar and the bottom device pane. Closing or minimising
// hides it to the tray when a tray host exists.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/model/FileLists.h"
#include "app/model/ListViews.h"
#include "app/model/Settings.h"
#include "app/ui/shell/MainWindowHost.h"

class QTimer;

namespace tavrin::platform {
class ReentrantLock;
}

namespace tavrin::ui {

class TListPanels;
class TListActions;
class TTrayIcon;
class TDevicePane;
class TGuiListViews;

class TVeskForm : public QWidget {
    Q_OBJECT
public:
    TVeskForm(model::TFileLists& lists, model::TSettings& settings, std::string programFolder,
              IMainWindowHost& host, QWidget* parent = nullptr);
    ~TVeskForm() override;

    // The view sink to hand to TFileLists::SetViews before LoadLists.
    model::IListViews& Views();
    // The same sink as the GUI sees it (the device rows for the Bluetooth
    // page, DevicesChanged).
    TGuiListViews& GuiViews();
    // 1 current, 2 history, 3 recycle: the same as clicking its header.
    void ShowListPanel(int n);
    void RelayoutPanels();
    // The hint bar shows `text`; the panels make room for it.
    void ShowHint(const QString& text);
    // Only the hint bar's caption changes (a hidden bar stays hidden).
    void SetHintCaption(const QString& text);
    // The hint close button and Timer12.
    void HideHint();
    void ShowFromTray();  // restore, raise and activate
    void HideToTray();
    bool TrayAvailable() const;

    // ---- for the application, the later parts and the tests ----
    // Held by the entry actions around their read-then-write changes.
    void SetWorkerLock(platform::ReentrantLock* lock);
    // Replaces the notification-area probe (tests: a desktop without one).
    void SetTrayProbe(std::function<bool()> probe);
    TListPanels& Panels();
    TListActions& Actions();
    TTrayIcon& Tray();
    TDevicePane& DevicePane();
    // The title strip under the title buttons (the advertising area goes
    // there).
    QWidget& TitleStrip();
    // The area right of the list column (the resource tabs go there).
    QWidget& RightArea();
    // The right-hand side shows `content` (the resource browser) instead of
    // the welcome picture; the area takes ownership.
    // The bottom pane's resource page shows `content` (the side browser)
    // in place of its placeholder.
    void SetResourceContent(QWidget* content);
    void SetRightContent(QWidget* content);
    bool HintVisible() const;
    QString HintText() const;
    // One-shot, 30 s: hides the hint bar (started when a send run ends).
    QTimer& Timer12();
    // The bottom pane buttons: 0 Bluetooth, 1 data line, 2 resources.
    void ShowDevicePage(int mode);
    int DevicePage() const;
    // btn_slide: the list column between 220 and 8 pixels wide.
    void ToggleSlide();
    // btn_max and a double click on the title: a window that fills the
    // screen's work area (maximised, or sized to it) takes its normal size
    // again, any other fills the work area. The window starts maximised and
    // never had a normal size then: it is the designed size, centred. Some
    // window managers do not maximise a window whose maximum height is
    // below the screen's, and without one nothing does: the window sizes
    // itself as well.
    void ToggleMaximized();
    // The window fills the work area (up to its maximum height).
    bool FillsWorkArea() const;
    int ListColumnWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildChrome();
    void BuildBody();
    void PlaceTitleButtons();
    void ApplyShape();
    void ElideHint();
    QRect WorkArea() const;
    void CloseButton();

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace tavrin::ui
