#pragma once
// What the lists tell their views. The Qt layer implements this by queueing
// each call onto the GUI thread; tests implement it with a recorder. Every
// call is made while the lists hold the view lock, from whichever thread
// changed the lists, so an implementation must not block on the GUI thread.
//
// Row icons are not part of a row: the Qt layer looks the type icon up by
// the extension of the entry's FileName (no scratch files are written), and
// draws IconPath as the thumbnail.
//
// Rows travel packed (PackedRow): the line the row was made of, shared with
// the list, and what its caption needs beside the line. The decoded entry
// and the caption are made from them when a view asks, so a view of 100,000
// rows holds 24 bytes per row and no second copy of any line. A row still
// shows the entry as it was when the row was made: a later change of the
// line is a new SharedLine, the row keeps the old one.
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/DeviceLine.h"
#include "app/model/FileInfo.h"
#include "app/model/SharedLine.h"

namespace tavrin::model {

enum class ListKind { Current, History, Recycle };

// A row with its entry decoded and its caption made.
struct EntryRow {
    TFileInfo entry;       // the row's own copy of the decoded entry
    std::string caption;   // (Title or FileName) + CRLF + SizeText + spaces + state label
    bool checked = false;  // current view: the entry's Marked; other views: false

    bool operator==(const EntryRow&) const = default;
};

// How a packed row's caption reads: (Title or FileName) + CRLF + SizeText,
// then
//  - Listed (a current or history row of a rebuild or an append): four
//    spaces and the state label; a download (State 0) with a progress text
//    reads "下载 " + progress, without one "下载";
//  - Recycled (a recycle row): four spaces and the recycle label;
//  - Updated (UpdateCurrentRow): two spaces and the state label, a download
//    "下载 " + progress;
//  - Given: the caption was handed in whole (a row that came as an EntryRow).
enum class RowStyle : std::uint8_t { Listed, Recycled, Updated, Given };

struct PackedRow {
    SharedLine line;    // the encoded entry the row shows
    SharedLine extra;   // the progress text; for Given the whole caption
    RowStyle style = RowStyle::Listed;
    bool checked = false;

    // DecodeEntry of the line into a fresh entry (ProgressText empty); an
    // empty entry when the line does not decode (the lists make rows only of
    // lines that do).
    TFileInfo Entry() const;
    std::string Caption() const;
    EntryRow Unpacked() const { return {Entry(), Caption(), checked}; }
    // A Given row of `row`: its entry encoded (EncodeEntry), its caption as
    // it is. An entry that encoding changes (a TAB, CR or LF in a field, a
    // ProgressText) comes back as encoding leaves it; the lists never make
    // such rows.
    static PackedRow Of(const EntryRow& row);

    bool operator==(const PackedRow&) const = default;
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

    // What the lists call: the same three changes with packed rows. A view
    // that keeps rows packed overrides these; by default each row is
    // unpacked and handed to the call above.
    virtual void PackedViewRebuilt(ListKind list, std::vector<PackedRow> rows);
    virtual void PackedRowAppended(ListKind list, PackedRow row);
    // The check mark of row `index` stays as it is.
    virtual void PackedCurrentRowUpdated(int index, PackedRow row);
};

}  // namespace tavrin::model
