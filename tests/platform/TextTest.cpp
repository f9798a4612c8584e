#include "platform/Text.h"

#include "platform/SystemError.h"
#include "tests/support/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::ScratchFolder;

std::string ReadAll(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
    return bytes;
}

void WriteRaw(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- conversion ------------------------------------------------------------

struct GbkCase {
    std::string utf8;
    std::string gbk;
};

TEST(GbkConversion, KnownTextsConvertBothWays) {
    const GbkCase cases[] = {
        {"待发送", "\xb4\xfd\xb7\xa2\xcb\xcd"},
        {"已发送", "\xd2\xd1\xb7\xa2\xcb\xcd"},
        {"回收站", "\xbb\xd8\xca\xd5\xd5\xbe"},
        {"中文", "\xd6\xd0\xce\xc4"},
        {"A中b文\tc", "A\xd6\xd0" "b\xce\xc4\tc"},
        {"€5", "\x80" "5"},  // Windows code page 936 has the euro at 0x80
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
    }
}

TEST(GbkConversion, InvalidGbkBytesAreKeptAndRoundTrip) {
    const GbkCase cases[] = {
        {"\xff", "\xff"},                                   // never valid
        {"abc\x81", "abc\x81"},                             // lead byte cut off at the end
        {"\x81" "0x", "\x81\x30x"},                         // lead byte with a bad trail byte
        {"\xaa\xa1" "z", "\xaa\xa1z"},                      // user-defined pair, kept as a pair
        {"中\xff文", "\xd6\xd0\xff\xce\xc4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(Utf8ToGbk(GbkToUtf8(c.gbk)), c.gbk);
    }
}

// Every one- and two-byte input, and random longer ones, survive
// GBK -> UTF-8 -> GBK unchanged: a damaged file loses nothing.
TEST(GbkConversion, AnyBytesRoundTripExactly) {
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            std::string in(1, static_cast<char>(a));
            if (b >= 0) in += static_cast<char>(b);
            ASSERT_EQ(Utf8ToGbk(GbkToUtf8(in)), in) << a << " " << b;
        }
    }
    // Runs of bad pairs are the hard part: the trail byte of one and the
    // lead byte of the next can look like a UTF-8 character together.
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8("\xfe\xc3\xaa\xa1")), "\xfe\xc3\xaa\xa1");
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        std::string in(rng() % 24, '\0');
        for (char& c : in) c = static_cast<char>(rng() % 4 == 0 ? rng() & 0x7F : 0x80 | (rng() & 0x7F));
        ASSERT_EQ(Utf8ToGbk(GbkToUtf8(in)), in);
    }
}

TEST(GbkConversion, CharactersGbkCannotHoldBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
    EXPECT_EQ(Utf8ToGbk("한中"), "?\xd6\xd0");
}

