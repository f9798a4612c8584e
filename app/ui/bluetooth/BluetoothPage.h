#pragma once
// The Bluetooth page of the bottom pane (ts_bluetooth): the device view
// lv_BtDev, the scan and send buttons, the scan state label btn_Devstatus,
// the phone lock (cb_lockDev, lb_lockDev), the animated picture Image34 and
// the progress bar RzProgressBar1. It only draws and forwards: the
// Bluetooth controller (BluetoothController.h) decides what the clicks do.
#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <QPixmap>
#include <QWidget>

#include <vector>

#include "app/model/DeviceLine.h"

class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;

namespace tavrin::ui {

// The rows of lv_BtDev: caption (name, CRLF, address) and the kind picture;
// while a send run to several phones goes on, a phone's row also shows the
// percentage it has taken (kPercentRole, -1 for none; it survives a rebuild
// of the rows, keyed by the address).
class TDeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPercentRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    void SetDevices(std::vector<model::DeviceItem> items);
    const model::DeviceItem* Item(int row) const;
    // The row of `address` shows `percent` (-1: nothing).
    void SetPercent(const QString& address, int percent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    int PercentOf(const model::DeviceItem& item) const;

    std::vector<model::DeviceItem> items_;
    QHash<QString, int> percents_;  // by address
};

class TBluetoothPage : public QWidget {
    Q_OBJECT
public:
    explicit TBluetoothPage(QWidget* parent = nullptr);

    QListView& DeviceView() { return *view_; }
    TDeviceListModel& Devices() { return model_; }
    QPushButton& ScanButton() { return *scan_; }
    QPushButton& SendButton() { return *send_; }
    QPushButton& StatusLabel() { return *status_; }
    QCheckBox& LockBox() { return *lockBox_; }
    QPushButton& LockLabel() { return *lockLabel_; }
    QLabel& ScanPicture() { return *picture_; }
    QProgressBar& Progress() { return *progress_; }

    // The caption of the selected row (the first one in row order when
    // several are); empty when none is selected.
    QString SelectedCaption() const;
    // The captions of all selected rows, in row order. The view takes
    // several rows: Ctrl and Shift with a click, Shift with the arrows.
    QStringList SelectedCaptions() const;
    bool RowSelected() const;
    // Image34 shows picture "scan<frame>" (1..8).
    void ShowScanFrame(int frame);
    // The lock controls for a locked phone (caption "解锁手机", label shown
    // with the key) or an unlocked one (caption "锁定手机", label hidden;
    // the box disabled unless `keepBoxEnabled`).
    void ShowLocked(const QString& key);
    void ShowUnlocked(bool keepBoxEnabled);
    // cb_lockDev's check mark set by the page's owner (asks for no toggle).
    void SetLockBoxChecked(bool checked);

signals:
    void ScanClicked();
    void SendClicked();
    // cb_lockDev clicked or toggled (also by an assistive tool's Toggle
    // action) or a row double-clicked: the lock toggle.
    void LockToggleRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TDeviceListModel model_;
    QListView* view_;
    QPushButton* scan_;
    QPushButton* send_;
    QPushButton* status_;
    QCheckBox* lockBox_;
    QPushButton* lockLabel_;
    QLabel* picture_;
    QProgressBar* progress_;
    // The lock key lb_lockDev shows. Several locked phones (keys joined by
    // commas) may not fit: the label then shows their start with "…", its
    // tool tip and accessible name the whole list.
    QString lockKey_;
    void ShowLockKey();
    bool settingLockBox_ = false;
    QPixmap frames_[8];  // scan1..scan8, drawn once
};

}  // namespace tavrin::ui
