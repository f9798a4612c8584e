// Starting with the desktop session: the autostart entry.
#include "app/model/AutoStart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/ScratchFolder.h"

namespace tavrin::model {
namespace {

using testsupport::ReadFile;
using testsupport::ScratchFolder;

// The entry's Exec line is the given program path followed by --autostart. The rest is fixed text,
// compared byte for byte.
TEST(AutoStart, EntryStartsTheProgramItself) {
    EXPECT_EQ(AutoStartEntryText("/opt/tavrin/tavrin"),
              "[Desktop Entry]\nType=Application\nName=Tavrin手机平台\nExec=/opt/tavrin/tavrin --autostart\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

// A failed stat is reported with the path but does not stop the test; the caller then gets the
// zeroed struct.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(AutoStart, WritesOnlyWhenDifferentAndDeletesWhenOff) {
    ScratchFolder dir;
    // The folder path ends in a slash, and the entry's path is the folder plus the file name. None
    // of the folders exist yet.
    const std::string folder = dir / "config/autostart/";  // missing: created on demand
    const std::string entry = folder + "tavrin.desktop";

    SetAutoStart(true, folder, "/opt/tavrin/tavrin");
    ASSERT_EQ(ReadFile(entry), AutoStartEntryText("/opt/tavrin/tavrin"));
    struct stat first = StatOf(entry);

    // The same content again: the file is left alone (an atomic rewrite
    // would give it a new inode).
    SetAutoStart(true, folder, "/opt/tavrin/tavrin");
    // Same inode and same modification nanoseconds show that identical content was not written
    // again.
    struct stat same = StatOf(entry);
    EXPECT_EQ(same.st_ino, first.st_ino);
    EXPECT_EQ(same.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

    // A moved program gives different content, which is written as a new file: the inode changes.
    SetAutoStart(true, folder, "/srv/moved/tavrin");
    EXPECT_EQ(ReadFile(entry), AutoStartEntryText("/srv/moved/tavrin"));
    EXPECT_NE(StatOf(entry).st_ino, first.st_ino);

    SetAutoStart(false, folder, "/srv/moved/tavrin");
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Turning off removes the entry, and a second turn-off on the missing file must pass quietly.
    SetAutoStart(false, folder, "/srv/moved/tavrin");  // already off: nothing to do, no error
}

TEST(AutoStart, FailuresAreSilent) {
    ScratchFolder dir;
    testsupport::WriteFile(dir / "file", "x");
    // The folder cannot be created under a regular file, and the entry path cannot be replaced
    // while it is a non-empty directory. Neither call may throw, and the directory must survive.
    EXPECT_NO_THROW(SetAutoStart(true, dir / "file/autostart/", "/opt/tavrin/tavrin"));
    EXPECT_NO_THROW(SetAutoStart(false, dir / "file/autostart/", "/opt/tavrin/tavrin"));
    std::filesystem::create_directories(dir / "autostart/tavrin.desktop/inner");
    EXPECT_NO_THROW(SetAutoStart(true, dir / "autostart/", "/opt/tavrin/tavrin"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "autostart/tavrin.desktop/inner"));
}

}  // namespace
}  // namespace tavrin::model