TEST(Utf8, Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII text", true},
        {"中文 and 😀", true},
        {"\xc0\x80", false},                      // overlong NUL
        {"\xe0\x80\xaf", false},                  // overlong
        {"\xed\xa0\x80", false},                  // surrogate
        {"\xf4\x90\x80\x80", false},              // above U+10FFFF
        {"\xe4\xb8", false},                      // cut off
        {"0123456789abc\x80xyz", false},          // stray byte behind a long ASCII run
        {"0123456789abcdef\xe4\xb8\xad", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(ToValidUtf8("a\xff中\xe4\xb8"), "a\xEF\xBF\xBD中\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DecodeFileText, EachLineIsUtf8OrGbk) {
    EXPECT_EQ(DecodeFileText("\xEF\xBB\xBF中文"), "中文");
    EXPECT_EQ(DecodeFileText("中文"), "中文");
    EXPECT_EQ(DecodeFileText("\xd6\xd0\xce\xc4\r\n"), "中文\r\n");
    // A GBK line does not drag the UTF-8 lines around it into GBK.
    EXPECT_EQ(DecodeFileText("正常\r\n\xd6\xd0\n图片\r"), "正常\r\n中\n图片\r");
    // Within one line, one GBK character makes the line GBK, even where its
    // other bytes would pass for UTF-8.
    const std::string mixed = "\xd6\xd0 \xe4\xb8\xad";
    EXPECT_EQ(DecodeFileText(mixed), GbkToUtf8(mixed));
    EXPECT_EQ(DecodeTextLines("\xEF\xBB\xBF正常\r\n\xd6\xd0\r\n"), (std::vector<std::string>{"正常", "中"}));
}

TEST(EncodeLine, GivesBackTheBytesADamagedGbkLineCameFrom) {
    const std::string cases[] = {
        "\xbb\xd8\xca\xd5\xd5\xbe\xff",  // 回收站 and a byte GBK lacks
        "\xd6\xd0\xce",                  // a lead byte cut off at the end
        "\xfe\xc3\xaa\xa1",              // raw runs that look like UTF-8 once decoded
        "a\x80\xff\x81",
    };
    for (const std::string& bytes : cases) {
        const std::string text = DecodeLine(bytes);
        EXPECT_EQ(EncodeLine(text), bytes);
        EXPECT_EQ(DecodeLine(EncodeLine(text)), text);
    }
    EXPECT_EQ(EncodeLine("正常"), "正常");
    // Text no GBK line could have given (a character GBK lacks beside a
    // stray byte) keeps its characters; the stray byte is escaped.
    EXPECT_EQ(EncodeLine("😀\xff"), "😀\xED\xB3\xBF");
    EXPECT_EQ(DecodeLine("😀\xED\xB3\xBF"), "😀\xff");
}

// A file path is bytes in any encoding; its line must come back from the
// file exactly. Each case: the line in memory and its bytes in the file.
TEST(EncodeLine, AnyBytesComeBackExactly) {
    struct Case {
        const char* name;
        std::string text;
        std::string file;
    };
    const Case cases[] = {
        {"GBK name", "/dl/\xC3\xD4\xB9\xAC.jar", "/dl/\xED\xB3\x83\xD4\xB9\xED\xB2\xAC.jar"},
        {"GBK name beside UTF-8", "游戏\t\xD3\xCE\xCF\xB7.jar", "游戏\t\xED\xB3\x93\xED\xB3\x8E\xCF\xB7.jar"},
        {"Latin-1 that GBK keeps raw", "caf\xE9.mp3", "caf\xE9.mp3"},
        {"Latin-1 that GBK would decode", "Pi\xF1" "a.mp3", "Pi\xED\xB3\xB1" "a.mp3"},
        {"cut-off UTF-8", "a\xE4\xB8", "a\xED\xB3\xA4\xED\xB2\xB8"},
        {"raw bytes of an escape", "\xED\xB2\x80", "\xED\xB3\xAD\xED\xB2\xB2\xED\xB2\x80"},
        {"a damaged GBK line", "回收站\xff", "\xbb\xd8\xca\xd5\xd5\xbe\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeLine(c.text), c.file);
        EXPECT_EQ(DecodeLine(c.file), c.text);
    }
    // Any bytes at all, UTF-8, GBK and escape look-alikes mixed.
    const std::string pieces[] = {"a", "/", "中", "😀", "\xC3", "\xD4\xB9", "\xAC", "\xE9", "\xFF", "\x80",
                                  "\xED", "\xB2", "\xB3", "\xED\xB2\x80", "\xE4\xB8", "\xD6\xD0"};
    std::mt19937 rng(29);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = static_cast<int>(rng() % 8); n > 0; --n) text += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(DecodeLine(EncodeLine(text)), text) << i;
    }
}

// Lines of files written before escapes existed read as they always did.
TEST(DecodeLine, OldLinesReadAsBefore) {
    const GbkCase cases[] = {
        {"铃声", "\xc1\xe5\xc9\xf9"},                 // GBK
        {"正常", "正常"},                                 // UTF-8
        {GbkToUtf8("a\xED\xA0\x80"), "a\xED\xA0\x80"},      // a surrogate that is no escape
        {GbkToUtf8("\xED\xB2\xD6\xD0"), "\xED\xB2\xD6\xD0"},  // escape lead bytes in GBK text
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeLine(c.gbk), c.utf8) << c.utf8;
}

// ---- lines -----------------------------------------------------------------

TEST(SplitLines, LineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\r\rb", {"a", "", "b"}},
        {"\r\r\r", {"", "", ""}},
        {"\n\n", {"", ""}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\rb\r", {"a", "", "b"}},
        {std::string("x\0y\r\n\0", 6), {std::string("x\0y", 3), std::string(1, '\0')}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(SplitLines, VeryLongLine) {
    const std::string big(1 << 20, 'x');
    const auto lines = SplitLines(big + "\r\n" + big + "\r" + "tail");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], big);
    EXPECT_EQ(lines[1], big);
    EXPECT_EQ(lines[2], "tail");
}

TEST(TextLines, WriteThenReadGivesTheSameLines) {
    ScratchFolder dir;
    const std::string path = dir / "Current.btd";
    const std::vector<std::string> lines = {"0\t待发送\tx.jpg", "", std::string("nul\0inside", 10), "last"};
    WriteTextLines(path, lines);
    EXPECT_EQ(ReadAll(path), "0\t待发送\tx.jpg\r\n\r\n" + std::string("nul\0inside", 10) + "\r\nlast\r\n");
    std::vector<std::string> back;
    ASSERT_TRUE(ReadTextLines(path, back));
    EXPECT_EQ(back, lines);

    WriteTextLines(path, {});
    ASSERT_TRUE(ReadTextLines(path, back));
    EXPECT_THAT(back, IsEmpty());
}

// Files are read in blocks: lines and CRLF pairs that straddle a block
// boundary, a line longer than a block and a byte-order mark must come out
// as SplitLines gives them for the whole text.
TEST(TextLines, LargeFilesSplitLikeTheWholeText) {
    ScratchFolder dir;
    const size_t block = 1 << 20;
    std::mt19937 rng(42);
    auto randomText = [&](size_t size) {
        std::string text;
        const char* ends[] = {"\n", "\r", "\r\n"};
        while (text.size() < size) {
            text += std::string(rng() % 300, static_cast<char>('a' + rng() % 26));
            if (rng() % 7 == 0) text += "中文";
            text += ends[rng() % 3];
        }
        return text;
    };
    std::vector<std::string> texts;
    for (const char* bom : {"", "\xEF\xBB\xBF"}) {
        for (size_t at : {block - 1, block, block + 1}) {
            std::string t = std::string(bom) + std::string(at - 1 - std::strlen(bom), 'x') + "\r\n" + "next\r\n";
            texts.push_back(t);
        }
        texts.push_back(std::string(bom) + std::string(3 * block + 5, 'L') + "\r\nshort");
        texts.push_back(std::string(bom) + randomText(3 * block));
    }
    texts.push_back("\xEF\xBB");  // a cut-off mark is just text (not UTF-8, so GBK)
    for (const auto& text : texts) {
        const std::string path = dir / "big.btd";
        WriteRaw(path, text);
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadTextLines(path, lines));
        ASSERT_EQ(lines, SplitLines(DecodeFileText(text))) << text.size();
    }
}

TEST(TextLines, ReadsGbkFileFromWindows) {
    ScratchFolder dir;
    const std::string path = dir / "History.btd";
    WriteRaw(path, "\xd2\xd1\xb7\xa2\xcb\xcd\r\n\xbb\xd8\xca\xd5\xd5\xbe\r\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextLines(path, lines));
    EXPECT_THAT(lines, ElementsAre("已发送", "回收站"));
}

// A damaged GBK file: its Chinese is decoded, its bad byte kept. Writing it
// back gives the damaged line as it was read (so nothing of it is lost) and
// the good one as UTF-8; both read back as before.
TEST(TextLines, DamagedGbkFileSurvivesWriteAndReread) {
    ScratchFolder dir;
    const std::string path = dir / "Huishou.btd";
    WriteRaw(path, "\xbb\xd8\xca\xd5\xd5\xbe\xff\r\n\xd6\xd0\xce\xc4\r\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextLines(path, lines));
    EXPECT_THAT(lines, ElementsAre("回收站\xff", "中文"));

    WriteTextLines(path, lines);
    EXPECT_EQ(ReadAll(path), "\xbb\xd8\xca\xd5\xd5\xbe\xff\r\n中文\r\n");
    ASSERT_TRUE(ReadTextLines(path, lines));
    EXPECT_THAT(lines, ElementsAre("回收站\xff", "中文"));
}

TEST(TextLines, UnreadablePathsReportFalse) {
    ScratchFolder dir;
    std::vector<std::string> lines{"stale"};
    EXPECT_FALSE(ReadTextLines(dir / "missing.btd", lines));
    EXPECT_THAT(lines, IsEmpty());
    std::string bytes;
    EXPECT_FALSE(ReadFileBytes(dir.path(), bytes));
}

// ---- atomic replace ----------------------------------------------------------

TEST(WriteFileAtomic, ReplacesContentAndKeepsMode) {
    ScratchFolder dir;
    const std::string path = dir / "Config.ini";
    WriteFileAtomic(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    WriteFileAtomic(path, "new content");
    EXPECT_EQ(ReadAll(path), "new content");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(dir.Entries(), ElementsAre("Config.ini"));
}

// What the program writes is for its user alone: new files get 0600, a
// replaced file keeps a stricter mode and loses what 0600 does not allow.
TEST(WriteFileAtomic, OnlyTheOwnerMayReadTheFile) {
    struct Case {
        const char* name;
        int before;  // -1: no file yet
        mode_t after;
    };
    const Case cases[] = {
        {"new file", -1, 0600},          {"was 0644", 0644, 0600}, {"was 0666", 0666, 0600},
        {"was 0640", 0640, 0600},        {"was 0400", 0400, 0400}, {"was 0600", 0600, 0600},
        {"was 0755", 0755, 0600},
    };
    const mode_t savedUmask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string path = dir / "Current.btd";
        if (c.before >= 0) {
            WriteRaw(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
        }
        WriteFileAtomic(path, "0\t1\tftp://user:secret@host/f.jar");
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(ReadAll(path), "0\t1\tftp://user:secret@host/f.jar");
    }
    ::umask(savedUmask);
}

TEST(WriteFileAtomic, LinkStaysALink) {
    ScratchFolder dir;
    WriteFileAtomic(dir / "real.ini", "old");
    ASSERT_EQ(::symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
    WriteFileAtomic(dir / "link.ini", "new");
    struct stat st{};
    ASSERT_EQ(::lstat((dir / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(dir / "real.ini"), "new");
}

TEST(WriteFileAtomic, MissingFolderThrowsAndCreatesNothing) {
    ScratchFolder dir;
    try {
        WriteFileAtomic(dir / "nope/Config.ini", "x");
        FAIL() << "no error";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
    }
    EXPECT_THAT(dir.Entries(), IsEmpty());
}

// The rename fails after the temporary file was written: it must not stay.
TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
    ScratchFolder dir;
    ASSERT_EQ(::mkdir((dir / "target").c_str(), 0755), 0);
    WriteFileAtomic(dir / "target/inner", "keeps the folder non-empty");
    EXPECT_THROW(WriteFileAtomic(dir / "target", "x"), SystemError);
    EXPECT_THAT(dir.Entries(), ElementsAre("target"));
    EXPECT_EQ(ReadAll(dir / "target/inner"), "keeps the folder non-empty");
}

// A write that stops half-way (as on a full disk) leaves the old file whole.
TEST(WriteFileAtomic, FailedWriteKeepsOldFile) {
    ScratchFolder dir;
    const std::string path = dir / "History.btd";
    const std::string old(3000, 'o');
    WriteFileAtomic(path, old);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    int code = 0;
    try {
        WriteFileAtomic(path, std::string(10000, 'n'));
    } catch (const SystemError& e) {
        threw = true;
        code = e.Code();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_TRUE(threw);
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_THAT(dir.Entries(), ElementsAre("History.btd"));
}

TEST(CaseFolding, OnlyLatinLettersFold) {
    EXPECT_EQ(AsciiLower("ABC中文xYz"), "abc中文xyz");
    EXPECT_TRUE(EqualsNoCase("Bluetooth", "BLUETOOTH"));
    EXPECT_TRUE(EqualsNoCase("中文A", "中文a"));
    EXPECT_FALSE(EqualsNoCase("\xc3\x89", "\xc3\xa9"));  // É and é: not ASCII
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
}

TEST(Text, TrimTakesTheGivenCharactersOrControlsFromBothEnds) {
    const struct {
        std::string_view text, chars, trimmed;
    } kCases[] = {
        {" \t a b \r\n", " \t\r\n", "a b"},
        {"\t a \t", " ", "\t a \t"},
        {"   ", " ", ""},
        {"", " ", ""},
        {"x", " ", "x"},
    };
    for (const auto& c : kCases) EXPECT_EQ(Trim(c.text, c.chars), c.trimmed) << c.text;
    EXPECT_EQ(Trim(" \r\nhttp://a/ \n"), "http://a/");
    EXPECT_EQ(TrimControl(std::string_view("\x01\x1f http://a/\x7f \x00", 15)), "http://a/\x7f");
    EXPECT_EQ(TrimControl("\x05\x06"), "");
}

}  // namespace
}  // namespace tavrin::platform
