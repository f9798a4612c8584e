// The name and folder rules of download tasks: what a file is called and
// that it never lands outside its folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/tasks/DownloadNames.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::tasks {
namespace {

std::tm At(int h, int m, int s) {
    std::tm tm{};
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return tm;
}

TEST(DownloadNames, FileNameFromUrlIsTheLastSegment) {
    EXPECT_EQ(FileNameFromUrl("http://h/a/song.mp3?x=1"), "song.mp3?x=1");
    EXPECT_EQ(FileNameFromUrl("http://h/a/"), "");
    EXPECT_EQ(FileNameFromUrl("noslash"), "noslash");
}

TEST(DownloadNames, GivenNameIsUsedOnlyWithoutForbiddenCharacters) {
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        {"mine.jar", "mine.jar"},
        {"", "b.mp3"},
        {"c:x.mp3", "b.mp3"},        // ":" -> the address's name
        {"../evil.mp3", "b.mp3"},    // a separator -> the address's name
        {"/etc/passwd", "b.mp3"},
        {"a\\b.mp3", "b.mp3"},
        {"q?.mp3", "b.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(GivenOrUrlName(c.given, "http://h/d/b.mp3"), c.expected) << c.given;
}

TEST(DownloadNames, TaskFileNameRules) {
    const std::tm now = At(14, 5, 9);
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"song.mp3?x=1", "song.mp3"},        // cut after the known extension
        {"a.mp3?id=5", "a.mp3"},
        {"", "14-05-09"},                    // an address ending in "/"
        {"download", "download"},            // no "." and no known extension: as it is
        {"file.php", "file.php"},
        {"get.php?f=x.jar", "14-05-09.jar"},    // "?" left before the extension: the time name
        {"game.SISX", "game.SISX"},
        {"..", "14-05-09"},                  // never the parent folder
        {".", "14-05-09"},
        {" . . ", "14-05-09"},
        {"?.mp3", "14-05-09.mp3"},           // forbidden character: the time and the extension
        {"a\tb.mp3", "a_b.mp3"},             // a TAB would split the entry's line
        {"  padded.jar ", "padded.jar"},
    };
    for (const Case& c : cases) EXPECT_EQ(SettleTaskFileName(c.name, now), c.expected) << '"' << c.name << '"';
}

TEST(DownloadNames, LongNamesAreCutKeepingTheExtension) {
    const std::string name = std::string(300, 'a') + ".mp3";
    const std::string settled = SettleTaskFileName(name, At(1, 2, 3));
    EXPECT_LE(settled.size(), 200u);
    EXPECT_EQ(settled.substr(settled.size() - 4), ".mp3");
    // Chinese characters are never cut in half.
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "歌";
    const std::string cut = SettleTaskFileName(chinese + ".mp3", At(1, 2, 3));
    EXPECT_EQ((cut.size() - 4) % 3, 0u);
}

TEST(DownloadNames, NumberedAlternatives) {
    EXPECT_EQ(NumberedName("a.mp3", 1), "a(1).mp3");
    EXPECT_EQ(NumberedName("a.tar.gz", 2), "a.tar(2).gz");
    EXPECT_EQ(NumberedName("download", 3), "download(3)");
    EXPECT_EQ(NumberedName(".hidden", 1), ".hidden(1)");
}

TEST(DownloadNames, SizeTexts) {
    struct Case {
        long long length;
        const char* text;
    } cases[] = {
        {1234567, "1.2M"}, {1500, "1.5K"}, {2000, "2K"}, {999, "0.9K"}, {1000000, "1000K"}, {1000001, "1M"},
        {12, "0K"},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadSizeText(c.length), c.text) << c.length;
}

TEST(DownloadNames, FolderRules) {
    testsupport::ScratchFolder scratch;
    const std::string fallback = scratch / "downloads/";
    EXPECT_EQ(SettleFolder("", fallback), fallback);
    EXPECT_EQ(SettleFolder("relative/dir", fallback), fallback);
    EXPECT_EQ(SettleFolder(scratch / "new/deep", fallback), scratch / "new/deep/");
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "new/deep"));
    testsupport::WriteFile(scratch / "plain", "x");
    EXPECT_EQ(SettleFolder(scratch / "plain/below", fallback), fallback);  // cannot be created
    EXPECT_EQ(SettleFolder(scratch.path(), fallback), scratch.path());
}

}  // namespace
}  // namespace tavrin::tasks
