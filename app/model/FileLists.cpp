/*
 * Owns the three entry lists (current, history, recycle) and the device lines, guards all of them
 * with the shared reentrant view lock, and reports changes to an optional IListViews. A list line
 * may have a view row; rows come from PeekEntryLine, and a row's position is the count of earlier
 * lines that have one, which is how removals and updates find their row. Plain appends add lines
 * without rows, and those lines appear on the next rebuild. On load the files are read in
 * parallel; on save each list's text is built under the lock and written outside it.
 */
#include "app/model/FileLists.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <utility>

#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace tavrin::model {
namespace {

using Lock = platform::LockGuard;

// These are base captions; RefreshHeadersLocked appends the count, so a list of 3 lines shows its
// caption followed by " (3)".
constexpr const char* kCurrentCaption = "待发送  ::";
constexpr const char* kHistoryCaption = "已发送  ::";
constexpr const char* kRecycleCaption = "回收站  ::";

std::string WithCount(const char* caption, std::size_t count) {
    return std::string(caption) + " (" + std::to_string(count) + ")";
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // An empty folder gives the bare name, and a folder that already ends in '/' gets no second
    // one.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::size_t CountTabs(std::string_view line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
}

// The bytes of a list file: each line followed by CRLF. A CR or LF inside a
// line (raw text a caller appended) would split it in two on reading, so it
// is written as a space.
template <class Lines, class TextOf>
std::string FileText(const Lines& lines, TextOf textOf) {
    std::size_t total = 0;
    // The first pass sizes the buffer: each line plus two bytes for CRLF.
    for (const auto& l : lines) total += textOf(l).size() + 2;
    std::string text;
    text.reserve(total);
    for (const auto& l : lines) {
        const std::string_view line = textOf(l);
        const std::size_t at = text.size();
        text += line;
        // Only the bytes just appended are rewritten, and only when the line holds a CR or LF, so
        // earlier lines are left untouched.
        if (std::memchr(line.data(), '\r', line.size()) || std::memchr(line.data(), '\n', line.size())) {
            for (std::size_t i = at; i < text.size(); ++i)
                if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
        }
        text += "\r\n";
    }
    return text;
}

// Atomic replace in UTF-8. A line that is not UTF-8 (read from GBK with
// bytes GBK cannot decode, or a path in another encoding) goes through
// WriteTextLines, which writes it so that it reads back byte for byte.
void WriteListFile(const std::string& path, const std::string& text) {
    if (platform::IsValidUtf8(text)) {
        platform::WriteFileAtomic(path, text);
    } else {
        platform::WriteTextLines(path, platform::SplitLines(text));
    }
}

// ParseListText's lines handed to `each` one at a time, without a string
// per line: a UTF-8 line is a view into `bytes`, others are decoded first
// (platform::DecodeLine).
template <class Each>
void ForEachListLine(std::string_view bytes, Each&& each) {
    // A leading UTF-8 byte order mark is dropped before splitting.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    while (!bytes.empty()) {
        // A plain loop: find_first_of would call memchr once per byte.
        std::size_t end = 0;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        const std::string_view line = bytes.substr(0, end);
        if (platform::IsValidUtf8(line)) {
            each(line);
        } else {
            // The decoded string is a temporary that lives only until the call returns, so `each`
            // must not keep the view.
            each(std::string_view(platform::DecodeLine(line)));
        }
        // A last line without a break ends here; a trailing break leaves bytes empty, so no extra
        // empty line is produced.
        if (end == bytes.size()) break;
        // CRLF counts as one break and a lone CR or LF as one each: "a\r\n\r\nb" yields "a", ""
        // and "b".
        bytes.remove_prefix(end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1));
    }
}

}  // namespace

std::vector<std::string> ParseListText(std::string_view bytes) { return platform::DecodeTextLines(bytes); }

// The captions start without counts until the first refresh.
TFileLists::TFileLists(platform::ReentrantLock& viewLock, IListViews* views)
    : viewLock_(viewLock), views_(views), captions_{kCurrentCaption, kHistoryCaption, kRecycleCaption} {}

void TFileLists::SetViews(IListViews* views) {
    Lock lock(viewLock_);
    views_ = views;
}

