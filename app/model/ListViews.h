#pragma once
// What the lists tell their views. The Qt layer implements this by queueing
// each call onto the GUI thread; tests implement it with a recorder. Every
// call is made while the lists hold the view lock, from whichever thread
// changed the lists, so an implementation must not block on the GUI thread.
//
// Row icons are not part of a row: the Qt layer looks the type icon up by
// the extension of the entry's FileName (no scratch files are written), and
// draws IconPath as the thumbnail.
#include <string>
#include <vector>

#include "app/model/DeviceLine.h"
#include "app/model/FileInfo.h"

namespace tavrin::model {

enum class ListKind { Current, History, Recycle };

struct EntryRow {
    TFileInfo entry;       // the row's own copy of the decoded entry
    std::string caption;   // (Title or FileName) + CRLF + SizeText + spaces + state label
    bool checked = false;  // current view: the entry's Marked; other views: false

    bool operator==(const EntryRow&) const = default;
};

class IListViews {
public:
    virtual ~IListViews() = default;

    // The whole view is replaced by `rows`, in list order (one per line that
    // decodes).
    virtual void ViewRebuilt(ListKind list, std::vector<EntryRow> rows) = 0;
    // A row was added at the end of the view.
    virtual void ViewRowAppended(ListKind list, EntryRow row) = 0;
    // Row `row` was removed; later rows move up by one.
    virtual void ViewRowRemoved(ListKind list, int row) = 0;
    // The view has no rows any more.
    virtual void ViewCleared(ListKind list) = 0;
    // Row `row` of the current view shows a new copy and caption; its check
    // mark stays as it is.
    virtual void CurrentRowUpdated(int row, TFileInfo entry, std::string caption) = 0;
    // The three header captions (btn_current, btn_history, btn_huishou).
    virtual void HeaderCaptionsChanged(const std::string& current, const std::string& history,
                                       const std::string& recycle) = 0;
    // The device view is replaced by `items`.
    virtual void DeviceViewRebuilt(std::vector<DeviceItem> items) = 0;
};

}  // namespace tavrin::model
