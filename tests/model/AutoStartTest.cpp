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

TEST(AutoStart, ExecPathIsOneQuotedArgument) {
    struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/opt/tavrin/veskstart", R"("/opt/tavrin/veskstart")"},
        {"/home/u/my apps/veskstart", R"("/home/u/my apps/veskstart")"},
        {R"(/x/a"b/veskstart)", R"("/x/a\\"b/veskstart")"},
        {"/x/$HOME/`id`/veskstart", R"("/x/\\$HOME/\\`id\\`/veskstart")"},
        {R"(/x/back\slash/veskstart)", R"("/x/back\\\\slash/veskstart")"},
        {"/x/100%/%f/veskstart", R"("/x/100%%/%%f/veskstart")"},
        {"/x/line\nbreak/veskstart", R"("/x/line\nbreak/veskstart")"},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.program), c.exec) << c.program;
    EXPECT_EQ(AutoStartEntryText("/opt/tavrin"),
              "[Desktop Entry]\nType=Application\nName=Tavrin手机平台\nExec=\"/opt/tavrin/veskstart\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(AutoStart, WritesOnlyWhenDifferentAndDeletesWhenOff) {
    ScratchFolder dir;
    const std::string folder = dir / "config/autostart/";  // missing: created on demand
    const std::string entry = folder + "tavrin.desktop";

    SetAutoStart(true, folder, "/opt/tavrin/");
    ASSERT_EQ(ReadFile(entry), AutoStartEntryText("/opt/tavrin/"));
    struct stat first = StatOf(entry);

    // The same content again: the file is left alone (an atomic rewrite
    // would give it a new inode).
    SetAutoStart(true, folder, "/opt/tavrin/");
    struct stat same = StatOf(entry);
    EXPECT_EQ(same.st_ino, first.st_ino);
    EXPECT_EQ(same.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

    SetAutoStart(true, folder, "/srv/moved/");
    EXPECT_EQ(ReadFile(entry), AutoStartEntryText("/srv/moved/"));
    EXPECT_NE(StatOf(entry).st_ino, first.st_ino);

    SetAutoStart(false, folder, "/srv/moved/");
    EXPECT_FALSE(std::filesystem::exists(entry));
    SetAutoStart(false, folder, "/srv/moved/");  // already off: nothing to do, no error
}

TEST(AutoStart, FailuresAreSilent) {
    ScratchFolder dir;
    testsupport::WriteFile(dir / "file", "x");
    EXPECT_NO_THROW(SetAutoStart(true, dir / "file/autostart/", "/opt/tavrin/"));
    EXPECT_NO_THROW(SetAutoStart(false, dir / "file/autostart/", "/opt/tavrin/"));
    std::filesystem::create_directories(dir / "autostart/tavrin.desktop/inner");
    EXPECT_NO_THROW(SetAutoStart(true, dir / "autostart/", "/opt/tavrin/"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "autostart/tavrin.desktop/inner"));
}

}  // namespace
}  // namespace tavrin::model
