// File entries: the line encoding, decoding rules, size and time texts, the
// two line makers and the state labels.
#include "app/model/FileInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>

#include "platform/UniqueFd.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::model {
namespace {

using testsupport::ScratchFolder;

// Every field gets a distinct value that is not its default, so a swapped field order or a dropped
// field shows up in the comparisons.
TFileInfo SampleEntry() {
    TFileInfo e;
    e.Reserved = 0;
    e.State = 1;
    e.Title = "铃声 Ring";
    e.FileName = "ring.mp3";
    e.FilePath = "/home/u/downloads/ring.mp3";
    e.DownUrl = "http://127.0.0.1/down/ring.mp3";
    e.InfoUrl = "http://127.0.0.1/info/1";
    e.SizeText = "1.05M";
    e.CreateTime = "2024-03-05 07:08:09";
    e.Marked = true;
    e.IconPath = "/opt/t/gameIcons/ring.png";
    e.Spare1 = "s1";
    e.Spare2 = "s2";
    e.Spare3 = "s3";
    e.ProgressText = "42%";
    return e;
}

// "YYYY-MM-DD HH:MM:SS": digits everywhere but the separators.
bool LooksLikeTimeText(const std::string& t) {
    // 'd' marks a place that must be a digit; every other character must match exactly.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (t.size() != shape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i]) return false;
    return true;
}

// Fifteen fields make fourteen TABs, and the count is the same when the last field is empty.
int Tabs(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\t')); }

TEST(EntryLine, EncodesFifteenFieldsInOrder) {
    TFileInfo e = SampleEntry();
    // Marked true is written as -1, and ProgressText is the fifteenth field, after the last TAB.
    EXPECT_EQ(EncodeEntry(e),
              "0\t1\t铃声 Ring\tring.mp3\t/home/u/downloads/ring.mp3\thttp://127.0.0.1/down/ring.mp3\t"
              "http://127.0.0.1/info/1\t1.05M\t2024-03-05 07:08:09\t-1\t/opt/t/gameIcons/ring.png\t"
              "s1\ts2\ts3\t42%");
    e.Marked = false;
    e.ProgressText.clear();
    std::string line = EncodeEntry(e);
    EXPECT_EQ(Tabs(line), 14);
    EXPECT_NE(line.find("\t0\t/opt/t/"), std::string::npos) << "Marked false is written 0";
    EXPECT_EQ(line.back(), '\t') << "an empty ProgressText leaves the 14th TAB last";
}

// DecodeEntry never reads the field after the fourteenth TAB, so a round trip gives back
// everything but ProgressText.
TEST(EntryLine, RoundTripKeepsFourteenFieldsAndDropsProgress) {
    TFileInfo original = SampleEntry();
    TFileInfo decoded;
    DecodeEntry(EncodeEntry(original), decoded);
    TFileInfo expected = original;
    expected.ProgressText.clear();
    EXPECT_EQ(decoded, expected);
}

TEST(EntryLine, TabCrLfInsideTextCannotBreakTheLine) {
    TFileInfo e = SampleEntry();
    e.Title = "a\tb\rc\nd";
    e.ProgressText = "x\ny";
    std::string line = EncodeEntry(e);
    EXPECT_EQ(Tabs(line), 14);
    // TAB, CR and LF inside any field are each written as a space, so the field count and the
    // single line survive.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    TFileInfo back;
    DecodeEntry(line, back);
    EXPECT_EQ(back.Title, "a b c d");
    EXPECT_EQ(back.FileName, e.FileName);
}

TEST(EntryLine, DecodeOnlyStoresFieldsThatATabEnds) {
    TFileInfo target = SampleEntry();  // ProgressText "42%", Title "铃声 Ring"
    // Only Reserved and State have a closing TAB here. The unterminated title is ignored, not
    // taken as a partial field.
    DecodeEntry("0\t2\tnew title", target);
    EXPECT_EQ(target.State, 2);
    EXPECT_EQ(target.Title, "铃声 Ring") << "unterminated field keeps the target's value";

    target = SampleEntry();
    // Fields past the fourteenth TAB are never read. A Marked of "0" decodes as false.
    DecodeEntry("0\t3\tT\tF\tP\tD\tI\tS\tC\t0\tIc\tA\tB\tZ\tPROGRESS\tmore\tfields", target);
    EXPECT_EQ(target.Spare3, "Z");
    EXPECT_FALSE(target.Marked);
    EXPECT_EQ(target.ProgressText, "42%") << "text after the 14th TAB is never read";

    target = SampleEntry();
    TFileInfo before = target;
    // An empty line or one without TABs leaves every field of the target as it was.
    DecodeEntry("", target);
    DecodeEntry("no tabs at all", target);
    EXPECT_EQ(target, before);
}

TEST(EntryLine, BadNumberThrowsAfterFillingEarlierFields) {
    TFileInfo e = SampleEntry();
    e.Reserved = 9;
    // Fields are stored left to right, and the first bad number throws EDecodeError. Reserved is
    // already 0, while State and everything after it keep the target's values.
    EXPECT_THROW(DecodeEntry("0\tbad\tT\t", e), EDecodeError);
    EXPECT_EQ(e.Reserved, 0) << "Reserved was stored before State failed";
    EXPECT_EQ(e.State, 1);
    EXPECT_EQ(e.Title, "铃声 Ring");

    e = SampleEntry();
    // The same holds for Marked: "maybe" throws after CreateTime was stored, and IconPath behind
    // it stays untouched.
    EXPECT_THROW(DecodeEntry("0\t4\tT\tF\tP\tD\tI\tS\tC\tmaybe\tIc\t", e), EDecodeError);
    EXPECT_EQ(e.State, 4);
    EXPECT_EQ(e.CreateTime, "C");
    EXPECT_EQ(e.IconPath, "/opt/t/gameIcons/ring.png") << "fields after the bad one stay";
}

// A number field takes an optional sign and decimal digits, leading zeros included, within the
// 32-bit int range. Spaces, hex, '$' and decimals are refused. EntryLineDecodes must agree with
// whether DecodeEntry throws.
TEST(EntryLine, NumberFields) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},           {"6", true, 6},         {"+3", true, 3},    {"-1", true, -1},
        {"007", true, 7},         {"2147483647", true, 2147483647},           {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0}, {"99999999999999999999", false, 0},         {"", false, 0},
        {"-", false, 0},          {" 1", false, 0},       {"1 ", false, 0},   {"0x1", false, 0},
        {"$1", false, 0},         {"1.0", false, 0},
    };
    for (const Case& c : cases) {
        TFileInfo e;
        // "0\t" fills Reserved, so the text under test sits in State and is closed by a TAB.
        std::string line = std::string("0\t") + c.text + "\t";
        EXPECT_EQ(EntryLineDecodes(line), c.ok) << c.text;
        if (c.ok) {
            ASSERT_NO_THROW(DecodeEntry(line, e)) << c.text;
            EXPECT_EQ(e.State, c.value) << c.text;
        } else {
            EXPECT_THROW(DecodeEntry(line, e), EDecodeError) << c.text;
        }
    }
}

