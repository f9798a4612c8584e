#include "app/ui/lists/GuiListViews.h"

#include <QMetaObject>

#include <memory>

#include "app/ui/lists/ListPanels.h"

namespace tavrin::ui {

using model::ListKind;

TGuiListViews::TGuiListViews(TListPanels& panels) : QObject(&panels), panels_(panels) {}

template <typename F>
void TGuiListViews::Queue(F&& f) {
    // Always queued, also on the GUI thread itself: a change made there
    // must not overtake the ones a worker queued before it.
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

// The payloads travel in shared_ptrs: the queued functor may be copied, and
// ten thousand rows must not be.
std::uint64_t TGuiListViews::Replaced(ListKind list) { return ++wholeView_[static_cast<std::size_t>(list)]; }

std::uint64_t TGuiListViews::Current(ListKind list) const {
    return wholeView_[static_cast<std::size_t>(list)].load();
}

bool TGuiListViews::Superseded(ListKind list, std::uint64_t stamp) const { return stamp != Current(list); }

void TGuiListViews::ViewRebuilt(ListKind list, std::vector<model::EntryRow> rows) {
    auto data = std::make_shared<std::vector<model::EntryRow>>(std::move(rows));
    const std::uint64_t stamp = Replaced(list);
    Queue([this, list, data, stamp] {
        if (!Superseded(list, stamp)) panels_.ApplyRebuilt(list, std::move(*data));
    });
}

void TGuiListViews::ViewRowAppended(ListKind list, model::EntryRow row) {
    auto data = std::make_shared<model::EntryRow>(std::move(row));
    const std::uint64_t stamp = Current(list);
    Queue([this, list, data, stamp] {
        if (!Superseded(list, stamp)) panels_.ApplyAppended(list, std::move(*data));
    });
}

void TGuiListViews::ViewRowRemoved(ListKind list, int row) {
    const std::uint64_t stamp = Current(list);
    Queue([this, list, row, stamp] {
        if (!Superseded(list, stamp)) panels_.ApplyRemoved(list, row);
    });
}

void TGuiListViews::ViewCleared(ListKind list) {
    const std::uint64_t stamp = Replaced(list);
    Queue([this, list, stamp] {
        if (!Superseded(list, stamp)) panels_.ApplyCleared(list);
    });
}

void TGuiListViews::CurrentRowUpdated(int row, model::TFileInfo entry, std::string caption) {
    auto data = std::make_shared<std::pair<model::TFileInfo, std::string>>(std::move(entry),
                                                                           std::move(caption));
    const std::uint64_t stamp = Current(ListKind::Current);
    Queue([this, row, data, stamp] {
        if (Superseded(ListKind::Current, stamp)) return;
        panels_.ApplyCurrentRowUpdated(row, std::move(data->first), std::move(data->second));
    });
}

void TGuiListViews::HeaderCaptionsChanged(const std::string& current, const std::string& history,
                                          const std::string& recycle) {
    Queue([this, current, history, recycle] {
        panels_.ApplyHeaderCaptions(current, history, recycle);
    });
}

void TGuiListViews::DeviceViewRebuilt(std::vector<model::DeviceItem> items) {
    auto data = std::make_shared<std::vector<model::DeviceItem>>(std::move(items));
    Queue([this, data] {
        devices_ = std::move(*data);
        emit DevicesChanged();
    });
}

}  // namespace tavrin::ui
