// Page commands read into their typed values.
#include "site/PageCommand.h"

#include "download/Base64.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tavrin::site {

// Readable failures (gtest finds these by the variant's argument types).
void PrintTo(const TDownloadCommand& d, std::ostream* out) {
    *out << "bdown{" << d.durl << " | " << d.iurl << " | " << d.name << " | " << d.iico << "}";
}
void PrintTo(const TLocalFilesCommand& f, std::ostream* out) {
    *out << "bfile{";
    for (const auto& p : f.paths) *out << p << "<";
    *out << "}";
}
void PrintTo(const TTextNoteCommand& t, std::ostream* out) { *out << "btext{" << t.note << "}"; }
void PrintTo(const TInfoCommand& i, std::ostream* out) { *out << "binfo{" << i.address << "}"; }

namespace {

TDownloadCommand Download(std::string durl, std::string iurl, std::string name, std::string iico) {
    return {std::move(durl), std::move(iurl), std::move(name), std::move(iico)};
}

TEST(PageCommand, CommandWordPicksTheKind) {
    const struct {
        const char* text;
        TPageCommand expected;
    } kCases[] = {
        {"zuvozivi:binfo.", TInfoCommand{"."}},
        {"zuvozivi:binfohttp://127.0.0.1/Detail.php?id=7", TInfoCommand{"http://127.0.0.1/Detail.php?id=7"}},
        {"ZUVOZIVI:BInfohttp://127.0.0.1/A.html", TInfoCommand{"http://127.0.0.1/A.html"}},  // word compared lower-cased
        {"zuvozivi:btextHello World.\r\nLine 2", TTextNoteCommand{"Hello World.\r\nLine 2"}},  // case kept
        {"zuvozivi:bfile.", TLocalFilesCommand{}},
        {"zuvozivi:bdown.", Download("", "", "", "")},
        // A plain command without a "." is taken for the encoded form, and
        // its Base64 reading is no command.
        {"zuvozivi:bfile/home/u/a<", std::monostate{}},
        // Unknown words, cut words and texts of other schemes do nothing.
        {"zuvozivi:bplay&durl=http://127.0.0.1/a.mp3", std::monostate{}},
        {"zuvozivi:bdow.", std::monostate{}},
        {"zuvozivi:", std::monostate{}},
        {"", std::monostate{}},
        {"http://127.0.0.1/zuvozivi:bdown.html", std::monostate{}},
        {" zuvozivi:binfohttp://127.0.0.1/a.html", std::monostate{}},
    };
    for (const auto& c : kCases) EXPECT_EQ(ParsePageCommand(c.text), c.expected) << c.text;
}

TEST(PageCommand, DownloadValuesFollowTheMarkerOrder) {
    const struct {
        const char* text;
        TDownloadCommand expected;
    } kCases[] = {
        {"zuvozivi:bdown&durl=http://127.0.0.1/a.mp3&iurl=http://127.0.0.1/i.php&name=Song&iico=http://127.0.0.1/c.png",
         Download("http://127.0.0.1/a.mp3", "http://127.0.0.1/i.php", "song", "http://127.0.0.1/c.png")},
        // The whole command is lower-cased: the server sees the path in lower case.
        {"zuvozivi:bdown&DURL=http://127.0.0.1/Ring/Tone.MP3&IURL=&NAME=&IICO=",
         Download("http://127.0.0.1/ring/tone.mp3", "", "", "")},
        // Out of order: a value whose next marker stands before it is empty;
        // one whose next marker follows runs over the stray markers.
        {"zuvozivi:bdown&iurl=i.&durl=d.&name=n.&iico=c.", Download("", "i.&durl=d.", "n.", "c.")},
        {"zuvozivi:bdown&durl=d.&name=n.&iurl=i.&iico=c.", Download("d.&name=n.", "", "n.&iurl=i.", "c.")},
        {"zuvozivi:bdown&iico=c.&name=n.&iurl=i.&durl=d.", Download("", "", "", "c.&name=n.&iurl=i.&durl=d.")},
        // A missing marker empties its own value and the one before it.
        {"zuvozivi:bdown&durl=d.&name=n.&iico=c.", Download("", "", "n.", "c.")},
        {"zuvozivi:bdown&durl=d.&iurl=i.&name=n.", Download("d.", "i.", "", "")},
        // Text before the first marker is nobody's value.
        {"zuvozivi:bdownjunk&durl=d.&iurl=i.&name=n.&iico=c.", Download("d.", "i.", "n.", "c.")},
    };
    for (const auto& c : kCases) EXPECT_EQ(ParsePageCommand(c.text), TPageCommand(c.expected)) << c.text;
}

TEST(PageCommand, DownloadTitleIsUtf8OrElseGbk) {
    const auto title = [](std::string name) {
        return std::get<TDownloadCommand>(ParsePageCommand("zuvozivi:bdown&durl=d.mp3&iurl=&name=" + name + "&iico=")).name;
    };
    EXPECT_EQ(title("铃声 ABC"), "铃声 abc");  // lower-casing leaves the UTF-8 bytes alone
    EXPECT_EQ(title("\xC1\xE5\xC9\xF9"), "铃声");  // a page in GBK
    EXPECT_EQ(title(""), "");
}

TEST(PageCommand, LocalFilesAreThePiecesBeforeEachMark) {
    const struct {
        const char* text;
        std::vector<std::string> paths;
    } kCases[] = {
        {"zuvozivi:bfile/home/u/Music/A.mp3</home/u/b.jar</home/u/c.txt",
         {"/home/u/Music/A.mp3", "/home/u/b.jar"}},  // the last piece has no "<"; case kept
        {"zuvozivi:bfile/a.b<", {"/a.b"}},
        {"zuvozivi:bfile<</a.b<", {"", "", "/a.b"}},  // empty pieces are left to the checks
        {"zuvozivi:bfile/no-mark.txt", {}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ParsePageCommand(c.text), TPageCommand(TLocalFilesCommand{c.paths})) << c.text;
}

TEST(PageCommand, EncodedFormIsDecodedFirst) {
    using download::Base64Encode;
    const std::string plain = "bdown&durl=http://127.0.0.1/a.mp3&iurl=&name=x&iico=";
    EXPECT_EQ(DecodePageCommand("zuvozivi:" + Base64Encode(plain)), "zuvozivi:" + plain);
    EXPECT_EQ(ParsePageCommand("zuvozivi:" + Base64Encode(plain)), ParsePageCommand("zuvozivi:" + plain));
    EXPECT_EQ(ParsePageCommand("zuvozivi:" + Base64Encode("btextNote. Two")), TPageCommand(TTextNoteCommand{"Note. Two"}));

    const struct {
        const char* text;
        const char* decoded;
    } kCases[] = {
        {"zuvozivi:binfohttp://127.0.0.1/a.html", "zuvozivi:binfohttp://127.0.0.1/a.html"},  // has a "."
        {"no scheme here", "no scheme here"},
        {"ZUVOZIVI:YmZpbGUvYTw=", "ZUVOZIVI:YmZpbGUvYTw="},  // the scheme is looked for as written
        {"zuvozivi:", "zuvozivi:"},
        {"zuvozivi:!!!", "zuvozivi:"},  // not Base64: whatever the decoder makes of it
        {"xzuvozivi:YmZpbGUvYTw=", "zuvozivi:bfile/a<"},  // taken to begin with the scheme: ":" skipped
    };
    for (const auto& c : kCases) EXPECT_EQ(DecodePageCommand(c.text), c.decoded) << c.text;
}

TEST(PageCommand, SchemeIsRecognisedInAnyCase) {
    EXPECT_TRUE(IsPageCommand("zuvozivi:bdown"));
    EXPECT_TRUE(IsPageCommand("Zuvozivi:"));
    EXPECT_FALSE(IsPageCommand("zuvozivi"));
    EXPECT_FALSE(IsPageCommand("http://zuvozivi:80/"));
}

}  // namespace
}  // namespace tavrin::site
