#include "download/HttpRequest.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin::download {
namespace {

class FakeJar : public ICookieJar {
public:
    explicit FakeJar(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> CookiesFor(const std::string& url) override {
        asked.push_back(url);
        return answer_;
    }
    std::vector<std::string> asked;

private:
    std::optional<std::string> answer_;
};

constexpr CivilDate kToday{2024, 1, 5};

HttpRequestSettings Plain() {
    HttpRequestSettings s;
    s.Server = "example.com";
    s.Port = 80;
    s.Path = "/dl/song.mp3";
    s.Accept = "*/*";
    s.UserAgent = "UA/1";
    s.Connection = "Keep-Alive";
    return s;
}

const std::string kTail = "User-Agent: UA/1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: Keep-Alive";

struct RequestCase {
    const char* name;
    std::function<void(HttpRequestSettings&)> change;
    std::string expected;  // without the closing CR LF CR LF (and body)
};

const RequestCase kRequests[] = {
    {"plain GET", [](HttpRequestSettings&) {},
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n" + kTail},
    {"port 8080 and empty Accept",
     [](HttpRequestSettings& s) {
         s.Port = 8080;
         s.Accept.clear();
     },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com:8080\r\nAccept: \r\n" + kTail},
    {"Host header set by the owner",
     [](HttpRequestSettings& s) {
         s.Port = 8080;
         s.HostHeader = "virtual.example.com";
     },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: virtual.example.com\r\nAccept: */*\r\n" + kTail},
    {"credentials go to Authorization only",
     [](HttpRequestSettings& s) {
         s.UseHttpUser = true;
         s.HttpUserName = "user";
         s.HttpPassword = "pw";
     },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n" + kTail.substr(0, 18) +
         "Authorization: Basic dXNlcjpwdw==\r\n" + kTail.substr(18)},
    {"proxy GET with credentials, port and proxy user",
     [](HttpRequestSettings& s) {
         s.UseProxy = true;
         s.Port = 8080;
         s.UseHttpUser = true;
         s.HttpUserName = "u";
         s.HttpPassword = "p";
         s.ProxyUserName = "pu";
         s.ProxyPassword = "pp";
     },
     "GET http://u:p@example.com:8080/dl/song.mp3 HTTP/1.1\r\nProxy-Authorization: Basic cHU6cHA=\r\n"
     "Host: example.com:8080\r\nAccept: */*\r\n" +
         kTail.substr(0, 18) + "Authorization: Basic dTpw\r\n" + kTail.substr(18)},
    {"proxy user flag without a name still sends Proxy-Authorization",
     [](HttpRequestSettings& s) {
         s.UseProxy = true;
         s.UseProxyUser = true;
         s.ProxyPassword = "pp";
     },
     "GET http://example.com/dl/song.mp3 HTTP/1.1\r\nProxy-Authorization: Basic OnBw\r\nHost: example.com\r\n"
     "Accept: */*\r\n" + kTail},
    {"proxy credentials only through a proxy",
     [](HttpRequestSettings& s) { s.ProxyUserName = "pu"; },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n" + kTail},
    {"ftp through the proxy, anonymous",
     [](HttpRequestSettings& s) {
         s.UseProxy = true;
         s.SchemePrefix = "ftp://";
         s.Server = "files.example.com";
         s.Port = 21;
         s.Path = "/pub/a.zip";
         s.FtpUserName = "anonymous";
         s.FtpPassword = "tavrin@localhost";
     },
     "GET ftp://files.example.com/pub/a.zip HTTP/1.1\r\nHost: files.example.com:21\r\nAccept: */*\r\n" + kTail},
    {"ftp through the proxy with a user and a port",
     [](HttpRequestSettings& s) {
         s.UseProxy = true;
         s.SchemePrefix = "ftp://";
         s.Server = "files.example.com";
         s.Port = 2121;
         s.Path = "/pub/a.zip";
         s.FtpUserName = "bob";
         s.FtpPassword = "pw";
     },
     "GET ftp://bob:pw@files.example.com:2121/pub/a.zip HTTP/1.1\r\nHost: files.example.com:2121\r\n"
     "Accept: */*\r\n" + kTail},
    {"Range when resuming",
     [](HttpRequestSettings& s) { s.StartOffset = 1000; },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n" + kTail.substr(0, 18) +
         "Range: bytes=1000-\r\n" + kTail.substr(18)},
    {"Referer as set",
     [](HttpRequestSettings& s) {
         s.UseReferer = true;
         s.Referer = "http://pages.example.com/list.htm";
     },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\nReferer: http://pages.example.com/list.htm\r\n" +
         kTail},
    {"Referer made from the address when blank",
     [](HttpRequestSettings& s) {
         s.UseReferer = true;
         s.Referer = "  ";
     },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\nReferer: http://example.com/dl/\r\n" + kTail},
    {"GBK bytes escaped before ? only, blanks everywhere",
     [](HttpRequestSettings& s) { s.Path = "/\xB8\xE8/a b~\xC7\xFA.mp3?q=\xB8\xE8/~ x"; },
     "GET /%B8%E8/a%20b%7E%C7%FA.mp3?q=\xB8\xE8/~%20x HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n" + kTail},
    {"blanks through a proxy",
     [](HttpRequestSettings& s) {
         s.UseProxy = true;
         s.Path = "/a b.bin";
     },
     "GET http://example.com/a%20b.bin HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n" + kTail},
    {"line breaks in settings cannot add header lines",
     [](HttpRequestSettings& s) {
         s.UserAgent = "UA/1\r\nX-Evil: 1";
         s.Connection = "close\r\n";
     },
     "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\nUser-Agent: UA/1X-Evil: 1\r\n"
     "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close"},
};

TEST(HttpRequest, ByteExactTable) {
    for (const auto& c : kRequests) {
        SCOPED_TRACE(c.name);
        HttpRequestSettings s = Plain();
        c.change(s);
        const auto request = BuildHttpRequest(s, nullptr, kToday);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->Text, c.expected + "\r\n\r\n");
        EXPECT_EQ(request->LogText, c.expected);
    }
}

TEST(HttpRequest, PostCarriesTypeLengthAndBody) {
    HttpRequestSettings s = Plain();
    s.PostBody = true;
    s.PostType = "application/x-www-form-urlencoded";
    s.Body = "a=1&b=\xE4\xB8\xAD";
    const auto request = BuildHttpRequest(s, nullptr, kToday);
    ASSERT_TRUE(request);
    const std::string expected =
        "POST /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n" +
        kTail + "\r\n\r\na=1&b=\xE4\xB8\xAD";
    EXPECT_EQ(request->Text, expected);
    EXPECT_EQ(request->LogText, expected);  // with a body the whole text is shown
}

TEST(HttpRequest, CookieFromTheJarOrTheFallback) {
    const std::string head = "GET /dl/song.mp3 HTTP/1.1\r\nHost: example.com\r\n";
    const std::string rest = "Accept: */*\r\n" + kTail + "\r\n\r\n";
    HttpRequestSettings s = Plain();
    s.UseCookie = true;

    FakeJar withCookies("sid=42; lang=zh");
    EXPECT_EQ(BuildHttpRequest(s, &withCookies, kToday)->Text, head + "Cookie: sid=42; lang=zh\r\n" + rest);
    EXPECT_EQ(withCookies.asked, std::vector<std::string>{"http://example.com"});

    const std::string fallback = head + "Cookie: iscookies=0; hnol%5Fdate=2024%2D1%2D5\r\n" + rest;
    FakeJar empty(std::nullopt);
    EXPECT_EQ(BuildHttpRequest(s, &empty, kToday)->Text, fallback);
    EXPECT_EQ(BuildHttpRequest(s, nullptr, kToday)->Text, fallback);
    EXPECT_EQ(BuildHttpRequest(s, nullptr, CivilDate{1999, 12, 31})->Text,
              head + "Cookie: iscookies=0; hnol%5Fdate=1999%2D12%2D31\r\n" + rest);
}

TEST(HttpRequest, HeaderOverTheLimitIsRefusedNotCut) {
    HttpRequestSettings s = Plain();
    s.Body = "payload";
    const size_t fixed = BuildHttpRequest(s, nullptr, kToday)->Text.size() - 4 - s.Body.size();
    // A path that fills the header to the byte fits; one byte more does not.
    s.Path = "/" + std::string(kMaxRequestHeader - fixed + s.Path.size() - 1, 'p');
    const auto fits = BuildHttpRequest(s, nullptr, kToday);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->Text.size(), kMaxRequestHeader + 4 + s.Body.size());
    s.Path += 'p';
    EXPECT_FALSE(BuildHttpRequest(s, nullptr, kToday));
    s.Path = "/a";
    s.UserAgent.assign(250000, 'a');
    EXPECT_FALSE(BuildHttpRequest(s, nullptr, kToday));
}

}  // namespace
}  // namespace tavrin::download
