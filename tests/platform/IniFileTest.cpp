/*
 * Tests the INI reader and writer against a hand-edited document: string, integer and boolean
 * reads with defaults, the integer syntax, writes that change only the line concerned or append
 * keys and sections, names and values that could break the line structure, key deletion, and
 * loading and saving with each line decoded on its own as UTF-8 or GBK. Most tests start from a
 * fresh parse of kDocument, so a write in one test never reaches another.
 */
#include "platform/IniFile.h"

#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

namespace tavrin::platform {
namespace {

using testsupport::ScratchFolder;

// A settings file as a user may have edited it: comments, blanks, a garbage
// line, odd spacing, a duplicate section and a key ahead of every section.
const char* const kDocument =
    "Stray=before any section\r\n"
    "; written by hand\r\n"
    "[General]\r\n"
    "AutoUpdate = 1 \r\n"
    "\r\n"
    "  [ Bluetooth ]  ; the radio\r\n"
    "Devlock=1\r\n"
    "DevlockAddress=(00:11:22:33:44:55)\r\n"
    "this line means nothing\r\n"
    "AutoScanSec=  12  \r\n"
    "Quoted=\"  spaced \"\r\n"
    "Half=\"open\r\n"
    "Garbage=12abc\r\n"
    "Empty=\r\n"
    "\r\n"
    "[bluetooth]\r\n"
    "Devlock=0\r\n"
    "OnlyInSecond=1\r\n"
    "[Download]\r\n"
    "DefaultDownPath=/home/u/下载/\r\n";

// Returned by value, so each caller owns and may change its own parsed copy.
IniFile Document() {
    IniFile ini;
    ini.Parse(kDocument);
    return ini;
}

TEST(IniFile, ReadsStrings) {
    const IniFile ini = Document();
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Traced rules: names match without case and with outer blanks trimmed; values are trimmed,
    // then one enclosing pair of quotes is dropped, so "  spaced " keeps its inner blanks while an
    // unmatched quote stays. Lines ahead of the first section, lines without '=', and the later
    // [bluetooth] section are not read, so those lookups give the default; a trailing comment
    // after "[ Bluetooth ]" does not stop the header being recognised.
    const Case cases[] = {
        {"General", "AutoUpdate", "1"},
        {"BLUETOOTH", "devlock", "1"},                      // names ignore case; first section wins
        {"Bluetooth", "DevlockAddress", "(00:11:22:33:44:55)"},
        {" Bluetooth ", " AutoScanSec ", "12"},             // blanks around names do not count
        {"Bluetooth", "Quoted", "  spaced "},               // one pair of quotes dropped
        {"Bluetooth", "Half", "\"open"},
        {"Bluetooth", "Empty", ""},
        {"Bluetooth", "OnlyInSecond", "<default>"},         // a later duplicate section is not read
        {"Bluetooth", "this line means nothing", "<default>"},
        {"Download", "DefaultDownPath", "/home/u/下载/"},
        {"", "Stray", "<default>"},
        {"Missing", "Devlock", "<default>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.HasSection("download"));
    EXPECT_FALSE(ini.HasSection("Nope"));
}

// ReadInteger falls back to its default for empty or partly numeric text; ReadBool treats any
// non-zero number as true and returns its default when the value is not a number, as the two
// Garbage reads show.
TEST(IniFile, ReadsIntegersAndBooleans) {
    const IniFile ini = Document();
    EXPECT_EQ(ini.ReadInteger("Bluetooth", "AutoScanSec", 0), 12);
    EXPECT_EQ(ini.ReadInteger("Bluetooth", "Garbage", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Bluetooth", "Empty", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Bluetooth", "Missing", -3), -3);
    EXPECT_TRUE(ini.ReadBool("Bluetooth", "Devlock", false));
    EXPECT_TRUE(ini.ReadBool("Bluetooth", "Garbage", true));
    EXPECT_FALSE(ini.ReadBool("Bluetooth", "Garbage", false));
    EXPECT_TRUE(ini.ReadBool("Bluetooth", "AutoScanSec", false));  // any non-zero number
}

TEST(IniFile, IntegerSyntax) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Decimal takes an optional sign, outer blanks and leading zeros but must fit in int; hex
    // takes "$", "0x" or "0X" after the sign and may use all 32 bits, so "$FFFFFFFF" is -1 while
    // "$100000000" is refused. Blanks inside, exponents and bare prefixes give no value.
    const Case cases[] = {
        {"0", 0}, {"42", 42}, {"+7", 7}, {"-5", -5}, {"  9 ", 9}, {"007", 7},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"$1F", 31}, {"0x10", 16}, {"0XfF", 255}, {"-$10", -16}, {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt}, {"0x", std::nullopt}, {"$", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {"12abc", std::nullopt}, {"1 2", std::nullopt},
        {"- 5", std::nullopt}, {"1e3", std::nullopt}, {"$G", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseProfileInteger(c.text), c.value) << '"' << c.text << '"';
}

// Only the first matching line is rewritten, as "key=value" without spacing and with the key's
// stored spelling (Devlock, not DEVLOCK); the second section's Devlock=0 and every other byte stay
// put. The expected text swaps 9 and 18 characters, the lengths of the two replaced substrings.
TEST(IniFile, WriteChangesOneLineAndKeepsTheRest) {
    IniFile ini = Document();
    ini.WriteString("bluetooth", "DEVLOCK", "0");
    ini.WriteInteger("Bluetooth", "AutoScanSec", 5);
    std::string expected = kDocument;
    expected.replace(expected.find("Devlock=1"), 9, "Devlock=0");
    expected.replace(expected.find("AutoScanSec=  12  "), 18, "AutoScanSec=5");
    EXPECT_EQ(ini.ToText(), expected);
    EXPECT_FALSE(ini.ReadBool("Bluetooth", "Devlock", true));
}

TEST(IniFile, WriteAddsKeysAndSections) {
    IniFile ini = Document();
    // The expected text below places AutoStart before the blank line that ends [General], and a
    // boolean is written as 1.
    ini.WriteBool("General", "AutoStart", true);        // new key: after the section's last content line
    ini.WriteString("SystemSet", "SkinType", "0");      // new section: at the end
    ini.WriteString("General", "AutoUpdate", "0");
    const std::string text = ini.ToText();
    EXPECT_NE(text.find("[General]\r\nAutoUpdate=0\r\nAutoStart=1\r\n\r\n  [ Bluetooth ]"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("DefaultDownPath=/home/u/下载/\r\n[SystemSet]\r\nSkinType=0\r\n")) << text;

    // With no text at all the writer still emits CRLF line ends.
    IniFile empty;
    empty.WriteString("A", "k", "v");
    EXPECT_EQ(empty.ToText(), "[A]\r\nk=v\r\n");
}

// A value can never start a line of its own, and every value reads back as
// it was written (blanks and quotes included); line breaks become blanks.
TEST(IniFile, WrittenValuesReadBackAndCannotInjectLines) {
    struct Case {
        std::string written;
        std::string read;
    };
    // CR and LF each turn into one blank, so "\r\n" becomes two blanks and "[Evil]" stays inside
    // the value. Outer blanks, tabs and quotes read back unchanged even though reading trims
    // blanks and drops one quote pair, so the written line must carry them in a form those rules
    // undo.
    const Case cases[] = {
        {"x\r\n[Evil]\r\nDevlock=1", "x  [Evil]  Devlock=1"},
        {"a\nb", "a b"},
        {"\n", " "},
        {" leading", " leading"},
        {"trailing\t", "trailing\t"},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"\"half", "\"half"},
        {"a=b;c", "a=b;c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        IniFile ini = Document();
        ini.WriteString("Bluetooth", "DevPINCode", c.written);
        IniFile reread;
        reread.Parse(ini.ToText());
        EXPECT_EQ(reread.ReadString("Bluetooth", "DevPINCode", "<missing>"), c.read);
        EXPECT_FALSE(reread.HasSection("Evil"));
        // The existing Devlock=1 must still be read after the write.
        EXPECT_TRUE(reread.ReadBool("Bluetooth", "Devlock", false));
    }
}

// Each of these names holds a line break, '=', a leading ';', only blanks, or a ']' for a section;
// every write is dropped without error and the text stays identical.
TEST(IniFile, NamesThatCannotBeStoredAreNotWritten) {
    IniFile ini = Document();
    const std::string before = ini.ToText();
    ini.WriteString("Bluetooth", "a\r\n[Evil]", "1");
    ini.WriteString("Bluetooth", "k=v", "1");
    ini.WriteString("Bluetooth", ";comment", "1");
    ini.WriteString("Bluetooth", "  ", "1");
    ini.WriteString("Evil]\r\n[X", "k", "1");
    EXPECT_EQ(ini.ToText(), before);
}

// Both "k" and "K" leave [S] because keys match without case, while [T] keeps its own k.
TEST(IniFile, DeleteKeyRemovesEveryOccurrenceInTheSection) {
    IniFile ini;
    ini.Parse("[S]\r\nk=1\r\nother=2\r\nK=3\r\n[T]\r\nk=4\r\n");
    ini.DeleteKey("s", "k");
    EXPECT_EQ(ini.ToText(), "[S]\r\nother=2\r\n[T]\r\nk=4\r\n");
    EXPECT_FALSE(ini.Get("S", "k").has_value());
}

TEST(IniFile, SaveAndLoad) {
    ScratchFolder dir;
    const std::string path = dir / "Config.ini";
    IniFile ini;
    // Load returns false when the file is not there yet.
    EXPECT_FALSE(ini.Load(path));
    ini.WriteString("Download", "DefaultDownPath", "/home/u/下载/");
    ini.WriteBool("Download", "DefaultDownFlag", true);
    ini.Save(path);

    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    // Save writes UTF-8 with CRLF line ends, keys in the order they were added.
    EXPECT_EQ(bytes, "[Download]\r\nDefaultDownPath=/home/u/下载/\r\nDefaultDownFlag=1\r\n");

    IniFile loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.ReadString("Download", "DefaultDownPath", ""), "/home/u/下载/");

    // A settings file written by a Windows installation, in GBK.
    std::ofstream(dir / "gbk.ini", std::ios::binary) << "[Download]\r\nDefaultDownPath=C:\\\xcf\xc2\xd4\xd8\\\r\n";
    ASSERT_TRUE(loaded.Load(dir / "gbk.ini"));
    // The GBK bytes come back as UTF-8 text when read.
    EXPECT_EQ(loaded.ReadString("Download", "DefaultDownPath", ""), "C:\\下载\\");

    EXPECT_FALSE(loaded.Load(dir / "missing.ini"));
    // A failed Load also empties what an earlier Load had read.
    EXPECT_EQ(loaded.ToText(), "");
    // Save creates no missing folders; it throws SystemError instead.
    EXPECT_THROW(ini.Save(dir / "no/such/folder/Config.ini"), SystemError);
}

// One GBK line in a UTF-8 settings file (a value edited with an old tool)
// leaves the other lines as they are; a line GBK cannot fully decode is
// written back as it was read.
TEST(IniFile, EachLineIsDecodedOnItsOwnThroughLoadAndSave) {
    ScratchFolder dir;
    const std::string path = dir / "Config.ini";
    std::ofstream(path, std::ios::binary) << "[Download]\r\n"
                                             "DefaultDownPath=/home/u/下载/\r\n"
                                             "Old=C:\\\xcf\xc2\xd4\xd8\r\n"  // GBK 下载
                                             "Damaged=\xcf\xc2\xff\xd4\r\n"   // 下, a bad byte, a lone lead byte
                                             "[Bluetooth]\r\n"
                                             "DevPINCode=1234\r\n";
    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.ReadString("Download", "DefaultDownPath", ""), "/home/u/下载/");
    EXPECT_EQ(ini.ReadString("Download", "Old", ""), "C:\\下载");
    // Damaged reads with its decodable prefix converted and the remaining bytes kept raw.
    EXPECT_EQ(ini.ReadString("Download", "Damaged", ""), "下\xff\xd4");

    ini.WriteString("Bluetooth", "DevPINCode", "0000");
    ini.Save(path);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    // Old is saved converted to UTF-8, but Damaged is saved with its original bytes, so a line
    // that could not be fully decoded is not altered by a save.
    EXPECT_EQ(bytes, "[Download]\r\n"
                     "DefaultDownPath=/home/u/下载/\r\n"
                     "Old=C:\\下载\r\n"
                     "Damaged=\xcf\xc2\xff\xd4\r\n"
                     "[Bluetooth]\r\n"
                     "DevPINCode=0000\r\n");
    IniFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.ReadString("Download", "DefaultDownPath", ""), "/home/u/下载/");
    EXPECT_EQ(again.ReadString("Download", "Damaged", ""), "下\xff\xd4");
}

}  // namespace
}  // namespace tavrin::platform
