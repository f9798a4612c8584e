/*
 * Tests the path helpers. The cases cover the rule that picks the program's data folder, the user
 * config and data folders taken from XDG variables and then HOME, the executable's own folder,
 * creating folders and checking for files and folders, and splitting a path into its name and
 * folder. EnvGuard sets a variable only for its scope, and file cases run inside a ScratchFolder.
 */
#include "platform/Paths.h"

#include "tests/support/EnvGuard.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace tavrin::platform {
namespace {

using testsupport::EnvGuard;
using testsupport::ScratchFolder;

TEST(Paths, ProgramFolderRule) {
    ScratchFolder exe;
    // The same folder without its trailing slash. The case below shows that the answer still ends
    // in a slash.
    const std::string exeNoSlash = exe.path().substr(0, exe.path().size() - 1);
    struct Case {
        const char* home;
        std::string exeFolder;
        std::string expected;
    };
    // Precedence shown by the cases: a non-empty home override wins, with a slash added; otherwise
    // an existing executable folder is used unless it is a system bin folder; otherwise the
    // fallback argument plus tavrin/.
    const Case cases[] = {
        {"/opt/tavrin-data", exe.path(), "/opt/tavrin-data/"},     // override wins
        {"/opt/tavrin-data/", exe.path(), "/opt/tavrin-data/"},
        {"", exe.path(), exe.path()},                              // empty override is no override
        {nullptr, exeNoSlash, exe.path()},                          // writable executable folder
        {nullptr, "/nonexistent-tavrin-folder/", "/home/u/.local/share/tavrin/"},
        // Installed: never beside the program, even for root, who may write there.
        {nullptr, "/usr/bin/", "/home/u/.local/share/tavrin/"},
        {nullptr, "/usr/local/bin", "/home/u/.local/share/tavrin/"},
        {nullptr, "/bin/", "/home/u/.local/share/tavrin/"},
        {"/srv/t", "/usr/bin/", "/srv/t/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveProgramFolder(c.home, c.exeFolder, "/home/u/.local/share/"), c.expected)
            << (c.home ? c.home : "(unset)") << " " << c.exeFolder;
    }
}

TEST(Paths, UserFoldersFollowXdgThenHome) {
    EnvGuard home("HOME", "/home/someone");
    {
        EnvGuard config("XDG_CONFIG_HOME", "/cfg");
        EnvGuard data("XDG_DATA_HOME", "/data/");
        EXPECT_EQ(UserConfigFolder(), "/cfg/");
        EXPECT_EQ(UserDataFolder(), "/data/");
    }
    {
        // A relative XDG value is ignored and an unset one falls back, both to folders under HOME.
        EnvGuard config("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
        EnvGuard data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(UserConfigFolder(), "/home/someone/.config/");
        EXPECT_EQ(UserDataFolder(), "/home/someone/.local/share/");
    }
    EnvGuard tmp("TMPDIR", "/var/tmp");
    // The value is returned with a trailing slash added.
    EXPECT_EQ(TempFolder(), "/var/tmp/");
}

TEST(Paths, ExecutableFolderHoldsTheProgram) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // platform_tests is the test binary's own name, so this holds only when run from that
    // executable.
    EXPECT_TRUE(FileExists(folder + "platform_tests"));
}

TEST(Paths, FoldersAndFiles) {
    ScratchFolder dir;
    // Three missing levels and a doubled slash. CreateFolder makes one level only and fails here,
    // while ForceFolders makes every level and also succeeds when all already exist.
    const std::string deep = dir / "a/b//c/";
    EXPECT_FALSE(CreateFolder(deep));  // one level only
    EXPECT_TRUE(ForceFolders(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceFolders(deep));   // existing is fine
    EXPECT_TRUE(CreateFolder(dir / "a"));

    std::ofstream(dir / "file") << "x";
    EXPECT_TRUE(FileExists(dir / "file"));
    EXPECT_FALSE(DirectoryExists(dir / "file"));
    EXPECT_FALSE(FileExists(dir / "a"));
    // A regular file blocks both creating a folder with its name and forcing folders beneath it.
    // An empty path is not a file.
    EXPECT_FALSE(CreateFolder(dir / "file"));
    EXPECT_FALSE(ForceFolders(dir / "file/sub"));
    EXPECT_FALSE(FileExists(""));
}

TEST(Paths, SplitNames) {
    struct Case {
        std::string path, name, folder;
    };
    // Both '/' and '\\' act as separators, and the last one splits the path. The folder keeps that
    // separator, and a path with none has an empty folder.
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "/a/b/"},
        {"c.txt", "c.txt", ""},
        {"/a/b/", "", "/a/b/"},
        {"C:\\Phone\\Pic.jpg", "Pic.jpg", "C:\\Phone\\"},
        {"/x/y\\z.jpg", "z.jpg", "/x/y\\"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    }
}

}  // namespace
}  // namespace tavrin::platform
