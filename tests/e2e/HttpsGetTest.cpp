// `tavrin-cli get` over https:// against a real nginx with certificates the
// test made (TestPki): whole files byte for byte whatever the TLS record
// size, chunked bodies, resume, redirects between the schemes, the CONNECT
// tunnel of a real tinyproxy; and the failures: certificates that must not
// be trusted, handshakes that fail or never finish, and connections that end
// without close_notify.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/e2e/Cli.h"
#include "tests/e2e/Peers.h"
#include "tests/e2e/TestPki.h"
#include "tests/e2e/TlsPeer.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string kClosedEarly = "error 0: Connection closed before the whole file arrived\n";

std::string Port(std::uint16_t port) { return std::to_string(port); }

class HttpsGet : public ::testing::Test {
protected:
    HttpsGet() {
        WriteFile(www / "files/a.bin", content);
        // nginx sends what server-side includes make in chunks.
        WriteFile(www / "files/chunked.shtml", "<!--# include file=\"/files/a.bin\" -->");
    }

    // The run's CA is trusted only through --cacert.
    RunResult Get(std::vector<std::string> args, const std::string& cwd = {}) const {
        args.insert(args.begin(), {"get", "--cacert", TestPki::Get().caFile});
        return RunCli(args, cwd);
    }

    const std::string content = RandomBytes(3 * 1024 * 1024 + 1237, 23);
    ScratchFolder www, work;
};

TEST_F(HttpsGet, DownloadsByteForByteWhateverTheRecordSize) {
    // Records of odd sizes end anywhere in the response header, the chunk
    // lines and the reader's blocks.
    for (const int recordSize : {16384, 1000, 333}) {
        SCOPED_TRACE(recordSize);
        HttpsNginx nginx(www.path(), recordSize);
        const std::string https = "https://127.0.0.1:" + Port(nginx.port());
        const std::string http = "http://127.0.0.1:" + Port(nginx.httpPort());
        const struct {
            std::string url;
            std::string seen;  // in the -v output
        } cases[] = {
            {https + "/files/a.bin", "[2] HTTP/1.1 200 OK\n"},
            // By name: SNI, and the certificate's DNS name checked.
            {"https://localhost:" + Port(nginx.port()) + "/files/a.bin", "Secure connection to localhost: TLSv1."},
            {https + "/files/chunked.shtml", "Transfer-Encoding: chunked"},
            {http + "/to-https", "[1] GET /files/a.bin HTTP/1.1\nHost: 127.0.0.1:" + Port(nginx.port())},
            {https + "/to-http", "[1] GET /files/a.bin HTTP/1.1\nHost: 127.0.0.1:" + Port(nginx.httpPort())},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            const std::string out = work / "out.bin";
            fs::remove(out);
            const RunResult r = Get({"-v", c.url, "-o", out});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_THAT(r.err, HasSubstr(c.seen));
            EXPECT_TRUE(ReadFile(out) == content) << "the downloaded bytes differ";
            EXPECT_FALSE(fs::exists(out + ".part"));
        }
    }
}

TEST_F(HttpsGet, ResumeAsksForTheRestOnly) {
    HttpsNginx nginx(www.path(), 1000);
    const size_t prefix = 1024 * 1024 + 17;
    WriteFile(work / "a.bin.part", content.substr(0, prefix));
    const RunResult r = Get({nginx.Url("/files/a.bin"), "-c"}, work.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(work / "a.bin") == content) << "the resumed file differs";
    EXPECT_THAT(nginx.AccessLog(), HasSubstr("\" 206 " + std::to_string(content.size() - prefix) + " "));
}

