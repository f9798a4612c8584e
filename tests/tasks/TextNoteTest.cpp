// Text notes: the bytes of both forms, their names, and a note that cannot
// be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/FileLists.h"
#include "app/tasks/TextNote.h"
#include "platform/Locks.h"
#include "tests/model/ViewRecorder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/tasks/TaskHostRecorder.h"

namespace tavrin::tasks {
namespace {

using testsupport::ReadFile;

TEST(TextNote, VNoteBytes) {
    struct Case {
        const char* text;
        const char* body;
    } cases[] = {
        {"你好", "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E4=BD=A0=E5=A5=BD"},
        {"Hello", "BODY:Hello"},
        {"a b\nc", "BODY:a b\r\nc"},
        // Every byte is escaped once one is not ASCII, line ends included.
        {"A\n好", "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=41=0D=0A=E5=A5=BD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VNoteBytes(c.text), std::string("BEGIN:VNOTE\r\nVERSION:1.1\r\n") + c.body + "\r\nEND:VNOTE\r\n")
            << c.text;
    }
}

TEST(TextNote, PlainTextIsGbkUnlessGbkCannotHoldIt) {
    EXPECT_EQ(PlainNoteBytes("你好"), "\xC4\xE3\xBA\xC3\r\n");
    EXPECT_EQ(PlainNoteBytes("a\nb"), "a\r\nb\r\n");
    // An emoji has no GBK form: UTF-8 with a byte-order mark, nothing lost.
    EXPECT_EQ(PlainNoteBytes("好\xF0\x9F\x98\x80"), "\xEF\xBB\xBF好\xF0\x9F\x98\x80\r\n");
}

TEST(TextNote, FileNames) {
    struct Case {
        bool plain;
        const char* name;
        const char* file;
    } cases[] = {
        {true, "memo.txt", "memo.txt"}, {true, "memo", "memo.txt"},   {true, "", "Note.txt"},
        {true, "MEMO.TXT", "MEMO.TXT"}, {false, "memo", "memo.vnt"},  {false, "", "Note.vnt"},
        {false, "a.vnt", "a.vnt"},      {true, "../up", ".._up.txt"}, {true, "..", "Note.txt"},
        {true, "/etc/x", "_etc_x.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteFileName(c.plain, c.name), c.file) << c.name;
}

struct NoteFixture : ::testing::Test {
    testsupport::ScratchFolder scratch;
    platform::AppLocks locks;
    model::test::ViewRecorder views;
    model::TFileLists lists{locks.view, &views};
    test::TaskHostRecorder host;
    std::string notes = NotesFolder(scratch / "TmpFile/");
};

TEST_F(NoteFixture, SavedNoteIsInTheCurrentListInStateOne) {
    ASSERT_TRUE(SaveTextNote(lists, locks.worker, host, notes, false, "hi", "你好"));
    const std::string path = notes + "hi.vnt";
    EXPECT_EQ(ReadFile(path), VNoteBytes("你好"));
    ASSERT_EQ(lists.Count(model::ListKind::Current), 1u);
    model::TFileInfo entry;
    model::DecodeEntry(lists.Snapshot(model::ListKind::Current)[0], entry);
    EXPECT_EQ(entry.State, 1);
    EXPECT_EQ(entry.FilePath, path);
    EXPECT_EQ(views.Rows(model::ListKind::Current).size(), 1u);  // the view was rebuilt

    // The same name again never replaces an earlier note: each entry keeps
    // its own file.
    ASSERT_TRUE(SaveTextNote(lists, locks.worker, host, notes, true, "hi", "second"));
    ASSERT_TRUE(SaveTextNote(lists, locks.worker, host, notes, true, "hi", "third"));
    EXPECT_EQ(ReadFile(notes + "hi.txt"), "second\r\n");
    EXPECT_EQ(ReadFile(notes + "hi(1).txt"), "third\r\n");
    ASSERT_EQ(lists.Count(model::ListKind::Current), 3u);
    model::TFileInfo third;
    model::DecodeEntry(lists.Snapshot(model::ListKind::Current)[2], third);
    EXPECT_EQ(third.FilePath, notes + "hi(1).txt");
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(NoteFixture, UnwritableFolderGivesBothMessagesAndNoEntry) {
    // A read-only TmpFile; a file where the notes folder would be also stops
    // a process that may write anywhere (root).
    std::filesystem::create_directories(scratch / "TmpFile");
    testsupport::WriteFile(scratch / "TmpFile/Notes", "");
    std::filesystem::permissions(scratch / "TmpFile", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
    EXPECT_FALSE(SaveTextNote(lists, locks.worker, host, notes, true, "n", "text"));
    std::filesystem::permissions(scratch / "TmpFile", std::filesystem::perms::owner_all);
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"error file I/O Error.", "info 无法生成"}));
    EXPECT_EQ(lists.Count(model::ListKind::Current), 0u);
}

}  // namespace
}  // namespace tavrin::tasks