EntryLines& TFileLists::ListOf(ListKind list) { return lists_[static_cast<std::size_t>(list)]; }
const EntryLines& TFileLists::ListOf(ListKind list) const { return lists_[static_cast<std::size_t>(list)]; }

// ---- Reading ----

std::size_t TFileLists::Count(ListKind list) const {
    Lock lock(viewLock_);
    return ListOf(list).size();
}

bool TFileLists::LineAt(ListKind list, std::size_t index, std::string& line) const {
    Lock lock(viewLock_);
    const auto& lines = ListOf(list);
    if (index >= lines.size()) return false;
    // The text is copied out, so the caller holds no reference into the list once the lock is
    // released.
    line = lines[index].text.str();
    return true;
}

std::vector<std::string> TFileLists::Snapshot(ListKind list) const {
    Lock lock(viewLock_);
    std::vector<std::string> out;
    out.reserve(ListOf(list).size());
    for (const Line& l : ListOf(list).lines()) out.push_back(l.text.str());
    return out;
}

long TFileLists::IndexOf(ListKind list, std::string_view line) const {
    Lock lock(viewLock_);
    // Matches ignoring ASCII case and returns the first match, as EntryLines::Find does.
    return ListOf(list).Find(line);
}

// Takes no lock, unlike the other readers, and returns a reference to the live deque.
const std::deque<TFileLists::Line>& TFileLists::Lines(ListKind list) const { return ListOf(list).lines(); }

std::vector<std::string> TFileLists::DeviceLines() const {
    Lock lock(viewLock_);
    return devices_;
}

TFileLists::HeaderTexts TFileLists::HeaderCaptions() const {
    Lock lock(viewLock_);
    return captions_;
}

bool TFileLists::HasSendableEntry(ListKind list) const {
    Lock lock(viewLock_);
    for (const Line& l : ListOf(list).lines()) {
        TFileInfo e;
        try {
            // A line that does not decode is skipped instead of ending the search; the file check
            // for each sendable line runs while the lock is held.
            DecodeEntry(l.text, e);
        } catch (const EDecodeError&) {
            continue;
        }
        if (IsSendable(e.State) && platform::FileExists(e.FilePath)) return true;
    }
    return false;
}

// ---- Changes ----

void TFileLists::AddLocalFile(const std::string& path, int state) {
    // The line is built before AppendToCurrent takes the lock, so the size lookup and clock read
    // run unlocked.
    AppendToCurrent(MakeLocalEntryLine(path, state));
}

void TFileLists::AppendToCurrent(std::string line) {
    Lock lock(viewLock_);
    // No row and no notification: the flag stays false, so the rows of later lines are unaffected
    // until a rebuild, and the captions are not refreshed here.
    ListOf(ListKind::Current).PushBack(std::move(line));
}

void TFileLists::AppendToHistory(std::string line) {
    Lock lock(viewLock_);
    ListOf(ListKind::History).PushBack(std::move(line));
}

void TFileLists::AppendToRecycle(std::string line) {
    Lock lock(viewLock_);
    ListOf(ListKind::Recycle).PushBack(std::move(line));
}

std::size_t TFileLists::AppendToCurrentWithRow(std::string line) {
    Lock lock(viewLock_);
    auto& lines = ListOf(ListKind::Current);
    // The row is made before the push so that hasRow is known when the line goes in; the row and
    // the list both hold the same SharedLine.
    const Line added{SharedLine(line), false, {}};
    PackedRow row;
    bool hasRow = MakeRow(ListKind::Current, added, row);
    lines.PushBack(added.text, hasRow);
    if (hasRow && views_) views_->PackedRowAppended(ListKind::Current, std::move(row));
    RefreshHeadersLocked();
    // The index of the new last line; it stays valid only while nothing before it is removed.
    return lines.size() - 1;
}