// Marked accepts any integer of any length, where zero is false and every other value true, or
// True or False in any case. The value is set to the opposite first so that decoding must really
// store it.
TEST(EntryLine, MarkedField) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"-1", true, true},    {"0", true, false},      {"5", true, true},      {"+0", true, false},
        {"000", true, false},  {"123456789012345678901234567890", true, true},
        {"True", true, true},  {"false", true, false},  {"TRUE", true, true},   {"fAlSe", true, false},
        {"", false, false},    {"yes", false, false},   {" 1", false, false},   {"True ", false, false},
        {"1e3", false, false}, {"-", false, false},
    };
    for (const Case& c : cases) {
        TFileInfo e;
        e.Marked = !c.value;
        // Nine fields come first, so the text under test is the tenth field, Marked.
        std::string line = std::string("0\t1\tT\tF\tP\tD\tI\tS\tC\t") + c.text + "\t";
        EXPECT_EQ(EntryLineDecodes(line), c.ok) << c.text;
        if (c.ok) {
            ASSERT_NO_THROW(DecodeEntry(line, e)) << c.text;
            EXPECT_EQ(e.Marked, c.value) << c.text;
        } else {
            EXPECT_THROW(DecodeEntry(line, e), EDecodeError) << c.text;
        }
    }
}

// 0 bytes gives 空. Below 1000 the size is in bytes, below 1,000,000 in whole K truncated (999999
// gives 999K). Above that it is M with two decimals truncated: 1099999 gives 1.09M, 12345678 gives
// 12.34M, and 5000000000 gives 5000.00M, since no larger unit exists.
TEST(SizeText, TableOfSizes) {
    struct Case {
        long long size;
        const char* text;
    } cases[] = {
        {0, "空"},          {1, "1B"},          {999, "999B"},       {1000, "1K"},
        {999999, "999K"},   {1000000, "1.00M"}, {1050000, "1.05M"},  {1099999, "1.09M"},
        {12345678, "12.34M"}, {5000000000LL, "5000.00M"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        EXPECT_EQ(SizeToTextForSize(c.size), c.text) << c.size;
        std::string path = dir / ("f" + std::to_string(c.size));
        {
            const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            ASSERT_TRUE(fd);
            // ftruncate sets the file's size without writing data, so SizeToText on a real file
            // must give the same text as the number alone.
            ASSERT_EQ(::ftruncate(fd.get(), c.size), 0);  // sparse: no real disk use
        }
        EXPECT_EQ(SizeToText(path), c.text) << c.size;
    }
}

TEST(SizeText, UnusablePathsAreInvalid) {
    ScratchFolder dir;
    std::string fifo = dir / "pipe";
    // A missing file, a directory, a FIFO and an empty path all give 无效.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A pipe would block an ordinary open until a writer comes: it must not.
    for (const std::string& path : {dir / "missing.mp3", dir.path(), fifo, std::string()})
        EXPECT_EQ(SizeToText(path), "无效") << path;
}

TEST(TimeText, FormatAndNow) {
    std::tm tm {};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    // The month in std::tm counts from 0 and the year from 1900; every part is zero-padded to its
    // width.
    EXPECT_EQ(FormatTimeText(tm), "2024-03-05 07:08:09");
    tm.tm_hour = 23;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    EXPECT_EQ(FormatTimeText(tm), "2024-12-31 23:08:09");
    EXPECT_TRUE(LooksLikeTimeText(NowTimeText()));
}

TEST(EntryMakers, FileNameIsTextAfterLastSlashOrBackslash) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/home/u/a.mp3", "a.mp3"}, {"C:\\Tavrin\\downloads\\b.jar", "b.jar"}, {"/x/win\\c.txt", "c.txt"},
        {"plain.gif", "plain.gif"}, {"/dir/", ""},                              {"", ""},
    };
    // The name is the text after the last '/' or '\', whichever comes later. A path ending in a
    // separator gives an empty name.
    for (const Case& c : cases) EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path;
}

