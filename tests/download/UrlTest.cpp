#include "download/Url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::download {
namespace {

struct UrlCase {
    const char* url;
    bool valid;
    bool isFtp = false;
    const char* server = "";
    uint16_t port = 0;
    const char* path = "";
    const char* contentFilename = "";
    bool useHttpUser = false;
    const char* httpUser = "";
    const char* httpPassword = "";
    const char* ftpUser = "anonymous";
    const char* ftpPassword = "tavrin@localhost";
};

const UrlCase kUrls[] = {
    {"HTTP://Example.com/a/song.mp3", true, false, "Example.com", 80, "/a/song.mp3", "song.mp3"},
    {"http://example.com", true, false, "example.com", 80, "/", ""},
    {"http://example.com:8080/get?id=3/x.mp3", true, false, "example.com", 8080, "/get?id=3/x.mp3", "x.mp3"},
    {"http://example.com:/a", true, false, "example.com", 80, "/a", "a"},
    {"http://user:pw@example.com/f", true, false, "example.com", 80, "/f", "f", true, "user", "pw"},
    {"http://user:@example.com/f", true, false, "example.com", 80, "/f", "f", true, "user", ""},
    // A user without ":" is no http credentials, but it is no server name either.
    {"http://user@example.com/f", true, false, "example.com", 80, "/f", "f"},
    // "@" only in the path or query: no credentials.
    {"http://example.com/mail@home/x", true, false, "example.com", 80, "/mail@home/x", "x"},
    {"http://example.com/r?to=http://a:b@c/", true, false, "example.com", 80, "/r?to=http://a:b@c/", ""},
    // No "/" after the "@": the test fails and "u:p@example.com" is no server.
    {"http://u:p@example.com", false},
    {"ftp://files.example.com/pub/a.zip", true, true, "files.example.com", 21, "/pub/a.zip", "a.zip"},
    {"FTP://bob:s3cret@files.example.com:2121/pub/a.zip", true, true, "files.example.com", 2121, "/pub/a.zip",
     "a.zip", false, "", "", "bob", "s3cret"},
    {"ftp://bob:p@ss@host/x", true, true, "host", 21, "/x", "x", false, "", "", "bob", "p@ss"},
    {"ftp://bob@host/x", true, true, "host", 21, "/x", "x", false, "", "", "bob", "tavrin@localhost"},
    {"https://example.com/a", true, false, "example.com", 443, "/a", "a"},
    {"HTTPS://u:p@example.com:8443/f?x", true, false, "example.com", 8443, "/f?x", "f?x", true, "u", "p"},
    {"https://example.com:/", true, false, "example.com", 443, "/", ""},
    {"https:/example.com/a", false},
    {"httpss://example.com/a", false},
    {"file:///etc/passwd", false},
    {"example.com/a", false},
    {"http:/example.com/a", false},
    {"http:///a", false},
    {"http://example.com:0/a", false},
    {"http://example.com:65536/a", false},
    {"http://example.com:80a/a", false},
    {"http://example.com\r\nX-Evil: 1/a", false},
    // A fragment is never part of what is asked for.
    {"http://example.com/a/song.mp3#t=30", true, false, "example.com", 80, "/a/song.mp3", "song.mp3"},
    {"http://example.com:8080#top", true, false, "example.com", 8080, "/", ""},
    {"ftp://files.example.com/pub/a.zip?x#y/z", true, true, "files.example.com", 21, "/pub/a.zip?x", "a.zip?x"},
};

TEST(ParseUrl, Table) {
    for (const auto& c : kUrls) {
        SCOPED_TRACE(c.url);
        const auto parsed = ParseUrl(c.url);
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!parsed) continue;
        EXPECT_EQ(parsed->IsFtp, c.isFtp);
        std::string scheme(c.url, std::string_view(c.url).find("://") + 3);
        for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(parsed->SchemePrefix, scheme);
        EXPECT_EQ(parsed->IsHttps, scheme == "https://");
        EXPECT_EQ(parsed->Server, c.server);
        EXPECT_EQ(parsed->Port, c.port);
        EXPECT_EQ(parsed->Path, c.path);
        EXPECT_EQ(parsed->ContentFilename, c.contentFilename);
        EXPECT_EQ(parsed->UseHttpUser, c.useHttpUser);
        if (c.useHttpUser) {
            EXPECT_EQ(parsed->HttpUserName, c.httpUser);
            EXPECT_EQ(parsed->HttpPassword, c.httpPassword);
        }
        EXPECT_EQ(parsed->FtpUserName, c.ftpUser);
        EXPECT_EQ(parsed->FtpPassword, c.ftpPassword);
    }
}

TEST(ParseUrl, OwnerCredentialsStayUnlessTheAddressNamesItsOwn) {
    const UrlCredentials owner{"ou", "op", "fu", "fp"};

    auto plain = ParseUrl("http://example.com/a", owner);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->UseHttpUser);  // the address decides, whatever the owner had set
    EXPECT_EQ(plain->HttpUserName, "ou");
    EXPECT_EQ(plain->FtpUserName, "fu");
    EXPECT_EQ(plain->FtpPassword, "fp");

    auto ftp = ParseUrl("ftp://x:y@host/a", owner);
    ASSERT_TRUE(ftp);
    EXPECT_EQ(ftp->FtpUserName, "x");
    EXPECT_EQ(ftp->FtpPassword, "y");
    EXPECT_EQ(ftp->HttpUserName, "ou");
}

TEST(FtpPathFromUrlPath, DecodesEscapesAndRefusesControlCharacters) {
    const struct {
        const char* path;
        std::optional<std::string> expected;
    } kCases[] = {
        {"/pub/a%20b.bin", "/pub/a b.bin"},
        {"/%E4%B8%AD%e6%96%87.mp3", "/\xE4\xB8\xAD\xE6\x96\x87.mp3"},
        {"/100%25/x%", "/100%/x%"},
        {"/a%2/b%zz", "/a%2/b%zz"},  // no escape: kept as it is
        {"/a%0D%0ADELE%20x", std::nullopt},
        {"/a%0aDELE x", std::nullopt},
        {"/a%00b", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(FtpPathFromUrlPath(c.path), c.expected) << c.path;
}

TEST(ResolveLocation, Table) {
    const char* base = "http://u:p@example.com:8080/dir/song.mp3?x=1";
    const struct {
        const char* location;
        const char* expected;
    } kCases[] = {
        {"http://mirror.example.org/s.mp3", "http://mirror.example.org/s.mp3"},
        {"FTP://files/s.mp3", "FTP://files/s.mp3"},
        {"//cdn.example.org/s.mp3", "http://cdn.example.org/s.mp3"},
        {"/other/s.mp3", "http://u:p@example.com:8080/other/s.mp3"},
        {"s2.mp3", "http://u:p@example.com:8080/dir/s2.mp3"},
        {"?x=2", "http://u:p@example.com:8080/dir/song.mp3?x=2"},
        {"/next?u=http://a/b", "http://u:p@example.com:8080/next?u=http://a/b"},
    };
    for (const auto& c : kCases) EXPECT_EQ(ResolveLocation(base, c.location), c.expected) << c.location;

    EXPECT_EQ(ResolveLocation("http://example.com", "a.mp3"), "http://example.com/a.mp3");
    EXPECT_EQ(ResolveLocation("", "/a.mp3"), "/a.mp3");  // nothing to resolve against
}

}  // namespace
}  // namespace tavrin::download
