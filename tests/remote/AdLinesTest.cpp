// The configuration's line rules: the advertising line split, the local
// names of advertising files, the file's lines, the update decision and the
// rotation's tick arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/AdLines.h"
#include "remote/AdRotation.h"

namespace tavrin::remote {
namespace {

TEST(AdLines, SplitTable) {
    struct Case {
        const char* line;
        TAdLine want;
    };
    const Case cases[] = {
        {"i        3Javaclickurl=http://s/a", {'i', "3Java", "http://s/a"}},
        {"m        http://s/ads/a.gifclickurl=http://s/l", {'m', "http://s/ads/a.gif", "http://s/l"}},
        {"n        http://s/ads/d.gifclickurl=x", {'n', "http://s/ads/d.gif", "x"}},
        {"r        文字clickurl=http://s/p", {'r', "文字", "http://s/p"}},
        // Only the first character of the key counts.
        {"bXXXXXXXXhttp://s/f.txtclickurl=1", {'b', "http://s/f.txt", "1"}},
        // No "clickurl=": part 1 empty, part 2 from character 9.
        {"i        3Java", {'i', "", " 3Java"}},
        {"i", {'i', "", ""}},
        {"", {0, "", ""}},
        // "clickurl=" inside the key: part 1 empty.
        {"iclickurl=abc", {'i', "", "abc"}},
        // Part 1 ends at the first "clickurl=".
        {"r        aclickurl=bclickurl=c", {'r', "a", "bclickurl=c"}},
        {"r        clickurl=", {'r', "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitAdLine(c.line), c.want) << c.line;
    }
}

TEST(AdLines, BannerDigits) {
    struct Case {
        const char* part1;
        int number;
        const char* caption;
    };
    const Case cases[] = {
        {"3Java", 3, "Java"}, {"1", 1, ""}, {"8末", 8, "末"}, {"9Java", 0, ""}, {"0Java", 0, ""}, {"aJava", 0, ""}, {"", 0, ""},
    };
    for (const Case& c : cases) {
        const TBannerLink link = BannerLinkOf(c.part1);
        EXPECT_EQ(link.number, c.number) << c.part1;
        if (c.number != 0) {
            EXPECT_EQ(link.caption, c.caption) << c.part1;
        }
    }
}

TEST(AdLines, LocalNamesStayInsideTheAdsFolder) {
    struct Case {
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        {"http://s/ads/ad1.gif", "ad1.gif"},
        {"http://s/ads/ad1.gif?v=2#x", "ad1.gif"},
        {"http://s/ads/", ""},
        {"http://s/ads/..", ""},
        {"http://s/ads/.", ""},
        {"../../etc/passwd", "passwd"},
        {"..", ""},
        {"http://s/a\\..\\..\\x.gif", ""},
        {"http://s/a\x01.gif", ""},
        {"plain.gif", "plain.gif"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdFileName(c.url), c.name) << c.url;
    }
}

TEST(AdLines, FileLinesSurviveOddBytes) {
    const std::string longLine(kMaxLineLength + 1, 'x');
    using namespace std::string_literals;
    const std::string bytes = "1.2.11\r\nhttp://u/\rr        a\0b"s + "clickurl=c\n" + longLine +
                              "\n\xc4\xe3\xba\xc3\r\n";
    const std::vector<std::string> lines = ConfigLines(bytes);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1.2.11");
    EXPECT_EQ(lines[1], "http://u/");
    EXPECT_EQ(lines[2], "r        abclickurl=c");  // the NUL dropped
    EXPECT_EQ(lines[3], "");                      // too long
    EXPECT_EQ(lines[4], "你好");                  // GBK
}

TEST(AdLines, UpdateDecision) {
    using L = std::vector<std::string>;
    struct Case {
        L lines;
        bool offered;
        bool readable;
    };
    const Case cases[] = {
        {L{"1.2.11", "http://u/"}, false, true},
        {L{"1.2.12", "http://u/"}, true, true},
        {L{"1.2.12", ""}, false, true},
        {L{"1.2.11"}, false, true},
        {L{"1.2.12"}, false, false},
        {L{}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateOffered(c.lines), c.offered) << (c.lines.empty() ? "(none)" : c.lines[0]);
        EXPECT_EQ(UpdateCheckReadable(c.lines), c.readable) << (c.lines.empty() ? "(none)" : c.lines[0]);
    }
}

TEST(AdRotation, MoviesByTickAndThePopupOnTheThirdTickOnce) {
    TAdRotation rotation;
    const auto all = [](const std::string&) { return true; };
    EXPECT_FALSE(rotation.Tick(all).movie);  // no movie: the still picture
    for (const char* m : {"1", "2", "3"}) rotation.AddMainMovie(m);
    rotation.ArmPopup("first", "http://a/");
    rotation.ArmPopup("second", "http://b/");  // the later line wins
    std::vector<std::string> shown;
    std::vector<bool> popups;
    for (int i = 0; i < 5; ++i) {
        const TAdTick tick = rotation.Tick(all);
        shown.push_back(tick.movie.value_or("-"));
        popups.push_back(tick.showPopup);
    }
    // Ticks 2..6 (the first tick above had no movie yet).
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "1", "2", "3", "1"}));
    EXPECT_EQ(popups, (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(rotation.AdText(), "second");
    EXPECT_EQ(rotation.AdClickUrl(), "http://b/");

    TAdRotation fresh;
    for (const char* m : {"1", "2", "3"}) fresh.AddMainMovie(m);
    shown.clear();
    for (int i = 0; i < 4; ++i) shown.push_back(fresh.Tick(all).movie.value_or("-"));
    EXPECT_EQ(shown, (std::vector<std::string>{"2", "3", "1", "2"}));
    // A file missing on disk is skipped for that tick.
    EXPECT_FALSE(fresh.Tick([](const std::string& p) { return p != "3"; }).movie);
}

}  // namespace
}  // namespace tavrin::remote
