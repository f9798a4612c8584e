// `tavrin-cli get ftp://...` against a real pyftpdlib on loopback: passive
// and active data connections, credentials in the address, resume with
// REST, and the server's refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Cli.h"
#include "tests/e2e/Peers.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class FtpGet : public ::testing::Test {
protected:
    FtpGet() { WriteFile(www / "files/a.bin", content); }

    std::string UrlWith(const std::string& userinfo, const std::string& path) const {
        return "ftp://" + userinfo + "127.0.0.1:" + std::to_string(ftp.port()) + path;
    }

    const std::string content = RandomBytes(3 * 1024 * 1024 + 1001, 5);
    ScratchFolder www, work;
    FtpServer ftp{www.path(), "bob", "s3cret"};
};

TEST_F(FtpGet, DownloadsByteForByte) {
    struct Case {
        std::string userinfo;
        std::vector<std::string> extra;
        std::string logged;  // what the server saw that proves the path taken
    };
    const Case cases[] = {
        {"", {}, "<- PASV"},
        {"", {"--active"}, "<- PORT 127,0,0,1,"},
        {"bob:s3cret@", {"-v"}, "USER 'bob' logged in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        const std::string out = work / "a.bin";
        fs::remove(out);
        std::vector<std::string> args = {"get", UrlWith(c.userinfo, "/files/a.bin"), "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(out) == content) << "the downloaded bytes differ";
        EXPECT_THAT(ftp.Log(), HasSubstr(c.logged));
        // -v shows the dialogue, but never the password.
        EXPECT_THAT(r.err, Not(HasSubstr("s3cret")));
        if (!c.extra.empty() && c.extra.front() == "-v") {
            EXPECT_THAT(r.err, HasSubstr("[1] PASS ****"));
        }
    }
}

TEST_F(FtpGet, ResumeContinuesFromTheLocalSize) {
    const size_t prefix = 1024 * 1024 + 77;
    WriteFile(work / "a.bin", content.substr(0, prefix));
    const RunResult r = RunCli({"get", "-c", UrlWith("", "/files/a.bin")}, work.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(work / "a.bin") == content) << "the resumed file differs";
    EXPECT_THAT(ftp.Log(), HasSubstr("<- REST " + std::to_string(prefix)));
}

TEST_F(FtpGet, EscapedPathAsksForTheDecodedName) {
    WriteFile(www / "files/a b.bin", "spaced");
    const RunResult r = RunCli({"get", UrlWith("", "/files/a%20b.bin"), "-o", work / "spaced.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(work / "spaced.bin"), "spaced");
    EXPECT_THAT(ftp.Log(), HasSubstr("<- RETR /files/a b.bin"));
}

TEST_F(FtpGet, EmptyFileIsAWholeFile) {
    // The data connection closes at once; with SIZE 0 or, when SIZE is
    // refused, with the 226 that follows, the empty file is complete.
    WriteFile(www / "files/empty.bin", "");
    FtpServer noSize{www.path(), "bob", "s3cret", {.size = true}};
    for (const FtpServer* server : {&ftp, &noSize}) {
        SCOPED_TRACE(server == &ftp ? "SIZE 0" : "no SIZE");
        ScratchFolder cwd;
        const RunResult r = RunCli({"get", server->Url("/files/empty.bin"), "--timeout", "5000"}, cwd.path());
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::exists(cwd / "empty.bin"));
        EXPECT_EQ(ReadFile(cwd / "empty.bin"), "");
        EXPECT_FALSE(fs::exists(cwd / "empty.bin.part"));
    }
}

TEST_F(FtpGet, ResumeOnAServerWithoutRestKeepsTheUsersFile) {
    // The server cannot continue: the file the user had stays under its
    // name, whole, and nothing is left beside it.
    FtpServer noRest{www.path(), "bob", "s3cret", {.rest = true}};
    const std::string prefix = content.substr(0, 100000);
    WriteFile(work / "a.bin", prefix);
    const RunResult r = RunCli({"get", "-c", noRest.Url("/files/a.bin")}, work.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("error 2: This site can't resume broken downloads!"));
    EXPECT_TRUE(ReadFile(work / "a.bin") == prefix) << "the user's file was changed";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.bin"});
}

TEST_F(FtpGet, RefusalsExitOneWithTheReplyCode) {
    struct Case {
        std::string url, error;
    };
    const Case cases[] = {
        {UrlWith("bob:wrong@", "/files/a.bin"), "error 530: "},
        {UrlWith("", "/files/missing.bin"), "error 550: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const RunResult r = RunCli({"get", c.url, "-o", work / "out.bin", "--timeout", "20000"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(work / "out.bin"));
    }
}

}  // namespace
}  // namespace tavrin::e2e
