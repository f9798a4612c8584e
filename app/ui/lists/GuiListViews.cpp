/*
 * Carries list-view changes from any thread onto the GUI thread of the panels by queueing each one
 * as a functor on this object. Each of the three lists has an atomic stamp. Rebuilds and clears
 * raise it, while appends, removals and row updates capture it without raising it. When a queued
 * call runs, it compares its stamp with the current one and is dropped if a later whole-view
 * replacement was queued. Header captions and device rows carry no stamp and always apply.
 */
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

// An atomic load, since the GUI thread reads what the lists' thread writes.
std::uint64_t TGuiListViews::Current(ListKind list) const {
    return wholeView_[static_cast<std::size_t>(list)].load();
}

// Example: an append captured stamp 4, then a rebuild raised it to 5; when the append runs, 4 != 5
// and it is dropped, while the rebuild's own stamp 5 still matches.
bool TGuiListViews::Superseded(ListKind list, std::uint64_t stamp) const { return stamp != Current(list); }

// Rows handed in unpacked (tests, other callers) are packed like the lists'
// own.
void TGuiListViews::ViewRebuilt(ListKind list, std::vector<model::EntryRow> rows) {
    // Each row is packed here, so the rebuild path below is the same as for rows the lists pack
    // themselves.
    std::vector<model::PackedRow> packed;
    packed.reserve(rows.size());
    for (const model::EntryRow& r : rows) packed.push_back(model::PackedRow::Of(r));
    PackedViewRebuilt(list, std::move(packed));
}

void TGuiListViews::ViewRowAppended(ListKind list, model::EntryRow row) {
    PackedRowAppended(list, model::PackedRow::Of(row));
}

void TGuiListViews::PackedViewRebuilt(ListKind list, std::vector<model::PackedRow> rows) {
    auto data = std::make_shared<std::vector<model::PackedRow>>(std::move(rows));
    // Raised before queueing, so any call queued earlier for this list is superseded at once.
    const std::uint64_t stamp = Replaced(list);
    Queue([this, list, data, stamp] {
        if (!Superseded(list, stamp)) panels_.ApplyRebuilt(list, std::move(*data));
    });
}

void TGuiListViews::PackedRowAppended(ListKind list, model::PackedRow row) {
    // Captured without raising: the append stays valid until the next rebuild or clear of this
    // list.
    const std::uint64_t stamp = Current(list);
    Queue([this, list, row = std::move(row), stamp]() mutable {
        if (!Superseded(list, stamp)) panels_.ApplyAppended(list, std::move(row));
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
    PackedCurrentRowUpdated(row, model::PackedRow::Of({std::move(entry), std::move(caption), false}));
}

void TGuiListViews::PackedCurrentRowUpdated(int index, model::PackedRow row) {
    // Only the current list gets per-row updates, so only its stamp is checked.
    const std::uint64_t stamp = Current(ListKind::Current);
    Queue([this, index, row = std::move(row), stamp]() mutable {
        if (Superseded(ListKind::Current, stamp)) return;
        panels_.ApplyCurrentRowUpdated(index, std::move(row));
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
        // Stored on the GUI thread, so Devices() read there after the signal sees the newest rows.
        devices_ = std::move(*data);
        emit DevicesChanged();
    });
}

}  // namespace tavrin::ui
