// `tavrin-cli get --proxy` through a real tinyproxy to a real nginx, with
// and without Basic proxy authorization; the proxy password never shows in
// the -v output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Cli.h"
#include "tests/e2e/Peers.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ProxyGet : public ::testing::Test {
protected:
    // Runs after nginx has started; a static file written now is served by later requests.
    ProxyGet() { WriteFile(www / "files/a.bin", content); }

    // host:port without a scheme, the form passed to --proxy.
    std::string Proxy(const TinyProxy& proxy) const { return "127.0.0.1:" + std::to_string(proxy.port()); }

    // 2,097,485 bytes, which is 333 past 2 MiB.
    const std::string content = RandomBytes(2 * 1024 * 1024 + 333, 11);
    ScratchFolder www, work;
    NginxServer nginx{www.path()};
};

TEST_F(ProxyGet, DownloadsThroughTheProxy) {
    TinyProxy proxy;
    const RunResult r = RunCli({"get", nginx.Url("/files/a.bin"), "--proxy", Proxy(proxy), "-o", work / "a.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both buffers.
    EXPECT_TRUE(ReadFile(work / "a.bin") == content);
    // The request went through the proxy in its absolute form.
    EXPECT_THAT(proxy.Log(), HasSubstr("GET " + nginx.Url("/files/a.bin") + " HTTP/1.1"));
}

TEST_F(ProxyGet, ProxyAuthorization) {
    const ProxyUser user{"proxyuser", "pr0xy-s3cret"};
    TinyProxy proxy(user);
    struct Case {
        std::vector<std::string> extra;
        int exitCode;
        std::string error;
    };
    // Cases run in this order: missing credentials get 407, wrong ones 401, right ones succeed. An
    // empty expected error matches any stderr.
    const Case cases[] = {
        {{}, 1, "error 407: "},
        // tinyproxy answers wrong credentials with 401 rather than 407.
        {{"--proxy-user", "proxyuser:wrong"}, 1, "error 401: "},
        {{"--proxy-user", "proxyuser:pr0xy-s3cret"}, 0, ""},
    };
    for (const auto& c : cases) {
        // Labels each case by its credential argument.
        SCOPED_TRACE(c.extra.empty() ? "no user" : c.extra.back());
        const std::string out = work / "a.bin";
        std::vector<std::string> args = {"get", nginx.Url("/files/a.bin"), "--proxy", Proxy(proxy), "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        // The same output path is reused and the success case comes last, so no earlier case can
        // see a file it left behind.
        EXPECT_EQ(ReadFile(out) == content, c.exitCode == 0);
    }
}

TEST_F(ProxyGet, VerboseOutputMasksTheProxyPassword) {
    TinyProxy proxy(ProxyUser{"proxyuser", "pr0xy-s3cret"});
    const RunResult r = RunCli({"get", "-v", nginx.Url("/files/a.bin"), "--proxy", Proxy(proxy),
                                "--proxy-user", "proxyuser:pr0xy-s3cret", "-o", work / "a.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[1] GET " + nginx.Url("/files/a.bin") + " HTTP/1.1\n"));
    EXPECT_THAT(r.err, HasSubstr("Proxy-Authorization: Basic ****\n"));
    // The plain password must appear nowhere in stderr, not just off the header line.
    EXPECT_THAT(r.err, Not(HasSubstr("pr0xy-s3cret")));
    EXPECT_THAT(r.err, Not(HasSubstr("cHYvjGx2e1KkPsEwUAo4SSSwL7DwsN")));  // Base64 of user:password
}

}  // namespace
}  // namespace tavrin::e2e
