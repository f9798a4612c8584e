// `tavrin-cli get` against a real nginx on loopback: whole files byte for
// byte, redirects, resume with Range, the local file name, and failures
// with the engine's codes and texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/UniqueFd.h"
#include "tests/e2e/Cli.h"
#include "tests/e2e/Peers.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class HttpGet : public ::testing::Test {
protected:
    HttpGet() {
        WriteFile(www / "files/a.bin", content);
        WriteFile(www / "empty.bin", "");
        WriteFile(www / "index.html", "<html>home</html>");
        WriteFile(www / "files/a b.bin", "spaced");
    }

    // Several MiB of random bytes, an odd size so no block boundary lines up.
    const std::string content = RandomBytes(4 * 1024 * 1024 + 4099, 7);
    ScratchFolder www, work;
    NginxServer nginx{www.path()};
};

TEST_F(HttpGet, DownloadsWholeFilesByteForByte) {
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"/files/a.bin", content},
        {"/old", content},  // 302 to /files/a.bin, followed
        {"/empty.bin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string out = work / "out.bin";
        fs::remove(out);
        // A longer working file left by an earlier failed run must not leak
        // its tail into a fresh download.
        WriteFile(out + ".part", std::string(content.size() + 1000, 'j'));
        const RunResult r = RunCli({"get", nginx.Url(c.path), "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Quiet on success: no progress line when stderr is not a terminal.
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::exists(out));
        EXPECT_TRUE(ReadFile(out) == c.expected) << "the downloaded bytes differ";
        EXPECT_FALSE(fs::exists(out + ".part"));
    }
}

TEST_F(HttpGet, NamesTheFileAfterTheAddressOrIndexHtml) {
    struct Case {
        std::string path, name, expected;
    };
    const Case cases[] = {
        {"/files/a.bin", "a.bin", content},
        {"/", "index.html", "<html>home</html>"},               // nothing after the last "/"
        {"/files/a.bin?v=1", "index.html", content},            // "?" is no file-name character
        {"/files/a.bin#part2", "a.bin", content},               // the fragment is neither sent nor a name
        {"/files/a b.bin", "a b.bin", "spaced"},                // the blank goes out escaped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ScratchFolder cwd;
        // The options may come before the address.
        const RunResult r = RunCli({"get", "--timeout", "20000", nginx.Url(c.path)}, cwd.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(cwd / c.name) == c.expected) << "wrong or missing " << c.name;
    }
}

TEST_F(HttpGet, ResumeKeepsThePrefixAndAppendsTheRest) {
    // The partial data is where an earlier tool left it (FILE) or where a
    // failed run of ours left it (FILE.part); -c continues either.
    const size_t prefix = 1024 * 1024 + 5;
    for (const std::string partialName : {"a.bin", "a.bin.part"}) {
        SCOPED_TRACE(partialName);
        ScratchFolder cwd;
        WriteFile(cwd / partialName, content.substr(0, prefix));
        const RunResult r = RunCli({"get", nginx.Url("/files/a.bin"), "-c"}, cwd.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(cwd / "a.bin") == content) << "the resumed file differs";
        EXPECT_FALSE(fs::exists(cwd / "a.bin.part"));
    }
    // Only the rest travelled: nginx answered the Range requests with 206.
    const std::string rest = std::to_string(content.size() - prefix);
    EXPECT_THAT(nginx.AccessLog(), HasSubstr("\" 206 " + rest + " "));
    EXPECT_THAT(nginx.AccessLog(), Not(HasSubstr("\" 200 ")));
}

TEST_F(HttpGet, ResumeOfAWholeFileIsASuccessThatKeepsIt) {
    // nginx answers bytes=SIZE- with 416 and "bytes */SIZE": nothing is
    // missing, so FILE stays as it is under its name, now and next time.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 0) WriteFile(work / "a.bin", content);
        const RunResult r = RunCli({"get", nginx.Url("/files/a.bin"), "-c"}, work.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ReadFile(work / "a.bin") == content) << "the whole file was changed";
        EXPECT_FALSE(fs::exists(work / "a.bin.part"));
    }
    EXPECT_THAT(nginx.AccessLog(), HasSubstr("\" 416 "));
}

TEST_F(HttpGet, NodesThatAreNoRegularFileAreWrittenIntoDirectly) {
    // Standard output and a FIFO get the bytes as they are; neither is
    // replaced by a file of the same name.
    const std::string small = content.substr(0, 40000);  // fits a pipe's buffer: nobody has to read meanwhile
    WriteFile(www / "small.bin", small);
    {
        ScratchFolder cwd;
        const RunResult r = RunCli({"get", nginx.Url("/small.bin"), "-o", "-"}, cwd.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == small) << "standard output got " << r.out.size() << " bytes";
        EXPECT_TRUE(fs::is_empty(cwd.path())) << "a file was made for standard output";
    }
    {
        ScratchFolder cwd;
        const std::string fifo = cwd / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Our end is open before the download starts, so its writes go
        // through at once and land in the pipe.
        const platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader);
        const RunResult r = RunCli({"get", nginx.Url("/small.bin"), "-o", fifo});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string got;
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        EXPECT_TRUE(got == small) << "the FIFO got " << got.size() << " bytes";
        EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
        EXPECT_FALSE(fs::exists(fifo + ".part"));
    }
}

TEST_F(HttpGet, FailuresExitOneWithTheErrorAndLeaveNoFile) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{nginx.Url("/missing.bin")}, "error 404: Not Found\n"},
        // A plain HTTP server where TLS was expected.
        {{"https://127.0.0.1:" + std::to_string(nginx.port()) + "/files/a.bin"},
         "error 11: 127.0.0.1 does not speak HTTPS on this port!\n"},
        {{"gopher://127.0.0.1/files/a.bin"}, "error 1: Invalid URL!\n"},
        {{"--lang", "2052", "gopher://127.0.0.1/a.bin"}, "error 1: 无效的URL！\n"},
        {{nginx.Url("/loop")}, "error 302: Too many redirects!\n"},  // /loop sends us to /loop
        {{"http://127.0.0.1:" + std::to_string(FreePort()) + "/a.bin"}, "error "},  // nobody listens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ScratchFolder cwd;
        std::vector<std::string> args = {"get", "-o", "out.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, cwd.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(cwd / "out.bin"));
        EXPECT_FALSE(fs::exists(cwd / "out.bin.part"));
    }
}

TEST_F(HttpGet, VerbosePrintsEveryMessageWithItsType) {
    const RunResult r = RunCli({"get", "-v", nginx.Url("/files/a.bin"), "-o", work / "a.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[0] Connecting to127.0.0.1 ..."));
    EXPECT_THAT(r.err, HasSubstr("[1] GET /files/a.bin HTTP/1.1\nHost: 127.0.0.1:"));
    EXPECT_THAT(r.err, HasSubstr("[2] HTTP/1.1 200 OK\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("\r")));
}

}  // namespace
}  // namespace tavrin::e2e