bool TFileLists::ReplaceEntryLine(ListKind list, const TFileInfo& entry, std::string_view oldLine) {
    try {
        // Encoding runs outside the lock; any std::exception, from encoding or from allocation,
        // turns into false.
        std::string newLine = EncodeEntry(entry);
        Lock lock(viewLock_);
        auto& lines = ListOf(list);
        long i = lines.Find(oldLine);
        if (i < 0) return false;
        // The row flag stays and the progress goes; no view notification is sent here.
        lines.SetText(static_cast<std::size_t>(i), SharedLine(newLine));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TFileLists::SetLineAt(ListKind list, std::size_t index, std::string line) {
    Lock lock(viewLock_);
    auto& lines = ListOf(list);
    if (index >= lines.size()) return false;
    lines.SetText(index, SharedLine(line));
    return true;
}

bool TFileLists::RemoveAtLocked(ListKind list, std::size_t index) {
    auto& lines = ListOf(list);
    if (index >= lines.size()) return false;
    // The flag and the row are read before Erase; for example, flags [true, false, true, true] and
    // index 3 give row 2.
    const bool hadRow = lines[index].hasRow;
    const int row = lines.RowOf(index);
    lines.Erase(index);
    if (hadRow && views_) views_->ViewRowRemoved(list, row);
    RefreshHeadersLocked();
    return true;
}

bool TFileLists::RemoveLineAt(ListKind list, std::size_t index) {
    Lock lock(viewLock_);
    return RemoveAtLocked(list, index);
}

bool TFileLists::RemoveFromCurrent(std::string_view line) {
    Lock lock(viewLock_);
    long i = ListOf(ListKind::Current).Find(line);
    return i >= 0 && RemoveAtLocked(ListKind::Current, static_cast<std::size_t>(i));
}

bool TFileLists::RemoveFromHistory(std::string_view line) {
    Lock lock(viewLock_);
    long i = ListOf(ListKind::History).Find(line);
    return i >= 0 && RemoveAtLocked(ListKind::History, static_cast<std::size_t>(i));
}

bool TFileLists::RemoveFromRecycle(std::string_view line) {
    Lock lock(viewLock_);
    long i = ListOf(ListKind::Recycle).Find(line);
    return i >= 0 && RemoveAtLocked(ListKind::Recycle, static_cast<std::size_t>(i));
}

void TFileLists::MoveAllToRecycleLocked(ListKind from) {
    auto& source = ListOf(from);
    auto& recycle = ListOf(ListKind::Recycle);
    // TakeAll empties the source first, so the loop works on the lines it took out.
    for (Line& l : source.TakeAll()) {
        TFileInfo e;
        // Fewer than 14 TABs cannot fill every stored field, so such lines move unchanged. Lines
        // that decode are re-encoded, which writes Marked as -1 or 0 and leaves ProgressText
        // empty.
        bool reencode = CountTabs(l.text) >= 14;
        if (reencode) {
            try {
                DecodeEntry(l.text, e);
            } catch (const EDecodeError&) {
                reencode = false;
            }
        }
        if (reencode) {
            recycle.PushBack(EncodeEntry(e));
        } else {
            // A line that fails to decode keeps its bytes.
            recycle.PushBack(std::move(l.text));
        }
    }
    // Recycle lines go in without rows and the recycle view gets no notice, so they show after its
    // next rebuild.
    if (views_) views_->ViewCleared(from);
}

void TFileLists::MoveAllCurrentToRecycle() {
    Lock lock(viewLock_);
    MoveAllToRecycleLocked(ListKind::Current);
    // Only the emptied list's caption is reset, to the text without a count; the other captions
    // keep theirs.
    captions_.current = kCurrentCaption;
    NotifyHeadersLocked();
}

void TFileLists::MoveAllHistoryToRecycle() {
    Lock lock(viewLock_);
    MoveAllToRecycleLocked(ListKind::History);
    captions_.history = kHistoryCaption;
    NotifyHeadersLocked();
}

void TFileLists::ClearRecycle() {
    Lock lock(viewLock_);
    ListOf(ListKind::Recycle).Clear();
    if (views_) views_->ViewCleared(ListKind::Recycle);
    captions_.recycle = kRecycleCaption;
    NotifyHeadersLocked();
}

// ---- Views ----

bool TFileLists::MakeRow(ListKind list, const Line& line, PackedRow& row) const {
    bool marked = false;
    // A line that fails PeekEntryLine gets no row.
    if (!PeekEntryLine(line.text, nullptr, &marked)) return false;
    row.line = line.text;
    row.style = list == ListKind::Recycle ? RowStyle::Recycled : RowStyle::Listed;
    // A running download's last report; the caption shows it in state 0.
    row.extra = list == ListKind::Recycle ? SharedLine() : line.progress;
    // The check mark appears only in the current view and follows the line's Marked field.
    row.checked = list == ListKind::Current && marked;
    return true;
}

void TFileLists::MakeRows(ListKind list, EntryLines& lines, std::vector<PackedRow>* rows) const {
    if (rows) rows->reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!rows) {  // nobody looks: only the row flags matter
            lines.SetHasRow(i, EntryLineDecodes(lines[i].text));
            continue;
        }
        PackedRow row;
        const bool hasRow = MakeRow(list, lines[i], row);
        lines.SetHasRow(i, hasRow);
        if (hasRow) rows->push_back(std::move(row));
    }
}