TEST_F(HttpsGet, DowngradeToHttpCarriesNoAuthorization) {
    HttpsNginx nginx(www.path());
    const std::string url = "https://user:s3cret@127.0.0.1:" + Port(nginx.port()) + "/to-http";
    const RunResult r = Get({"-v", url, "-o", work / "a.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(work / "a.bin") == content);
    // The first request (over TLS) has it; the one in the clear does not.
    const size_t first = r.err.find("[1] GET /to-http ");
    const size_t second = r.err.find("[1] GET /files/a.bin ");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_THAT(r.err.substr(first, second - first), HasSubstr("\nAuthorization: Basic "));
    const std::string plainRequest = r.err.substr(second, r.err.find("\n[", second) - second);
    EXPECT_THAT(plainRequest, Not(HasSubstr("Authorization")));
}

TEST_F(HttpsGet, UntrustedCertificatesFailWithTheirErrorAndWriteNothing) {
    HttpsNginx nginx(www.path());
    const std::string atLocalhost = "https://localhost:";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{atLocalhost + Port(nginx.expiredPort()) + "/files/a.bin"},
         "error 9: The certificate of localhost has expired or is not valid yet!\n"},
        {{atLocalhost + Port(nginx.otherNamePort()) + "/files/a.bin"},
         "error 8: The certificate does not belong to localhost!\n"},
        {{"--lang", "2052", atLocalhost + Port(nginx.otherNamePort()) + "/files/a.bin"},
         "error 8: 证书与服务器名 localhost 不符！\n"},
        {{atLocalhost + Port(nginx.otherCaPort()) + "/files/a.bin"},
         "error 7: The certificate of localhost is not trusted!\n"},
        // A server that speaks plain HTTP where TLS was expected.
        {{"https://127.0.0.1:" + Port(nginx.httpPort()) + "/files/a.bin"},
         "error 11: 127.0.0.1 does not speak HTTPS on this port!\n"},
        {{"--lang", "1028", "https://127.0.0.1:" + Port(nginx.httpPort()) + "/files/a.bin"},
         "error 11: 服務器 127.0.0.1 在該端口上不支持HTTPS！\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ScratchFolder cwd;
        std::vector<std::string> args = {"-o", "out.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Get(args, cwd.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(cwd / "out.bin"));
        EXPECT_FALSE(fs::exists(cwd / "out.bin.part"));
    }
    // Without --cacert the test CA is nobody the system trusts.
    ScratchFolder cwd;
    const RunResult r = RunCli({"get", nginx.Url("/files/a.bin"), "-o", "out.bin"}, cwd.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("error 7: The certificate of 127.0.0.1 is not trusted!\n"));
    EXPECT_TRUE(cwd.Entries().empty());
}

TEST_F(HttpsGet, HandshakesThatFailOrNeverEnd) {
    using namespace testsupport;
    const struct {
        const char* name;
        Script script;
        std::string error;
    } cases[] = {
        {"silent server", {Stall()}, "error 3: Time out!\n"},
        {"plain HTTP answer", {Send("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"), Close()},
         "error 11: 127.0.0.1 does not speak HTTPS on this port!\n"},
        {"closed at once", {Close()}, "error 10: Secure connection to 127.0.0.1 failed!\n"},
        {"garbage", {Send(std::string("\x16\x03\x03\x00\x02\x02\x28", 7)), Close()},
         "error 10: Secure connection to 127.0.0.1 failed!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder cwd;
        ScriptedPeer peer({c.script});
        const RunResult r =
            Get({"--timeout", "1000", "https://127.0.0.1:" + Port(peer.Port()) + "/f.bin", "-o", "f.bin"}, cwd.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_TRUE(cwd.Entries().empty());
    }
}

TEST_F(HttpsGet, AnEndWithoutCloseNotifyCompletesOnlyAFramedBody) {
    const std::string body = content.substr(0, 300000);
    const std::string lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string closeHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";  // the end ends the body
    const struct {
        const char* name;
        std::string response;
        bool closeNotify;
        bool complete;
    } cases[] = {
        {"Content-Length reached", lengthHead + body, false, true},
        {"Content-Length not reached", lengthHead + body.substr(0, 200001), false, false},
        {"Content-Length not reached, close_notify", lengthHead + body.substr(0, 200001), true, false},
        {"no length, close_notify", closeHead + body, true, true},
        // Someone may have cut the stream: nothing says the body is whole.
        {"no length, no close_notify", closeHead + body, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder cwd;
        TlsPeer peer(TestPki::Get().good, c.response, c.closeNotify);
        const RunResult r = Get({peer.Url("/f.bin"), "-o", "f.bin"}, cwd.path());
        EXPECT_EQ(peer.Finish(), "");
        if (c.complete) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(ReadFile(cwd / "f.bin") == body) << "FILE differs from the body";
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_THAT(r.err, HasSubstr(kClosedEarly));
            EXPECT_FALSE(fs::exists(cwd / "f.bin")) << "an incomplete download became FILE";
        }
    }
}

TEST_F(HttpsGet, TunnelsThroughAProxyWithConnect) {
    HttpsNginx nginx(www.path(), 1000);
    TinyProxy proxy(ProxyUser{"proxyuser", "pr0xy-s3cret"});
    const std::string proxyAddress = "127.0.0.1:" + Port(proxy.port());
    const struct {
        std::vector<std::string> extra;
        int exitCode;
        std::string error;
    } cases[] = {
        {{}, 1, "error 407: "},
        {{"--proxy-user", "proxyuser:pr0xy-s3cret"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? "no user" : c.extra.back());
        const std::string out = work / "a.bin";
        fs::remove(out);
        std::vector<std::string> args = {"-v", nginx.Url("/files/a.bin"), "--proxy", proxyAddress, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = Get(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_THAT(r.err, HasSubstr("[1] CONNECT 127.0.0.1:" + Port(nginx.port()) + " HTTP/1.1\n"));
        EXPECT_EQ(ReadFile(out) == content, c.exitCode == 0);
        if (c.exitCode == 0) {
            // Inside the tunnel the server gets its own form of the request,
            // and the proxy's credentials stay with the proxy.
            const std::string inner = r.err.substr(r.err.find("[1] GET "));
            EXPECT_THAT(inner, HasSubstr("[1] GET /files/a.bin HTTP/1.1\n"));
            EXPECT_THAT(inner.substr(0, inner.find("\n[")), Not(HasSubstr("Proxy-Authorization")));
        }
    }
    EXPECT_THAT(proxy.Log(), HasSubstr("CONNECT"));
}

}  // namespace
}  // namespace tavrin::e2e
