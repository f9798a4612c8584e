// The data folders below the program folder.
#include "app/model/ProgramLayout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ScratchFolder.h"

namespace tavrin::model {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchFolder;

TEST(ProgramLayout, EmptyProgramFolderGetsTheFiveFolders) {
    ScratchFolder dir;
    const TProgramLayout layout = MakeProgramLayout(dir.path());
    ASSERT_TRUE(CreateDataFolders(layout));
    for (const char* name : {"Ads", "downloads", "TmpFile", "ParaFile", "gameIcons"}) {
        EXPECT_TRUE(fs::is_directory(dir / name)) << name;
    }
    EXPECT_EQ(layout.ConfigIni(), dir.path() + "ParaFile/Config.ini");
}

TEST(ProgramLayout, ExistingFoldersKeepTheirContentAndAMissingSlashIsAdded) {
    ScratchFolder dir;
    fs::create_directory(dir / "ParaFile");
    testsupport::WriteFile(dir / "ParaFile/Current.btd", "line\r\n");
    std::string withoutSlash = dir.path();
    withoutSlash.pop_back();
    const TProgramLayout layout = MakeProgramLayout(withoutSlash);
    EXPECT_EQ(layout.programFolder, dir.path());
    EXPECT_TRUE(CreateDataFolders(layout));
    EXPECT_EQ(testsupport::ReadFile(dir / "ParaFile/Current.btd"), "line\r\n");
}

TEST(ProgramLayout, AFolderThatCannotBeMadeDoesNotStopTheOthers) {
    ScratchFolder dir;
    testsupport::WriteFile(dir / "TmpFile", "a file where the folder belongs");
    EXPECT_FALSE(CreateDataFolders(MakeProgramLayout(dir.path())));
    EXPECT_TRUE(fs::is_regular_file(dir / "TmpFile"));
    EXPECT_TRUE(fs::is_directory(dir / "ParaFile"));
    EXPECT_TRUE(fs::is_directory(dir / "gameIcons"));

    // One level only: a missing program folder is not created here.
    EXPECT_FALSE(CreateDataFolders(MakeProgramLayout(dir / "missing/deeper/")));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ProgramLayout, DesktopFolder) {
    EXPECT_EQ(DesktopFolder("/data/Schreibtisch", "/home/u/"), "/data/Schreibtisch/");
    EXPECT_EQ(DesktopFolder(nullptr, "/home/u"), "/home/u/Desktop/");
    EXPECT_EQ(DesktopFolder("", "/home/u/"), "/home/u/Desktop/");
    EXPECT_EQ(DesktopFolder("relative", "/home/u/"), "/home/u/Desktop/");
}

}  // namespace
}  // namespace tavrin::model
