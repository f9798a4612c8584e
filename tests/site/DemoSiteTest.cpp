// The demo resource site as the browser tests and the demo rely on it,
// fetched by our own engine from nginx on loopback: the pages and files,
// the redirecting download links, the member cookie, the feedback log, and
// the page-command links of the start page read by the page-command parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "download/HttpRequest.h"
#include "download/zkDownload.h"
#include "platform/MessageLoop.h"
#include "site/PageCommand.h"
#include "tests/support/DemoSite.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::site {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::DemoSite;
using testsupport::ReadFile;
using testsupport::ScratchFolder;

// The store of a browser that went through /login.php.
class MemberJar : public download::ICookieJar {
public:
    std::optional<std::string> CookiesFor(const std::string&) override { return "mirvex_member=1"; }
};

struct Fetched {
    bool completed = false;
    std::vector<int> errors;             // the engine's error ids (HTTP statuses)
    std::string head;                    // what the server answered, as the engine shows it
    std::vector<std::string> redirects;  // the addresses the engine was sent on to
    std::string bytes;                   // the file written
};

Fetched Fetch(const std::string& url, download::ICookieJar* jar = nullptr) {
    ScratchFolder folder;
    Fetched f;
    {
        download::TzkDownload d(download::kLangEnglish, jar);
        d.OnCompleted = [&] { f.completed = true; };
        d.OnError = [&](int id, const std::string&) { f.errors.push_back(id); };
        d.OnMessage = [&](const std::string& text, int type) {
            if (type == 2) f.head += text;
        };
        d.OnReSetURL = [&](std::string& to) { f.redirects.push_back(to); };
        d.Download(url, folder / "out", false, 0);
        EXPECT_TRUE(platform::MessageLoop::RunUntil([&] { return f.completed || !f.errors.empty(); },
                                                    testsupport::kGuardMs))
            << url;
    }
    f.bytes = ReadFile(folder / "out");
    return f;
}

TEST(DemoSite, ServesPagesFilesRedirectsTheMemberFileAndRecordsFeedback) {
    DemoSite site;
    MemberJar member;
    struct Case {
        std::string path;
        download::ICookieJar* jar;
        std::string file;      // the served file whose bytes arrive ("" : none)
        std::string headPart;  // in the answer's head
        int error;             // 0: completes
        std::vector<std::string> redirects;
    };
    const Case cases[] = {
        {"minisite.php", nullptr, "minisite.php", "Content-Type: text/html", 0, {}},
        {"mirvex/detail-ring1.html", nullptr, "mirvex/detail-ring1.html", "Content-Type: text/html", 0, {}},
        {"files/game1.jar", nullptr, "files/game1.jar", "200 OK", 0, {}},
        {"files/ring1.mid", nullptr, "files/ring1.mid", "200 OK", 0, {}},
        {"config/pelzoconfig1211.txt", nullptr, "config/pelzoconfig1211.txt", "200 OK", 0, {}},
        // The browser's "/down" links: a 302 to the file.
        {"down.php?id=2", nullptr, "files/game3.jar", "302", 0, {site.Url("files/game3.jar")}},
        {"down.php?id=1", nullptr, "files/ring2.mid", "302", 0, {site.Url("files/ring2.mid")}},
        {"down.php?id=99", nullptr, "", "404", 404, {}},
        // The member file: refused without the login cookie, served with it.
        {"vip/theme2.thm", nullptr, "", "403", 403, {}},
        {"vip/theme2.thm", &member, "vip/theme2.thm", "200 OK", 0, {}},
        {"login.php", nullptr, "login.php", "Set-Cookie: mirvex_member=1; Path=/", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.jar ? " (member)" : ""));
        const Fetched f = Fetch(site.Url(c.path), c.jar);
        EXPECT_THAT(f.head, HasSubstr(c.headPart));
        EXPECT_EQ(f.redirects, c.redirects);
        if (c.error == 0) {
            EXPECT_TRUE(f.completed);
            EXPECT_THAT(f.errors, ::testing::IsEmpty());
            const std::string served = ReadFile(site.Root() + c.file);
            EXPECT_FALSE(served.empty());
            EXPECT_TRUE(f.bytes == served) << "the bytes differ from the served file";
        } else {
            EXPECT_THAT(f.errors, ElementsAre(c.error));
        }
    }

    // A MIDlet suite is a real ZIP: local header first, its manifest inside,
    // the end-of-directory record at the end.
    const std::string jar = ReadFile(site.Root() + "files/game1.jar");
    EXPECT_EQ(jar.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_THAT(jar, HasSubstr("META-INF/MANIFEST.MF"));
    ASSERT_GE(jar.size(), 22u);
    EXPECT_EQ(jar.substr(jar.size() - 22, 4), std::string("PK\x05\x06", 4));
    // The start page's title, which the tab caption shows.
    EXPECT_THAT(ReadFile(site.Root() + "minisite.php"), HasSubstr("<title>资源站</title>"));

    // The feedback endpoint answers "ok" and keeps each query string.
    const Fetched ok = Fetch(site.Url("Core.php?act=start&ver=1.2.11&id=42"));
    EXPECT_EQ(ok.bytes, "ok");
    Fetch(site.Url("Core.php?act=send&n=3"));
    EXPECT_EQ(site.FeedbackLog(), "act=start&ver=1.2.11&id=42\nact=send&n=3\n");
}

TEST(DemoSite, StartPageLinksAreTheCommandsTheProgramRuns) {
    DemoSite site;
    const std::string page = ReadFile(site.Root() + "minisite.php");
    std::vector<std::string> links;
    const std::string start = "href=\"zuvozivi:";
    for (auto at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
        const auto from = at + start.size() - 9, to = page.find('"', from);
        std::string link = page.substr(from, to - from);
        for (auto amp = link.find("&amp;"); amp != std::string::npos; amp = link.find("&amp;", amp + 1))
            link.replace(amp, 5, "&");
        links.push_back(link);
    }
    ASSERT_EQ(links.size(), 5u);
    // The encoded form is recognised by the absence of any ".". The local
    // paths go encoded too: a browser hands "<" on as "%3C".
    for (const std::size_t encoded : {1u, 4u}) EXPECT_EQ(links[encoded].find('.'), std::string::npos) << links[encoded];

    const std::string detail = site.Url("mirvex/detail-");
    const TPageCommand expected[] = {
        TDownloadCommand{site.Url("files/game2.jar"), detail + "game2.html", "mirvex-puzzle", site.Url("files/game2.png")},
        TDownloadCommand{site.Url("files/game3.jar"), detail + "game3.html", "迷宫象棋", site.Url("files/game2.png")},
        TInfoCommand{detail + "book1.html"},
        TTextNoteCommand{"Mirvex-demo-note-1.2:charge-the-phone-before-sending."},
        TLocalFilesCommand{{site.Root() + "files/pic1.png", "/tmp/tavrin-demo/ring1.mid"}},
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_TRUE(ParsePageCommand(links[i]) == expected[i]) << links[i];
    }
}

}  // namespace
}  // namespace tavrin::site
