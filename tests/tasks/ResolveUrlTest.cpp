// ResolveDownloadUrl against a scripted web server: one HEAD, the answer's
// head decides.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/tasks/ResolveUrl.h"
#include "download/HttpRequest.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::tasks {
namespace {

using namespace tavrin::testsupport;

TEST(ResolveUrl, AnswersDecideTheAddress) {
    struct Case {
        const char* answer;
        const char* path;
        std::string expected;  // "=" : the address itself; "" : nothing
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "/a.jar", "="},
        {"HTTP/1.1 302 Found\r\nLocation: /files/a.jar\r\n\r\n", "/old", "/files/a.jar"},
        {"HTTP/1.1 301 Moved\r\nlocation:   http://127.0.0.2:81/x.mp3  \r\n\r\n", "/old", "http://127.0.0.2:81/x.mp3"},
        {"HTTP/1.1 302 Found\r\nLOCATION: b.jar\r\n\r\n", "/dir/a.jar", "/dir/b.jar"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "/gone", ""},
        {"HTTP/1.1 302 Found\r\n\r\n", "/nowhere", ""},  // a redirect without an address
        {"garbage\r\n\r\n", "/x", ""},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer({{ExpectHead(), Send(c.answer), Close()}});
        const std::string url = peer.Url(c.path);
        std::string expected = c.expected;
        if (expected == "=") expected = url;
        else if (!expected.empty() && expected[0] == '/') expected = peer.Url(expected);
        EXPECT_EQ(ResolveDownloadUrl("  " + url + " "), expected) << c.answer;
        ASSERT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST(ResolveUrl, SendsTheSystemsHeadRequest) {
    const Script ok{ExpectHead(), Send("HTTP/1.1 200 OK\r\n\r\n"), Close()};
    ScriptedPeer peer({ok, ok});
    const std::string url = peer.Url("/p/a.jar?x=1");
    ASSERT_EQ(ResolveDownloadUrl(url), url);
    // Without a scheme the address is an http one.
    ASSERT_EQ(ResolveDownloadUrl(url.substr(7)), url);
    ASSERT_TRUE(peer.Finish()) << peer.Failures();
    EXPECT_EQ(peer.Received().at(0),
              "HEAD /p/a.jar?x=1 HTTP/1.1\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(peer.Port()) + "\r\n\r\n");
}

TEST(ResolveUrl, TheJarsCookiesFollowTheHostLineOnOneLine) {
    struct Jar : download::ICookieJar {
        std::optional<std::string> CookiesFor(const std::string& url) override {
            asked.push_back(url);
            return answer;
        }
        std::vector<std::string> asked;
        std::optional<std::string> answer;
    } jar;
    const Script ok{ExpectHead(), Send("HTTP/1.1 200 OK\r\n\r\n"), Close()};
    ScriptedPeer peer({ok, ok});
    const std::string url = peer.Url("/p/a.jar");
    jar.answer = "sid=42; x=1\r\nX-Injected: 1";
    ASSERT_EQ(ResolveDownloadUrl(url, 10000, &jar), url);
    jar.answer = "";  // a jar with nothing for the address: no Cookie line
    ASSERT_EQ(ResolveDownloadUrl(url, 10000, &jar), url);
    ASSERT_TRUE(peer.Finish()) << peer.Failures();
    EXPECT_EQ(jar.asked, (std::vector<std::string>{url, url}));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n";
    const std::string first = peer.Received().at(0);
    EXPECT_EQ(first.substr(first.find(host)), host + "Cookie: sid=42; x=1X-Injected: 1\r\n\r\n");
    const std::string second = peer.Received().at(1);
    EXPECT_EQ(second.substr(second.find(host)), host + "\r\n");
}

TEST(ResolveUrl, SilentServerAndRefusedConnectGiveNothing) {
    {
        ScriptedPeer peer({{ExpectHead(), Stall()}});
        EXPECT_EQ(ResolveDownloadUrl(peer.Url("/a.jar"), 300), "");
    }
    // Port 1 on loopback: nothing listens there.
    EXPECT_EQ(ResolveDownloadUrl("http://127.0.0.1:1/a.jar", 2000), "");
}

TEST(ResolveUrl, OtherSchemesPassUnchanged) {
    EXPECT_EQ(ResolveDownloadUrl(" ftp://127.0.0.1:2121/a.jar"), "ftp://127.0.0.1:2121/a.jar");
    EXPECT_EQ(ResolveDownloadUrl("https://127.0.0.1:1/a.jar"), "https://127.0.0.1:1/a.jar");
}

}  // namespace
}  // namespace tavrin::tasks
