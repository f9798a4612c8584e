// The compact forms of lines and rows: a row is the list's own line shared,
// read back on demand, so what it shows must be what decoding the line at the
// row's making gave, whatever the line looks like and whatever happens to the
// line afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "app/model/ListViews.h"
#include "app/model/SharedLine.h"
#include "platform/Text.h"
#include "tests/model/ViewRecorder.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::model {
namespace {

using test::EntryLine;

// Keeps the rows as the lists send them, packed (as the window does).
class PackedRecorder : public IListViews {
public:
    std::vector<PackedRow> current;

    void PackedViewRebuilt(ListKind list, std::vector<PackedRow> rows) override {
        if (list == ListKind::Current) current = std::move(rows);
    }
    void PackedRowAppended(ListKind list, PackedRow row) override {
        if (list == ListKind::Current) current.push_back(std::move(row));
    }
    void PackedCurrentRowUpdated(int index, PackedRow row) override {
        auto& r = current.at(static_cast<std::size_t>(index));
        r.line = std::move(row.line);
        r.extra = std::move(row.extra);
        r.style = row.style;
    }
    void ViewRowRemoved(ListKind list, int row) override {
        if (list == ListKind::Current) current.erase(current.begin() + row);
    }
    void ViewCleared(ListKind list) override {
        if (list == ListKind::Current) current.clear();
    }
    void ViewRebuilt(ListKind, std::vector<EntryRow>) override { ADD_FAILURE() << "rows sent unpacked"; }
    void ViewRowAppended(ListKind, EntryRow) override { ADD_FAILURE() << "row sent unpacked"; }
    void CurrentRowUpdated(int, TFileInfo, std::string) override { ADD_FAILURE() << "row sent unpacked"; }
    void HeaderCaptionsChanged(const std::string&, const std::string&, const std::string&) override {}
    void DeviceViewRebuilt(std::vector<DeviceItem>) override {}
};

TEST(SharedLine, CopiesShareOneBlockAndTheEmptyTextHasNone) {
    const SharedLine a("0\t1\tTitle");
    SharedLine b = a;
    EXPECT_TRUE(b.SameBlock(a));
    EXPECT_EQ(b.view(), "0\t1\tTitle");
    b = SharedLine("other");
    EXPECT_EQ(a.view(), "0\t1\tTitle");  // a copy's new text leaves the others alone
    SharedLine moved = std::move(b);
    EXPECT_EQ(moved.view(), "other");
    const SharedLine empty(std::string_view{});
    EXPECT_TRUE(empty.empty());
    EXPECT_NE(empty.view().data(), nullptr);
    EXPECT_EQ(empty, SharedLine());
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(SharedLine(withNul).view(), withNul);
}

// PeekEntryLine must say exactly what DecodeEntry says of odd lines: whether
// they decode, and the State and Marked of a fresh entry.
TEST(PeekEntryLine, AgreesWithDecodeEntry) {
    const std::string lines[] = {
        EntryLine("A", 3),
        "",
        "0",
        "0\t",
        "0\t5",                          // State not ended by a TAB: stays 0
        "0\t5\t",
        "+0\t-2\tt\tf\tp\t\t\t\t\tTRUE\t",
        "0\t1\tt\tf\tp\t\t\t\t\tfalse\t",
        "0\t1\tt\tf\tp\t\t\t\t\t7\t",
        "0\t1\tt\tf\tp\t\t\t\t\t-1",     // Marked not ended by a TAB: stays false
        "0\t1\tt\tf\tp\t\t\t\t\tyes\t",  // not a boolean
        "0\t1\tt\tf\tp\t\t\t\t\t\t",     // empty Marked
        "0\tx\tt\tf\tp\t\t\t\t\t-1\t",   // State not a number
        " 0\t1\t",                       // blanks are not allowed
        "0\t99999999999\t",              // beyond int
        "0\t1\tt\tf\tp\t\t\t\t\t-1\t\t\t\t\tprogress\textra\tfields",
        "0\t4\t\xC3\xA9\t\xFF\xFE\t\t\t\t\t\t0\t",
    };
    for (const std::string& line : lines) {
        TFileInfo e;
        bool decodes = true;
        try {
            DecodeEntry(line, e);
        } catch (const EDecodeError&) {
            decodes = false;
        }
        int state = -7;
        bool marked = true;
        EXPECT_EQ(PeekEntryLine(line, &state, &marked), decodes) << line;
        EXPECT_EQ(EntryLineDecodes(line), decodes) << line;
        if (!decodes) continue;
        EXPECT_EQ(state, e.State) << line;
        EXPECT_EQ(marked, e.Marked) << line;
    }
}

// A packed row reads back as the row the lists made before rows were packed:
// the decoded entry of its line, and the caption its style gives.
TEST(PackedRow, EntryAndCaptionPerStyle) {
    TFileInfo e;
    e.State = stDownloading;
    e.Title = "";
    e.FileName = "f.mp3";
    e.SizeText = "2K";
    const std::string downloading = EncodeEntry(e);
    e.State = stSent;
    e.Title = "歌";
    const std::string sent = EncodeEntry(e);
    struct Case {
        std::string line;
        RowStyle style;
        std::string extra;
        std::string caption;
    } cases[] = {
        {downloading, RowStyle::Listed, "", "f.mp3\r\n2K    下载"},
        {downloading, RowStyle::Listed, "40%", "f.mp3\r\n2K    下载 40%"},
        {downloading, RowStyle::Recycled, "", "f.mp3\r\n2K    下载中"},
        {downloading, RowStyle::Updated, "", "f.mp3\r\n2K  下载 "},
        {downloading, RowStyle::Updated, "7%", "f.mp3\r\n2K  下载 7%"},
        {sent, RowStyle::Listed, "40%", "歌\r\n2K    发送成功"},
        {sent, RowStyle::Recycled, "", "歌\r\n2K    发送成功"},
        {sent, RowStyle::Updated, "7%", "歌\r\n2K  发送成功"},
        {sent, RowStyle::Given, "as given", "as given"},
        {"0\t9\tT\tf\tp\t\t\t\t\t-1\t", RowStyle::Listed, "", "T\r\n    "},
    };
    for (const Case& c : cases) {
        const PackedRow row{SharedLine(c.line), SharedLine(c.extra), c.style, true};
        EXPECT_EQ(row.Caption(), c.caption) << c.line;
        TFileInfo decoded;
        DecodeEntry(c.line, decoded);
        EXPECT_EQ(row.Entry(), decoded) << c.line;
        EXPECT_EQ(row.Unpacked(), (EntryRow{decoded, c.caption, true}));
    }
    // An EntryRow handed in whole comes back as it was.
    EntryRow given{e, "caption\r\nline", true};
    EXPECT_EQ(PackedRow::Of(given).Unpacked(), given);
}

// The window's rows share the list's bytes, and a row keeps showing the
// line it was made of while the list's line changes under it, until the row
// is updated or rebuilt.
TEST(PackedRows, RowsShareTheLineAndKeepItUntilUpdated) {
    platform::AppLocks locks;
    PackedRecorder views;
    TFileLists lists(locks.view, &views);
    const std::string first = EntryLine("First", stDownloading);
    lists.AppendToCurrent(first);
    lists.AppendToCurrent(EntryLine("Second"));
    lists.RebuildCurrentView();
    ASSERT_EQ(views.current.size(), 2u);
    EXPECT_TRUE(views.current[0].line.SameBlock(lists.Lines(ListKind::Current)[0].text));
    EXPECT_TRUE(views.current[0].checked);  // Marked, current view

    TFileInfo changed = views.current[0].Entry();
    changed.Title = "Changed";
    ASSERT_TRUE(lists.ReplaceEntryLine(ListKind::Current, changed, first));
    EXPECT_EQ(views.current[0].Entry().Title, "First");
    EXPECT_EQ(views.current[1].Entry().Title, "Second");

    ASSERT_TRUE(lists.UpdateCurrentRow(0, "55%"));
    EXPECT_EQ(views.current[0].Entry(), changed);
    EXPECT_EQ(views.current[0].Caption(), "Changed\r\n1K  下载 55%");
    EXPECT_TRUE(views.current[0].checked);  // an update leaves the mark alone
    // A rebuild shows the progress too, with four spaces.
    lists.RebuildCurrentView();
    EXPECT_EQ(views.current[0].Caption(), "Changed\r\n1K    下载 55%");
}

// Loading reads the file's bytes straight into the list: the lines must be
// exactly those of the text reader (byte-order mark, CR, LF and CRLF ends,
// empty lines, GBK lines, stray bytes), and what is saved loads as the same
// lines again.
TEST(PackedRows, LoadTakesTheReadersLinesAndSavesThemBack) {
    const std::string files[] = {
        "",
        "\xEF\xBB\xBF" + EntryLine("bom") + "\r\n",
        EntryLine("a") + "\r\n\r\n" + EntryLine("b") + "\r\n",
        "one\rtwo\nthree\r\nlast without end",
        "\r\n\r\n",
        "\n",
        "x\r",
        "\xEF\xBB\xBF",
        "0\t1\t\xB8\xE8\xC7\xFA\tf\t\t\t\t\t\t-1\t\t\t\t\t\r\n",  // a GBK title
        "stray \xFF bytes\r\n\r\n",
    };
    int n = 0;
    for (const std::string& bytes : files) {
        testsupport::ScratchFolder dir;
        const std::string para = dir.path() + "ParaFile/";
        testsupport::WriteFile(para + std::string(kHistoryListFile), bytes);
        platform::AppLocks locks;
        test::ViewRecorder views;
        TFileLists lists(locks.view, &views);
        lists.LoadLists(para, "");
        EXPECT_EQ(lists.Snapshot(ListKind::History), ParseListText(bytes)) << "file " << n;

        lists.SaveLists(para);
        TFileLists again(locks.view);
        again.LoadLists(para, "");
        EXPECT_EQ(again.Snapshot(ListKind::History), ParseListText(bytes)) << "file " << n;
        ++n;
    }
}

}  // namespace
}  // namespace tavrin::model
