/*
 * Rebuilds a packed row's decoded entry and caption on demand, and gives IListViews default packed
 * calls that unpack each row and pass it to the plain calls. Entry decodes the shared line again
 * on every call, and Caption builds its text from that entry, the row's style and its extra text.
 */
#include "app/model/ListViews.h"

#include <utility>

namespace tavrin::model {
namespace {

// An empty Title falls back to FileName, even when FileName is empty too.
const std::string& Shown(const TFileInfo& e) { return e.Title.empty() ? e.FileName : e.Title; }

}  // namespace

TFileInfo PackedRow::Entry() const {
    TFileInfo e;
    try {
        // A line that fails to decode yields a default entry, not an exception.
        DecodeEntry(line, e);
    } catch (const EDecodeError&) {
        return {};
    }
    return e;
}

std::string PackedRow::Caption() const {
    // A Given row's caption is returned whole, without decoding the line.
    if (style == RowStyle::Given) return extra.str();
    const TFileInfo e = Entry();
    const std::string_view progress = extra;
    std::string label;
    switch (style) {
        case RowStyle::Recycled: label = RecycleStateLabel(e.State); break;
        case RowStyle::Listed:
            // Listed adds the progress only when there is some; otherwise the label comes from
            // RowStateLabel as for any other state.
            label = e.State == stDownloading && !progress.empty() ? "下载 " + std::string(progress)
                                                                 : RowStateLabel(e.State, {});
            break;
        default:
            // Updated always adds the progress, so an empty progress leaves the label "下载 " with a
            // trailing space.
            label = e.State == stDownloading ? "下载 " + std::string(progress) : RowStateLabel(e.State, {});
            break;
    }
    const char* gap = style == RowStyle::Updated ? "  " : "    ";
    std::string caption;
    // The extra 6 covers the CRLF (2) and the widest gap (4).
    caption.reserve(Shown(e).size() + e.SizeText.size() + label.size() + 6);
    caption = Shown(e);
    caption += "\r\n";
    caption += e.SizeText;
    caption += gap;
    caption += label;
    return caption;
}

PackedRow PackedRow::Of(const EntryRow& row) {
    // The entry is re-encoded, so the row's line can differ from the line the entry was first read
    // from.
    return {SharedLine(EncodeEntry(row.entry)), SharedLine(row.caption), RowStyle::Given, row.checked};
}

void IListViews::PackedViewRebuilt(ListKind list, std::vector<PackedRow> rows) {
    std::vector<EntryRow> unpacked;
    unpacked.reserve(rows.size());
    for (const PackedRow& r : rows) unpacked.push_back(r.Unpacked());
    // Clearing drops the packed rows' shares of the lines before the unpacked copies are handed
    // on.
    rows.clear();
    ViewRebuilt(list, std::move(unpacked));
}

void IListViews::PackedRowAppended(ListKind list, PackedRow row) { ViewRowAppended(list, row.Unpacked()); }

void IListViews::PackedCurrentRowUpdated(int index, PackedRow row) {
    // row.checked is not passed, which is how the view's check mark stays as it is.
    CurrentRowUpdated(index, row.Entry(), row.Caption());
}

}  // namespace tavrin::model