TEST(EntryMakers, LocalEntryDescribesTheFileOnDisk) {
    ScratchFolder dir;
    std::string path = dir / "铃声.mp3";
    testsupport::WriteFile(path, std::string(1500, 'x'));
    // The size of 1500 bytes becomes "1K" by truncating division. Marked is true, and the entry
    // carries no URLs, icon or spares.
    std::string line = MakeLocalEntryLine(path, 1);
    EXPECT_EQ(Tabs(line), 14);
    TFileInfo e;
    DecodeEntry(line, e);
    EXPECT_EQ(e.Reserved, 0);
    EXPECT_EQ(e.State, 1);
    EXPECT_EQ(e.Title, "铃声.mp3");
    EXPECT_EQ(e.FileName, "铃声.mp3");
    EXPECT_EQ(e.FilePath, path);
    EXPECT_EQ(e.DownUrl, "");
    EXPECT_EQ(e.InfoUrl, "");
    EXPECT_EQ(e.SizeText, "1K");
    EXPECT_TRUE(LooksLikeTimeText(e.CreateTime));
    EXPECT_TRUE(e.Marked);
    EXPECT_EQ(e.IconPath + e.Spare1 + e.Spare2 + e.Spare3, "");
    EXPECT_TRUE(line.ends_with("\t")) << "ProgressText empty";

    // A file that does not exist still gives an entry, with 无效 as its size text.
    DecodeEntry(MakeLocalEntryLine(dir / "gone.amr", 2), e);
    EXPECT_EQ(e.SizeText, "无效");
}

TEST(EntryMakers, DownloadEntryTakesTheGivenValues) {
    TFileInfo e;
    e.ProgressText = "kept";
    // The arguments are title, path, state, download URL, info URL, size text and icon path. The
    // file name is derived from the path.
    std::string line = MakeDownloadEntryLine("游戏", "/d/game.jar", 0, "http://127.0.0.1/game.jar",
                                             "http://127.0.0.1/info", "", "/icons/game.png");
    EXPECT_EQ(Tabs(line), 14);
    // ProgressText keeps "kept" because DecodeEntry never reads that field.
    DecodeEntry(line, e);
    EXPECT_EQ(e.Title, "游戏");
    EXPECT_EQ(e.FileName, "game.jar");
    EXPECT_EQ(e.FilePath, "/d/game.jar");
    EXPECT_EQ(e.State, 0);
    EXPECT_EQ(e.DownUrl, "http://127.0.0.1/game.jar");
    EXPECT_EQ(e.InfoUrl, "http://127.0.0.1/info");
    EXPECT_EQ(e.SizeText, "");
    EXPECT_EQ(e.IconPath, "/icons/game.png");
    EXPECT_TRUE(e.Marked);
    // The creation time is the current time in its 19-character form.
    EXPECT_EQ(e.CreateTime.size(), 19u);
}

TEST(StateLabels, EachPlaceHasItsOwnTexts) {
    struct Case {
        int state;
        const char* row;
        const char* recycle;
        const char* properties;
    } cases[] = {
        {0, "下载", "下载中", "状态:下载中 "},  {1, "待发送", "待发送", "状态:待发送"},
        {2, "发送成功", "发送成功", "状态:发送成功"}, {3, "发送失败", "发送失败", "状态:发送失败"},
        {4, "下载失败", "下载失败", "状态:下载失败"}, {5, "回收站", "回收站", "状态:回收站"},
        {6, "不存在", "不存在", "状态:不存在"},     {7, "", "", ""},
        {-1, "", "", ""},
    };
    // Each state has a row, a recycle and a properties label. Only state 0's properties text ends
    // in a space, and any state outside 0 to 6 gives empty texts.
    for (const Case& c : cases) {
        EXPECT_EQ(RowStateLabel(c.state, ""), c.row) << c.state;
        EXPECT_EQ(RecycleStateLabel(c.state), c.recycle) << c.state;
        EXPECT_EQ(PropertiesStateLabel(c.state), c.properties) << c.state;
    }
    // The row label appends the progress text only in state 0.
    EXPECT_EQ(RowStateLabel(0, "37%"), "下载37%");
    EXPECT_EQ(RowStateLabel(1, "37%"), "待发送");
}

}  // namespace
}  // namespace tavrin::model
