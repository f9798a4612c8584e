#pragma once
// The four process-wide lists: current ("待发送"), history ("已发送"),
// recycle ("回收站") and the Bluetooth device list, their files in the
// ParaFile folder, and the operations every other part uses to change them.
//
// An entry list is an ordered list of encoded entry lines (see FileInfo.h):
// insertion order, duplicates allowed, never sorted. A line is found by the
// whole text, first match, ASCII letter case ignored.
//
// Rows. A view shows one row per line that decodes, in list order. Each line
// carries a flag "has a row": a rebuild sets it for every line that decodes
// and clears it for the others; a line appended without a rebuild has none.
// Removing line i removes the row OF LINE i, whose index is the number of
// earlier lines that have a row; UpdateCurrentRow maps its line index the
// same way. (Taking "row i" for "line i" would hit the wrong row as soon as a
// line without a row stands before it.)
//
// Memory. A user's history may hold 100,000 entries, so an entry is kept
// once: its line is one SharedLine, and the rows sent to the views are
// PackedRows sharing that line (ListViews.h); nothing keeps a decoded entry.
// A rebuild reads only State and Marked of each line (PeekEntryLine), so
// rebuilding 100,000 rows takes a few milliseconds under the view lock.
// `bench/list_memory_bench.cpp` measures bytes per entry, the save and the
// rebuild.
//
// Threads. Worker threads hold the worker lock around each change they make
// together with the view call that follows (a compound read-modify-write must
// hold it too). Every operation here also takes the view lock inside itself,
// for its whole duration, so a single operation never races another one even
// when a caller forgot the worker lock; lock order stays worker then view
// because nothing here takes the worker lock. The views are told of changes
// while the view lock is held (see ListViews.h).
#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DeviceLine.h"
#include "app/model/EntryLines.h"
#include "app/model/FileInfo.h"
#include "app/model/ListViews.h"
#include "platform/Locks.h"

namespace tavrin::model {

// List file bytes -> lines: a byte-order mark dropped; CR, LF and CRLF each
// end a line; each line is UTF-8 when it is valid UTF-8, else GBK as a
// Windows installation wrote it. The reader
// behind LoadLists, open to the fuzzer.
std::vector<std::string> ParseListText(std::string_view bytes);

// File names inside the ParaFile folder.
inline constexpr std::string_view kDeviceListFile = "BtDevList.btd";
inline constexpr std::string_view kCurrentListFile = "Current.btd";
inline constexpr std::string_view kHistoryListFile = "History.btd";
inline constexpr std::string_view kRecycleListFile = "Huishou.btd";

class TFileLists {
public:
    using Line = ListLine;
    struct HeaderTexts {
        std::string current, history, recycle;
        bool operator==(const HeaderTexts&) const = default;
    };

    // `viewLock` is the view lock of the program's AppLocks. `views` may be
    // null (command line, benchmarks): nothing is shown, the row flags are
    // still kept.
    explicit TFileLists(platform::ReentrantLock& viewLock, IListViews* views = nullptr);
    TFileLists(const TFileLists&) = delete;
    TFileLists& operator=(const TFileLists&) = delete;

    void SetViews(IListViews* views);

    // ---- Reading (each call takes the view lock) ----
    std::size_t Count(ListKind list) const;
    // Line `index`; false when out of range.
    bool LineAt(ListKind list, std::size_t index, std::string& line) const;
    std::vector<std::string> Snapshot(ListKind list) const;
    // Index of the first line equal to `line` ignoring ASCII case, or -1.
    long IndexOf(ListKind list, std::string_view line) const;
    // The lines with their row flags; the caller holds the view lock while
    // it uses the reference.
    const std::deque<Line>& Lines(ListKind list) const;
    std::vector<std::string> DeviceLines() const;
    // Initially "待发送  ::", "已发送  ::", "回收站  ::"; with counts after the
    // first rebuild, row update or row removal.
    HeaderTexts HeaderCaptions() const;
    // True when some line decodes to State 1, 2 or 3 and its FilePath is an
    // existing file. Lines that do not decode are passed over.
    bool HasSendableEntry(ListKind list) const;

