// The entry lists in memory: finding, removing, moving, view rows and the
// header captions.
#include "app/model/FileLists.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/ScratchFolder.h"
#include "tests/model/ViewRecorder.h"

namespace tavrin::model {
namespace {

using test::BadLine;
using test::EntryLine;
using test::ViewRecorder;

class FileListsTest : public ::testing::Test {
protected:
    platform::AppLocks locks;
    ViewRecorder views;
    TFileLists lists {locks.view, &views};

    void Fill(ListKind list, const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            if (list == ListKind::Current) lists.AppendToCurrent(l);
            if (list == ListKind::History) lists.AppendToHistory(l);
            if (list == ListKind::Recycle) lists.AppendToRecycle(l);
        }
    }
};

TEST_F(FileListsTest, BadLineHasNoRowButIsCounted) {
    Fill(ListKind::Current, {EntryLine("A"), BadLine(), EntryLine("B")});
    lists.RebuildCurrentView();
    EXPECT_EQ(views.Titles(ListKind::Current), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(views.headers.current, "待发送  :: (3)");
    EXPECT_EQ(lists.Count(ListKind::Current), 3u);
}

TEST_F(FileListsTest, RemovingALineRemovesItsOwnRow) {
    // A line without a row (it does not decode, or was appended after the
    // rebuild) must not shift which row goes with a later line.
    struct Case {
        const char* remove;
        std::vector<std::string> rowsAfter;
    } cases[] = {
        {"C", {"A", "B"}},
        {"B", {"A", "C"}},
        {"A", {"B", "C"}},
        {"bad", {"A", "B", "C"}},
        {"late", {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        platform::AppLocks locks;
        ViewRecorder v;
        TFileLists l(locks.view, &v);
        for (const std::string& line : {EntryLine("A"), BadLine(), EntryLine("B"), EntryLine("C")})
            l.AppendToCurrent(line);
        l.RebuildCurrentView();
        l.AppendToCurrent(EntryLine("late"));
        std::string target = std::string(c.remove) == "bad" ? BadLine() : EntryLine(c.remove);
        ASSERT_TRUE(l.RemoveFromCurrent(target)) << c.remove;
        EXPECT_EQ(v.Titles(ListKind::Current), c.rowsAfter) << c.remove;
        EXPECT_EQ(l.IndexOf(ListKind::Current, target), -1) << c.remove;
        EXPECT_EQ(v.headers.current, "待发送  :: (4)") << c.remove;
    }
}

TEST_F(FileListsTest, IdenticalLinesLoseTheFirstOne) {
    std::string a = EntryLine("A");
    Fill(ListKind::History, {EntryLine("X"), a, EntryLine("Y"), a});
    lists.RebuildHistoryView();
    views.calls.clear();
    ASSERT_TRUE(lists.RemoveFromHistory(a));
    EXPECT_EQ(views.calls, (std::vector<std::string>{"removed history 1"}));
    EXPECT_EQ(lists.Snapshot(ListKind::History), (std::vector<std::string>{EntryLine("X"), EntryLine("Y"), a}));
    ASSERT_TRUE(lists.RemoveFromHistory(a));
    EXPECT_EQ(views.Titles(ListKind::History), (std::vector<std::string>{"X", "Y"}));
    EXPECT_FALSE(lists.RemoveFromHistory(a));
    EXPECT_FALSE(lists.RemoveFromRecycle(a));
}

TEST_F(FileListsTest, FindIgnoresAsciiCaseOnly) {
    std::string line = EntryLine("Ring 铃声 @[", 1, "/Music/Ring.MP3");
    Fill(ListKind::Recycle, {EntryLine("other"), line, line});
    std::string upper = line, lower = line;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto replaced = [&](char from, char to) {
        std::string s = line;
        s[s.find(from)] = to;
        return s;
    };
    struct Case {
        std::string text;
        long index;
    } cases[] = {
        {line, 1},
        {upper, 1},
        {lower, 1},
        {replaced('@', '`'), -1},  // differ in the case bit, but are no letters
        {replaced('[', '{'), -1},
        {line + " ", -1},
        {line.substr(0, line.size() - 1), -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(lists.IndexOf(ListKind::Recycle, c.text), c.index) << c.text;
    EXPECT_TRUE(lists.RemoveFromRecycle(upper));
    EXPECT_EQ(lists.IndexOf(ListKind::Recycle, line), 1) << "the second copy moved up";
}

TEST_F(FileListsTest, RowsShowTitleOrFileNameSizeAndTheViewsLabel) {
    Fill(ListKind::Current, {EntryLine("", 1, "/d/only-name.jar", "12.34M"), EntryLine("下载中的", 0)});
    Fill(ListKind::Recycle, {EntryLine("", 1, "/d/only-name.jar", "12.34M"), EntryLine("下载中的", 0)});
    TFileInfo unmarked;
    unmarked.State = 2;
    unmarked.Title = "T";
    Fill(ListKind::Current, {EncodeEntry(unmarked)});
    lists.RebuildCurrentView();
    lists.RebuildRecycleView();
    const auto& cur = views.Rows(ListKind::Current);
    ASSERT_EQ(cur.size(), 3u);
    EXPECT_EQ(cur[0].caption, "only-name.jar\r\n12.34M    待发送");
    EXPECT_EQ(cur[1].caption, "下载中的\r\n1K    下载");
    EXPECT_EQ(cur[2].caption, "T\r\n    发送成功");
    EXPECT_TRUE(cur[0].checked);
    EXPECT_FALSE(cur[2].checked);
    EXPECT_EQ(cur[0].entry.FileName, "only-name.jar");
    const auto& rec = views.Rows(ListKind::Recycle);
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[1].caption, "下载中的\r\n1K    下载中");
    EXPECT_FALSE(rec[0].checked) << "only the current view carries check marks";
}

TEST_F(FileListsTest, HeaderCaptions) {
    EXPECT_EQ(lists.HeaderCaptions(), (TFileLists::HeaderTexts{"待发送  ::", "已发送  ::", "回收站  ::"}));
    Fill(ListKind::Current, {EntryLine("a"), BadLine()});
    Fill(ListKind::History, {EntryLine("h")});
    EXPECT_EQ(lists.HeaderCaptions().current, "待发送  ::") << "appends alone do not touch the headers";
    lists.RebuildHistoryView();
    TFileLists::HeaderTexts counted {"待发送  :: (2)", "已发送  :: (1)", "回收站  :: (0)"};
    EXPECT_EQ(lists.HeaderCaptions(), counted);
    EXPECT_EQ(views.headers, counted);

    lists.MoveAllCurrentToRecycle();
    EXPECT_EQ(views.headers, (TFileLists::HeaderTexts{"待发送  ::", "已发送  :: (1)", "回收站  :: (0)"}))
        << "only the emptied list loses its count; the recycle count waits for its rebuild";
    lists.RebuildRecycleView();
    EXPECT_EQ(views.headers.recycle, "回收站  :: (2)");
    lists.MoveAllHistoryToRecycle();
    EXPECT_EQ(views.headers.history, "已发送  ::");
    lists.ClearRecycle();
    EXPECT_EQ(views.headers, (TFileLists::HeaderTexts{"待发送  :: (0)", "已发送  ::", "回收站  ::"}))
        << "the recycle rebuild counted all three lists";
    EXPECT_EQ(lists.Count(ListKind::Recycle), 0u);
    EXPECT_TRUE(views.Rows(ListKind::Recycle).empty());
}

TEST_F(FileListsTest, MoveAllReencodesButNeverLosesText) {
    std::string withProgress = EntryLine("P");
    withProgress += "55%";  // the transient progress text is dropped by re-encoding
    std::string wordy = "0\t2\tW\tw.mp3\t/w.mp3\t\t\t1K\t2024-01-01 00:00:00\tTrue\t\t\t\t\t";
    std::string partial = "0\t1\tonly a few fields\tunterminated";
    Fill(ListKind::Recycle, {EntryLine("old")});
    Fill(ListKind::Current, {withProgress, BadLine(), wordy, partial});
    lists.RebuildCurrentView();
    lists.MoveAllCurrentToRecycle();
    EXPECT_EQ(lists.Count(ListKind::Current), 0u);
    EXPECT_TRUE(views.Rows(ListKind::Current).empty());
    std::string wordyEncoded = "0\t2\tW\tw.mp3\t/w.mp3\t\t\t1K\t2024-01-01 00:00:00\t-1\t\t\t\t\t";
    EXPECT_EQ(lists.Snapshot(ListKind::Recycle),
              (std::vector<std::string>{EntryLine("old"), EntryLine("P"), BadLine(), wordyEncoded, partial}));
}

TEST_F(FileListsTest, UpdateCurrentRowFindsTheRowOfTheLine) {
    TFileInfo downloading;
    downloading.Title = "D";
    downloading.SizeText = "2K";
    Fill(ListKind::Current, {BadLine(), EncodeEntry(downloading), EntryLine("W", 1)});
    lists.RebuildCurrentView();
    views.calls.clear();

    EXPECT_TRUE(lists.UpdateCurrentRow(1, "42%"));
    EXPECT_TRUE(lists.UpdateCurrentRow(2, ""));
    EXPECT_FALSE(lists.UpdateCurrentRow(0, "1%")) << "the bad line has no row";
    EXPECT_FALSE(lists.UpdateCurrentRow(9, "1%"));
    EXPECT_EQ(views.calls, (std::vector<std::string>{"updated 0", "updated 1"}));
    EXPECT_EQ(views.Rows(ListKind::Current)[0].caption, "D\r\n2K  下载 42%");
    EXPECT_EQ(views.Rows(ListKind::Current)[1].caption, "W\r\n1K  待发送");
    EXPECT_EQ(views.headers.current, "待发送  :: (3)");


    // A line replaced by one that no longer decodes keeps its old row.
    ASSERT_TRUE(lists.SetLineAt(ListKind::Current, 2, BadLine("now bad")));
    EXPECT_FALSE(lists.UpdateCurrentRow(2, ""));
    EXPECT_EQ(views.Rows(ListKind::Current)[1].caption, "W\r\n1K  待发送");

    // A rebuild while the download stalls still shows its last percentage.
    lists.RebuildCurrentView();
    EXPECT_EQ(views.Rows(ListKind::Current)[0].caption, "D\r\n2K    下载 42%");
}

TEST_F(FileListsTest, ReplaceEntryLineInPlace) {
    std::string old = EntryLine("Song", 0);
    Fill(ListKind::Current, {EntryLine("first"), old, EntryLine("last")});
    lists.RebuildCurrentView();
    TFileInfo e;
    DecodeEntry(old, e);
    e.State = 1;
    ASSERT_EQ(lists.IndexOf(ListKind::Current, old), 1);
    ASSERT_TRUE(lists.ReplaceEntryLine(ListKind::Current, e, old));  // same length, other text
    EXPECT_EQ(lists.IndexOf(ListKind::Current, EncodeEntry(e)), 1) << "a lookup must see the new text";
    EXPECT_EQ(lists.IndexOf(ListKind::Current, old), -1);
    ASSERT_TRUE(lists.SetLineAt(ListKind::Current, 1, old));
    EXPECT_EQ(lists.IndexOf(ListKind::Current, old), 1);
    e.SizeText = "3.10M";
    std::string upperOld = old;
    upperOld[upperOld.find("Song")] = 's';
    ASSERT_TRUE(lists.ReplaceEntryLine(ListKind::Current, e, upperOld));
    EXPECT_EQ(lists.Snapshot(ListKind::Current), (std::vector<std::string>{EntryLine("first"), EncodeEntry(e), EntryLine("last")}));
    EXPECT_FALSE(lists.ReplaceEntryLine(ListKind::Current, e, old)) << "the old line is gone now";
    EXPECT_FALSE(lists.ReplaceEntryLine(ListKind::History, e, EncodeEntry(e)));
    EXPECT_TRUE(lists.UpdateCurrentRow(1, "")) << "the replaced line keeps its row";
    EXPECT_EQ(views.Rows(ListKind::Current)[1].caption, "Song\r\n3.10M  待发送");
}

TEST_F(FileListsTest, DownloadRowAppendedAndLaterRemoved) {
    Fill(ListKind::Current, {EntryLine("A")});
    lists.RebuildCurrentView();
    lists.AppendToCurrent(BadLine());
    std::size_t index = lists.AppendToCurrentWithRow(EntryLine("New", 0));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(views.Titles(ListKind::Current), (std::vector<std::string>{"A", "New"}));
    EXPECT_TRUE(lists.UpdateCurrentRow(index, "7%"));
    EXPECT_EQ(views.Rows(ListKind::Current)[1].caption, "New\r\n1K  下载 7%");
    EXPECT_TRUE(lists.RemoveLineAt(ListKind::Current, 2));
    EXPECT_EQ(views.Titles(ListKind::Current), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(lists.RemoveLineAt(ListKind::Current, 2));
}

TEST_F(FileListsTest, SendableEntries) {
    testsupport::ScratchFolder dir;
    std::string present = dir / "a.mp3";
    testsupport::WriteFile(present, "x");
    struct Case {
        std::vector<std::string> lines;
        bool sendable;
    } cases[] = {
        {{}, false},
        {{EntryLine("w", 1, present)}, true},
        {{EntryLine("s", 2, present)}, true},
        {{EntryLine("f", 3, present)}, true},
        {{EntryLine("d", 0, present), EntryLine("x", 4, present), EntryLine("m", 6, present)}, false},
        {{EntryLine("gone", 1, dir / "missing.mp3")}, false},
        {{EntryLine("folder", 1, dir.path())}, false},
        {{BadLine(), EntryLine("w", 1, present)}, true},
    };
    for (const Case& c : cases) {
        platform::AppLocks locks;
        TFileLists l(locks.view);
        for (const std::string& line : c.lines) l.AppendToHistory(line);
        EXPECT_EQ(l.HasSendableEntry(ListKind::History), c.sendable) << ::testing::PrintToString(c.lines);
        EXPECT_FALSE(l.HasSendableEntry(ListKind::Current));
    }
}

TEST_F(FileListsTest, DeviceView) {
    lists.SetDeviceLines({"0(00:11:22:33:44:55)Phone", "short", "2(00:11:22:33:44:66)PC"});
    lists.RebuildDeviceView("(00:11:22:33:44:66)");
    ASSERT_EQ(views.devices.size(), 2u);
    EXPECT_EQ(views.devices[0].caption, "Phone\r\n(00:11:22:33:44:55)");
    EXPECT_EQ(views.devices[0].iconIndex, 0);
    EXPECT_EQ(views.devices[1].iconIndex, 3);
    EXPECT_EQ(lists.DeviceLines().size(), 3u) << "a line without an item stays in the list";
}

TEST(FileListsWithoutViews, EveryOperationWorks) {
    platform::AppLocks locks;
    TFileLists lists(locks.view);
    lists.AppendToCurrent(EntryLine("A"));
    lists.AppendToCurrentWithRow(EntryLine("B", 0));
    lists.RebuildCurrentView();
    EXPECT_TRUE(lists.UpdateCurrentRow(1, "5%"));
    EXPECT_TRUE(lists.RemoveFromCurrent(EntryLine("A")));
    lists.SetDeviceLines({"0(00:11:22:33:44:55)Phone"});
    lists.RebuildDeviceView("");
    lists.MoveAllCurrentToRecycle();
    lists.ClearRecycle();
    EXPECT_EQ(lists.HeaderCaptions().current, "待发送  ::");
    EXPECT_EQ(lists.Count(ListKind::Current), 0u);
}

TEST(FileListsThreads, WorkerAndMainThreadChangesDoNotRace) {
    // A worker moves entries from current to history while the main thread
    // adds to current and rebuilds; every line must end up exactly once.
    platform::AppLocks locks;
    ViewRecorder views;
    TFileLists lists(locks.view, &views);
    constexpr int kEach = 400;
    for (int i = 0; i < kEach; ++i) lists.AppendToCurrent(EntryLine("w" + std::to_string(i)));
    std::thread worker([&] {
        for (int i = 0; i < kEach; ++i) {
            std::string line = EntryLine("w" + std::to_string(i));
            platform::LockGuard worker(locks.worker);  // worker lock first, the lists take the view lock
            if (lists.RemoveFromCurrent(line)) lists.AppendToHistory(line);
            lists.RebuildHistoryView();
        }
    });
    for (int i = 0; i < kEach; ++i) {
        lists.AppendToCurrent(EntryLine("m" + std::to_string(i)));
        if (i % 50 == 0) lists.RebuildCurrentView();
    }
    worker.join();
    EXPECT_EQ(lists.Count(ListKind::History), static_cast<std::size_t>(kEach));
    EXPECT_EQ(lists.Count(ListKind::Current), static_cast<std::size_t>(kEach));
    lists.RebuildCurrentView();
    EXPECT_EQ(views.Rows(ListKind::Current).size(), static_cast<std::size_t>(kEach));
}

}  // namespace
}  // namespace tavrin::model
