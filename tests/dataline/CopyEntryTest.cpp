// The copy of one file onto a drive: byte for byte under its own name, an
// existing file only replaced when allowed, other things never replaced,
// and no half file under any name after a failure - on a real file system
// where the test can mount one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/dataline/CopyEntry.h"
#include "tests/support/MountedDrive.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::dataline {
namespace {

namespace fs = std::filesystem;
using testsupport::MountedDrive;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CopyEntryTest, FatNamesAreMappedAsAPhoneShowsThem) {
    struct Case {
        const char* name;
        const char* fat;
    };
    for (const Case& c : {Case{"ring.mp3", "ring.mp3"}, Case{"a:b?c*d.jar", "a_b_c_d.jar"},
                          Case{"\"q\"<x>|y\\z.txt", "_q__x__y_z.txt"}, Case{"tail. . ", "tail"},
                          Case{"...", "_"}, Case{"中文 铃声.mid", "中文 铃声.mid"}, Case{"tab\there", "tab_here"}}) {
        EXPECT_EQ(FatSafeName(c.name), c.fat) << c.name;
    }
    // Elsewhere the name stays as it is.
    testsupport::ScratchFolder folder;
    if (!OnFatFileSystem(folder.path())) {
        EXPECT_EQ(TargetName(folder.path(), "a:b?.jar"), "a:b?.jar");
    }
}

class CopyOnDrive : public ::testing::Test {
protected:
    testsupport::ScratchFolder source;
    std::atomic<bool> stop{false};
};

TEST_F(CopyOnDrive, CopiesByteForByteAndReplacesOnlyWhenAllowed) {
    MountedDrive drive;
    RecordProperty("drive", drive.Note());
    const std::string bytes = Pattern(3 * 1024 * 1024 + 17);  // not a whole block
    WriteFile(source / "game.jar", bytes);
    const std::string target = drive.root() + "/game.jar";
    std::vector<int> progress;
    ASSERT_EQ(CopyFileTo(source / "game.jar", target, false, [&](int p) { progress.push_back(p); }, stop),
              CopyError::None);
    EXPECT_EQ(ReadFile(target), bytes);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    WriteFile(source / "new.jar", "new");
    EXPECT_EQ(CopyFileTo(source / "new.jar", target, false, {}, stop), CopyError::TargetExists);
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(CopyFileTo(source / "new.jar", target, true, {}, stop), CopyError::None);
    EXPECT_EQ(ReadFile(target), "new");

    EXPECT_EQ(CopyFileTo(source / "missing.jar", drive.root() + "/x.jar", false, {}, stop),
              CopyError::SourceUnreadable);
    stop = true;
    EXPECT_EQ(CopyFileTo(source / "new.jar", drive.root() + "/stopped.jar", false, {}, stop), CopyError::Stopped);
    EXPECT_EQ(Names(drive.root()), (std::vector<std::string>{"game.jar"})) << drive.Note();
}

TEST_F(CopyOnDrive, NeverReplacesWhatIsNotARegularFile) {
    testsupport::ScratchFolder target;
    WriteFile(source / "a.jar", "bytes");
    ASSERT_EQ(::mkfifo((target / "fifo").c_str(), 0644), 0);
    fs::create_directory(target / "folder");
    fs::create_symlink(source / "a.jar", target / "link");
    for (const char* name : {"fifo", "folder", "link"}) {
        EXPECT_EQ(CopyFileTo(source / "a.jar", target / name, true, {}, stop), CopyError::TargetNotRegular) << name;
    }
    EXPECT_TRUE(fs::is_fifo(target / "fifo"));
    EXPECT_TRUE(fs::is_symlink(target / "link"));
    EXPECT_EQ(Names(target.path()), (std::vector<std::string>{"fifo", "folder", "link"}));
}

TEST_F(CopyOnDrive, AFullDriveFailsTheFileAndLeavesNothing) {
    MountedDrive drive(512);
    if (drive.kind() == MountedDrive::Kind::Folder) GTEST_SKIP() << drive.Note();
    WriteFile(source / "small.mid", Pattern(1000));
    WriteFile(source / "big.mp4", Pattern(1024 * 1024));
    ASSERT_EQ(CopyFileTo(source / "small.mid", drive.root() + "/small.mid", false, {}, stop), CopyError::None);
    int error = 0;
    EXPECT_EQ(CopyFileTo(source / "big.mp4", drive.root() + "/big.mp4", false, {}, stop, &error),
              CopyError::WriteFailed)
        << drive.Note();
    EXPECT_EQ(error, ENOSPC);
    // Replacing a file with one that does not fit keeps the old one whole.
    EXPECT_EQ(CopyFileTo(source / "big.mp4", drive.root() + "/small.mid", true, {}, stop), CopyError::WriteFailed);
    EXPECT_EQ(ReadFile(drive.root() + "/small.mid"), Pattern(1000));
    EXPECT_EQ(Names(drive.root()), (std::vector<std::string>{"small.mid"})) << drive.Note();
}

TEST_F(CopyOnDrive, IllegalNamesOnARealFatDrive) {
    MountedDrive drive;
    if (drive.kind() != MountedDrive::Kind::Vfat) GTEST_SKIP() << drive.Note();
    ASSERT_TRUE(OnFatFileSystem(drive.root()));
    WriteFile(source / "what?.jar", "q");
    const std::string name = TargetName(drive.root(), "what?.jar");
    EXPECT_EQ(name, "what_.jar");
    EXPECT_EQ(CopyFileTo(source / "what?.jar", drive.root() + "/" + name, false, {}, stop), CopyError::None);
    EXPECT_EQ(ReadFile(drive.root() + "/what_.jar"), "q");
    // Without the mapping the drive refuses the name and nothing stays.
    EXPECT_EQ(CopyFileTo(source / "what?.jar", drive.root() + "/what?.jar", false, {}, stop), CopyError::WriteFailed);
    EXPECT_EQ(Names(drive.root()), (std::vector<std::string>{"what_.jar"}));
}

}  // namespace
}  // namespace tavrin::dataline
