#pragma once
// The lists' view sink for the main window. The lists call it from any
// thread while they hold the view lock, so each call only queues its data
// onto the GUI thread and returns at once; the panels apply the calls there
// in the order they were made.
#include <QObject>

#include <vector>

#include "app/model/ListViews.h"

namespace tavrin::ui {

class TListPanels;

class TGuiListViews : public QObject, public model::IListViews {
    Q_OBJECT
public:
    // Lives on the thread of `panels` (the GUI thread); a call queued when
    // this object is gone is dropped.
    explicit TGuiListViews(TListPanels& panels);

    void ViewRebuilt(model::ListKind list, std::vector<model::EntryRow> rows) override;
    void ViewRowAppended(model::ListKind list, model::EntryRow row) override;
    void ViewRowRemoved(model::ListKind list, int row) override;
    void ViewCleared(model::ListKind list) override;
    void CurrentRowUpdated(int row, model::TFileInfo entry, std::string caption) override;
    void HeaderCaptionsChanged(const std::string& current, const std::string& history,
                               const std::string& recycle) override;
    void DeviceViewRebuilt(std::vector<model::DeviceItem> items) override;

    // The device rows last reported (shown by the Bluetooth page).
    const std::vector<model::DeviceItem>& Devices() const { return devices_; }

signals:
    void DevicesChanged();

private:
    template <typename F>
    void Queue(F&& f);

    TListPanels& panels_;
    std::vector<model::DeviceItem> devices_;
};

}  // namespace tavrin::ui