void TFileLists::RebuildView(ListKind list) {
    Lock lock(viewLock_);
    std::vector<PackedRow> rows;
    // Flags are set even without views, since RowOf and UpdateCurrentRow rely on them.
    MakeRows(list, ListOf(list), views_ ? &rows : nullptr);
    if (views_) views_->PackedViewRebuilt(list, std::move(rows));
    RefreshHeadersLocked();
}

void TFileLists::RebuildCurrentView() { RebuildView(ListKind::Current); }
void TFileLists::RebuildHistoryView() { RebuildView(ListKind::History); }
void TFileLists::RebuildRecycleView() { RebuildView(ListKind::Recycle); }

bool TFileLists::UpdateCurrentRow(std::size_t index, std::string_view progress) {
    Lock lock(viewLock_);
    auto& lines = ListOf(ListKind::Current);
    // A line without a row, or whose text no longer decodes after SetLineAt, gets no progress.
    const bool updated = index < lines.size() && lines[index].hasRow && EntryLineDecodes(lines[index].text);
    if (updated) {
        // Kept beside the line, so a rebuild of the view shows it as well.
        lines.SetProgress(index, progress);
        // A download shows its progress; two spaces here, four in a rebuild.
        if (views_) {
            PackedRow row{lines[index].text, lines[index].progress, RowStyle::Updated, false};
            views_->PackedCurrentRowUpdated(lines.RowOf(index), std::move(row));
        }
    }
    // Captions are refreshed even when nothing was updated.
    RefreshHeadersLocked();
    return updated;
}

void TFileLists::SetDeviceLines(std::vector<std::string> lines) {
    Lock lock(viewLock_);
    devices_ = std::move(lines);
}

void TFileLists::RebuildDeviceView(std::string_view devlockAddress) {
    Lock lock(viewLock_);
    if (!views_) return;
    std::vector<DeviceItem> items;
    items.reserve(devices_.size());
    for (const std::string& line : devices_) {
        DeviceItem item;
        // Lines that DeviceItemOfLine rejects are left out of the view but stay in devices_.
        if (DeviceItemOfLine(line, devlockAddress, item)) items.push_back(std::move(item));
    }
    views_->DeviceViewRebuilt(std::move(items));
}

void TFileLists::RefreshHeadersLocked() {
    captions_.current = WithCount(kCurrentCaption, ListOf(ListKind::Current).size());
    captions_.history = WithCount(kHistoryCaption, ListOf(ListKind::History).size());
    captions_.recycle = WithCount(kRecycleCaption, ListOf(ListKind::Recycle).size());
    NotifyHeadersLocked();
}

void TFileLists::NotifyHeadersLocked() {
    if (views_) views_->HeaderCaptionsChanged(captions_.current, captions_.history, captions_.recycle);
}

// ---- Files ----

