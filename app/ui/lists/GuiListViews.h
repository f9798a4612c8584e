#pragma once
// The lists' view sink for the main window. The lists call it from any
// thread while they hold the view lock, so each call only queues its data
// onto the GUI thread and returns at once; the panels apply the calls there
// in the order they were made.
//
// A rebuild or a clear replaces a whole view, so whatever was queued for
// that view before it is of no use once it is queued: such calls are
// dropped when their turn comes. A worker that rebuilds the current view
// after every file (a send run, finished downloads) then costs the GUI
// thread one rebuild per turn of its loop, not one per file.
#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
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
    // What the lists send: the rows stay packed all the way into the models.
    void PackedViewRebuilt(model::ListKind list, std::vector<model::PackedRow> rows) override;
    void PackedRowAppended(model::ListKind list, model::PackedRow row) override;
    void PackedCurrentRowUpdated(int index, model::PackedRow row) override;

    // The device rows last reported (shown by the Bluetooth page).
    const std::vector<model::DeviceItem>& Devices() const { return devices_; }

signals:
    void DevicesChanged();

private:
    template <typename F>
    void Queue(F&& f);
    // Stamps of the whole-view replacements queued per list (made under the
    // lists' view lock, read on the GUI thread).
    std::uint64_t Replaced(model::ListKind list);
    std::uint64_t Current(model::ListKind list) const;
    bool Superseded(model::ListKind list, std::uint64_t stamp) const;
    std::array<std::atomic<std::uint64_t>, 3> wholeView_{};

    TListPanels& panels_;
    std::vector<model::DeviceItem> devices_;
};

}  // namespace tavrin::ui
