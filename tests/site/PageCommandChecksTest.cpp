// What of a page command the program may act on: a page in any browser can
// send one, so its addresses, title and paths are refused where they could
// reach outside what the command is for.
#include "site/PageCommandChecks.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tavrin::site {
namespace {

TEST(PageCommandChecks, AddressesKeepToTheirSchemes) {
    const struct {
        const char* address;
        bool download;
        bool page;
    } kCases[] = {
        {"http://127.0.0.1/a.mp3", true, true},
        {"HTTPS://127.0.0.1/a.mp3", true, true},
        {" http://127.0.0.1/a.mp3 ", true, true},
        {"ftp://127.0.0.1/a.mp3", true, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"/etc/passwd", false, false},
        {"../a.mp3", false, false},
        {"http://127.0.0.1/a\r\nHost: x", false, false},  // a control character would split a request line
        {"http://127.0.0.1/\x7F", false, false},
        {"", false, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IsDownloadAddress(c.address), c.download) << c.address;
        EXPECT_EQ(IsPageAddress(c.address), c.page) << c.address;
    }
}

TEST(PageCommandChecks, TitleIsOneLineOfValidText) {
    EXPECT_EQ(CleanTitle("铃声\r\n\tnew\x01line "), "铃声   new line");
    EXPECT_EQ(CleanTitle("a\xFF" "b"), "a\xEF\xBF\xBD" "b");  // a stray byte becomes U+FFFD
    EXPECT_EQ(CleanTitle("  "), "");
}

TEST(PageCommandChecks, LocalPathsNameFilesOnly) {
    testsupport::ScratchFolder scratch;
    const std::string dir = scratch.path();
    std::filesystem::create_directory(dir + "sub");
    { std::ofstream(dir + "song.mp3") << "x"; }
    ASSERT_EQ(::mkfifo((dir + "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir + "sub", dir + "link-to-folder");
    std::filesystem::create_symlink(dir + "song.mp3", dir + "link-to-file");

    using C = TLocalPathCheck;
    const struct {
        std::string path;
        TLocalPathCheck check;
    } kCases[] = {
        {dir + "song.mp3", C::Accepted},
        {dir + "link-to-file", C::Accepted},
        {dir + "missing.mp3", C::Accepted},  // not tested for existence: the list shows it missing
        {"", C::Empty},
        {dir + "a\nb.mp3", C::ControlCharacter},
        {"song.mp3", C::NotAbsolute},
        {"~/song.mp3", C::NotAbsolute},
        {"c:\\song.mp3", C::NotAbsolute},
        {dir + "sub", C::Folder},
        {dir + "sub/", C::Folder},
        {dir + "link-to-folder", C::Folder},
        {dir + "pipe", C::NotRegularFile},
        {"/dev/zero", C::NotRegularFile},
    };
    for (const auto& c : kCases) EXPECT_EQ(CheckLocalFilePath(c.path), c.check) << c.path;
}

TEST(PageCommandChecks, CommandIsCutToWhatMayBeActedOn) {
    testsupport::ScratchFolder scratch;
    const std::string dir = scratch.path();
    { std::ofstream(dir + "a.jar") << "x"; }

    EXPECT_EQ(ActionablePageCommand(TDownloadCommand{"file:///etc/passwd", "javascript:x", "a\r\nb", "file:///x.png"}),
              TPageCommand(TDownloadCommand{"", "", "a  b", ""}));
    EXPECT_EQ(ActionablePageCommand(TDownloadCommand{"ftp://127.0.0.1/a.mp3", "http://127.0.0.1/i", "t",
                                                     "https://127.0.0.1/c.png"}),
              TPageCommand(TDownloadCommand{"ftp://127.0.0.1/a.mp3", "http://127.0.0.1/i", "t", "https://127.0.0.1/c.png"}));
    EXPECT_EQ(ActionablePageCommand(TLocalFilesCommand{{dir + "a.jar", "", "/dev/zero", dir, "rel.mp3"}}),
              TPageCommand(TLocalFilesCommand{{dir + "a.jar"}}));
    EXPECT_EQ(ActionablePageCommand(TInfoCommand{"file:///etc/passwd"}), TPageCommand{});
    EXPECT_EQ(ActionablePageCommand(TInfoCommand{"http://127.0.0.1/d.html"}),
              TPageCommand(TInfoCommand{"http://127.0.0.1/d.html"}));
    EXPECT_EQ(ActionablePageCommand(TTextNoteCommand{"any\r\ntext"}), TPageCommand(TTextNoteCommand{"any\r\ntext"}));
    EXPECT_EQ(ActionablePageCommand(TPageCommand{}), TPageCommand{});
}

}  // namespace
}  // namespace tavrin::site
