#pragma once
// What the Bluetooth workers tell the Bluetooth page of the main window. A
// worker never touches a widget: the Qt layer implements this by queueing
// each call onto the GUI thread (and may coalesce progress); tests implement
// it with a recorder. Calls come from the worker threads while they hold the
// worker lock, so an implementation must return at once and never wait for
// the GUI thread.
#include <string>

namespace tavrin::phone {

class IBluetoothPanel {
public:
    virtual ~IBluetoothPanel() = default;

    // btn_devScan and btn_devsend, always switched together.
    virtual void SetButtonsEnabled(bool enabled) = 0;
    // The animated scanning picture.
    virtual void ShowScanPicture(bool shown) = 0;
    // btn_Devstatus: "扫描中", "已连接" or "未连接".
    virtual void SetStatusCaption(const std::string& caption) = 0;
    // The hint bar's caption (the bar is shown).
    virtual void SetHint(const std::string& text) = 0;
    // The progress bar: shown or hidden, and its position in percent.
    virtual void ShowProgress(bool shown) = 0;
    virtual void SetProgress(int percent) = 0;
    // A send run to several phones: the device row of `address` shows the
    // percentage that phone has taken of its share (0..100), or nothing
    // again (-1). A run to one phone never calls it.
    virtual void SetDeviceProgress(const std::string& address, int percent) {
        (void)address;
        (void)percent;
    }
    // A scan round found no usable radio: the bottom pane switches to the
    // data-line page half a second later, once per program run.
    virtual void NoRadioFound() = 0;
    // A send run ended: the hint bar hides 30 s later.
    virtual void SendRunEnded() = 0;
    // Whether the history list is the expanded panel. Read from the worker
    // threads: an implementation keeps it in an atomic the GUI updates.
    virtual bool HistoryViewShowing() const = 0;
};

}  // namespace tavrin::phone