    // ---- Changes ----
    // Appends MakeLocalEntryLine(path, state) to the current list (no row;
    // callers rebuild the view afterwards).
    void AddLocalFile(const std::string& path, int state);
    // Append at the end of a list; the view is not touched.
    void AppendToCurrent(std::string line);
    void AppendToHistory(std::string line);
    void AppendToRecycle(std::string line);
    // Appends to the current list and, when the line decodes, a row at the
    // end of the current view (a download that has just started). Returns the
    // line's index.
    std::size_t AppendToCurrentWithRow(std::string line);
    // Overwrites the first line equal to `oldLine` with EncodeEntry(entry);
    // false when there is none. The row (if any) stays until it is updated
    // or rebuilt.
    bool ReplaceEntryLine(ListKind list, const TFileInfo& entry, std::string_view oldLine);
    // Overwrites line `index`; false when out of range.
    bool SetLineAt(ListKind list, std::size_t index, std::string line);
    // Remove the first line equal to `line`, its row, and refresh the header
    // counts; false when there is no such line.
    bool RemoveFromCurrent(std::string_view line);
    bool RemoveFromHistory(std::string_view line);
    bool RemoveFromRecycle(std::string_view line);
    // The same by index (a send run that knows where its entry stands).
    bool RemoveLineAt(ListKind list, std::size_t index);

    // Every current (history) line goes to the end of the recycle list,
    // re-encoded so that a stale progress text is dropped; the current
    // (history) list and view are emptied and its caption loses the count.
    // A line that does not decode, or has fewer than fourteen TABs (its last
    // field would be dropped by re-encoding), is moved unchanged.
    void MoveAllCurrentToRecycle();
    void MoveAllHistoryToRecycle();
    // Empties the recycle list and view; caption "回收站  ::".
    void ClearRecycle();

    void RebuildCurrentView();
    void RebuildHistoryView();
    void RebuildRecycleView();
    void RebuildView(ListKind list);
    // Refreshes the row of current line `index` with "下载 " + progress for a
    // download (two spaces before the label). Returns false when that line
    // has no row or no longer decodes (the row then stays as it was). The
    // header counts are refreshed in every case.
    bool UpdateCurrentRow(std::size_t index, std::string_view progress);

    // The device list is emptied and refilled by each completed scan.
    void SetDeviceLines(std::vector<std::string> lines);
    void RebuildDeviceView(std::string_view devlockAddress);

    // ---- Files ----
    // For each of BtDevList, Current, History, Huishou that exists in
    // `paraFolder`: its lines replace the list and the list's view is rebuilt
    // (the device view with `devlockAddress`). A missing or unreadable file
    // leaves its list as it is.
    void LoadLists(const std::string& paraFolder, const std::string& devlockAddress);
    // Creates `paraFolder` when missing, then rewrites BtDevList, Current,
    // History and Huishou in that order, each atomically in UTF-8 with CRLF
    // and mode 0600 (platform::WriteFileAtomic). A CR or LF inside a line is
    // written as a space, so that every line reads back as one line. A line
    // that is not UTF-8 (a path named in GBK, Latin-1 or any other bytes)
    // is written so that it reads back byte for byte: as GBK when that
    // gives it back, else UTF-8 with its stray bytes escaped (platform/Text.h).
    // A file that cannot be written keeps its previous content; the others
    // are still written, then the first error is thrown (SystemError).
    void SaveLists(const std::string& paraFolder) const;

    // A list file that could not be written: its path and the errno.
    struct SaveFailure {
        std::string path;
        int code = 0;
        bool operator==(const SaveFailure&) const = default;
    };
    // SaveLists that reports every file it could not write instead of
    // throwing; empty when all four were written.
    std::vector<SaveFailure> TrySaveLists(const std::string& paraFolder) const;

private:
    EntryLines& ListOf(ListKind list);
    const EntryLines& ListOf(ListKind list) const;
    bool RemoveAtLocked(ListKind list, std::size_t index);
    void MoveAllToRecycleLocked(ListKind from);
    void RefreshHeadersLocked();
    void NotifyHeadersLocked();
    // A packed row of `line` (sharing its bytes) when it decodes.
    bool MakeRow(ListKind list, const Line& line, PackedRow& row) const;
    // Sets every line's row flag and, when `rows` is given, makes the rows.
    // Touches nothing but its arguments, so list files can be turned into
    // rows on several threads at once.
    void MakeRows(ListKind list, EntryLines& lines, std::vector<PackedRow>* rows) const;

    platform::ReentrantLock& viewLock_;
    IListViews* views_;
    std::array<EntryLines, 3> lists_;
    std::vector<std::string> devices_;
    HeaderTexts captions_;
};

}  // namespace tavrin::model