void TFileLists::LoadLists(const std::string& paraFolder, const std::string& devlockAddress) {
    auto read = [&](std::string_view name, std::vector<std::string>& lines) {
        std::string path = JoinPath(paraFolder, name);
        std::string bytes;
        if (!platform::FileExists(path) || !platform::ReadFileBytes(path, bytes)) return false;
        lines = ParseListText(bytes);
        return true;
    };
    std::vector<std::string> lines;
    // The device list is read and shown first, on the caller's thread; a missing file leaves the
    // device lines as they were.
    if (read(kDeviceListFile, lines)) {
        SetDeviceLines(std::move(lines));
        RebuildDeviceView(devlockAddress);
    }
    // The three entry lists are read and turned into rows side by side (the
    // start-up waits for them), then handed over in their fixed order.
    bool withRows = false;
    {
        Lock lock(viewLock_);
        // Sampled once so that the loaders, which take no lock, know whether to build rows.
        withRows = views_ != nullptr;
    }
    struct Loaded {
        bool found = false;
        EntryLines lines;
        std::vector<PackedRow> rows;
    };
    auto load = [&](std::string_view name, ListKind kind) {
        Loaded loaded;
        std::string bytes;
        const std::string path = JoinPath(paraFolder, name);
        if (!platform::FileExists(path) || !platform::ReadFileBytes(path, bytes)) return loaded;
        loaded.found = true;
        // Straight from the file's bytes into the shared lines: no string
        // per line on the way.
        ForEachListLine(bytes, [&loaded](std::string_view line) { loaded.lines.PushBack(line); });
        // Frees the file buffer before the rows are built, which lowers peak memory.
        bytes = std::string();
        MakeRows(kind, loaded.lines, withRows ? &loaded.rows : nullptr);
        return loaded;
    };
    // History and recycle load on their own threads while current loads here; get() waits and
    // rethrows any exception from a worker.
    auto history = std::async(std::launch::async, load, kHistoryListFile, ListKind::History);
    auto recycle = std::async(std::launch::async, load, kRecycleListFile, ListKind::Recycle);
    Loaded current = load(kCurrentListFile, ListKind::Current);
    std::pair<ListKind, Loaded> results[] = {
        {ListKind::Current, std::move(current)},
        {ListKind::History, history.get()},
        {ListKind::Recycle, recycle.get()},
    };
    // Handed over in a fixed order, each under its own lock; a list whose file is missing keeps
    // what it had.
    for (auto& [kind, loaded] : results) {
        if (!loaded.found) continue;
        Lock lock(viewLock_);
        // Swap moves the loaded lines in; the old lines go into loaded and are freed with it.
        ListOf(kind).Swap(loaded.lines);
        if (withRows != (views_ != nullptr)) {
            // RebuildView takes the same reentrant lock again while this one is held.
            RebuildView(kind);  // the views changed meanwhile
            continue;
        }
        if (views_) views_->PackedViewRebuilt(kind, std::move(loaded.rows));
        RefreshHeadersLocked();
    }
}

void TFileLists::SaveLists(const std::string& paraFolder) const {
    const std::vector<SaveFailure> failures = TrySaveLists(paraFolder);
    // All four files have already been attempted; only the first failure's code is thrown.
    if (!failures.empty()) throw platform::SystemError(failures.front().code);
}

std::vector<TFileLists::SaveFailure> TFileLists::TrySaveLists(const std::string& paraFolder) const {
    // The folder is created before any file is written.
    platform::ForceFolders(paraFolder);
    const std::string_view names[] = {kDeviceListFile, kCurrentListFile, kHistoryListFile, kRecycleListFile};
    std::vector<SaveFailure> failures;
    for (int i = 0; i < 4; ++i) {
        std::string text;
        {
            // The text is built under the lock and written after the lock is released, so the
            // write does not hold up the views.
            Lock lock(viewLock_);
            if (i == 0) {
                text = FileText(devices_, [](const std::string& l) { return std::string_view(l); });
            } else {
                // i - 1 is used as the ListKind, so names[i] is paired with lists_[i - 1].
                text = FileText(ListOf(static_cast<ListKind>(i - 1)).lines(),
                                [](const Line& l) { return l.text.view(); });
            }
        }
        const std::string path = JoinPath(paraFolder, names[i]);
        try {
            WriteListFile(path, text);
        } catch (const platform::SystemError& e) {
            failures.push_back({path, e.Code()});
        }
    }
    return failures;
}

}  // namespace tavrin::model
