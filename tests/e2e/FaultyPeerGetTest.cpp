// `tavrin-cli get` against scripted peers that do what real servers do only
// on a bad day: chunked bodies cut at awkward places, bodies that end early,
// silence, a Range request answered with the whole file or the wrong range,
// and headers we cannot trust. A download is
// a success only when the whole body arrived, and FILE then holds exactly
// the body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/e2e/Cli.h"
#include "tests/e2e/TestFiles.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::e2e {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kClosedEarly = "error 0: Connection closed before the whole file arrived\n";

std::string Hex(size_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// The body in chunks of the given sizes (the rest in a last one), with the
// terminating zero chunk when `terminate`.
std::string Chunked(const std::string& body, const std::vector<size_t>& sizes, bool terminate = true) {
    std::string wire;
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        const size_t n = i < sizes.size() ? std::min(sizes[i], body.size() - at) : body.size() - at;
        wire += Hex(n) + (i == 1 ? ";ext=1" : "") + "\r\n" + body.substr(at, n) + "\r\n";
        at += n;
    }
    if (terminate) wire += "0\r\n\r\n";
    return wire;
}

// `bytes` cut before each of the offsets.
std::vector<std::string> CutAt(const std::string& bytes, const std::vector<size_t>& offsets) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at : offsets) {
        pieces.push_back(bytes.substr(from, at - from));
        from = at;
    }
    pieces.push_back(bytes.substr(from));
    return pieces;
}

// A web server that reads the request head and answers with `pieces`, a
// short pause between them so the client sees them in separate reads; then
// it closes, or says no more and keeps the connection until the client
// leaves (`silentAfter`).
testsupport::Script Reply(const std::vector<std::string>& pieces, bool silentAfter = false) {
    testsupport::Script script{testsupport::ExpectHead()};
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) script.push_back(testsupport::Wait(30));
        script.push_back(testsupport::Send(pieces[i]));
    }
    script.push_back(silentAfter ? testsupport::Stall() : testsupport::Close());
    return script;
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

std::string LengthHead(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

const std::string kBadHeader = "error 5: Invalid response header!\n";

// A 206 header for the bytes from `first` to the end of a file of `size`.
std::string RangeHead(size_t first, size_t size) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
           std::to_string(size - 1) + "/" + std::to_string(size) + "\r\nContent-Length: " +
           std::to_string(size - first) + "\r\nConnection: close\r\n\r\n";
}

struct Case {
    std::string name;
    testsupport::Script script;
    std::vector<std::string> extra;
    std::optional<std::string> partial;  // the local FILE before the run (with -c)
    int exitCode;
    std::string error;                   // expected in stderr; empty: stderr empty
    std::optional<std::string> file;     // FILE afterwards; nullopt: must not exist
    std::optional<size_t> partKept;      // size of FILE.part left for -c
};

TEST(FaultyPeerGet, OnlyAWholeBodyIsASuccess) {
    const std::string body = RandomBytes(300000, 9);
    const std::string chunked = kChunkedHead + Chunked(body, {1, 0x1000, 99999});
    const std::string chunkedOpen = kChunkedHead + Chunked(body, {1, 0x1000, 99999}, /*terminate=*/false);
    const size_t headEnd = kChunkedHead.size();
    const std::vector<Case> cases = {
        {"chunked, every line split across reads",
         // Cut inside the status line, the header, a size line, its CR LF,
         // the chunk data and the last chunk.
         Reply(CutAt(chunked, {5, headEnd - 7, headEnd + 1, headEnd + 5, headEnd + 9, headEnd + 5000,
                               chunked.size() - 4})),
         {}, std::nullopt, 0, "", body, std::nullopt},
        {"no length: the close ends the body",
         Reply({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body.substr(0, 100000), body.substr(100000)}),
         {}, std::nullopt, 0, "", body, std::nullopt},
        {"closed short of Content-Length",
         Reply({LengthHead(body.size()) + body.substr(0, 120000)}),
         {}, std::nullopt, 1, kClosedEarly, std::nullopt, 120000},
        {"closed inside a chunk",
         Reply({chunked.substr(0, headEnd + 50000)}),
         {}, std::nullopt, 1, kClosedEarly, std::nullopt, std::nullopt},
        {"closed before the last chunk",
         Reply({chunkedOpen}),
         {}, std::nullopt, 1, kClosedEarly, std::nullopt, std::nullopt},
        {"closed before any answer",
         Reply({}),
         {}, std::nullopt, 1, kClosedEarly, std::nullopt, std::nullopt},
        {"silent after the header",
         Reply({LengthHead(body.size())}, /*silentAfter=*/true),
         {"--timeout", "500"}, std::nullopt, 1, "error 3: Time out!\n", std::nullopt, std::nullopt},
        {"Range ignored: the whole file again with 200",
         Reply({LengthHead(body.size()) + body.substr(0, 70000), body.substr(70000)}),
         {"-c"}, std::string(1000, 'x'), 0, "", body, std::nullopt},
        // bytes=1000- asked; the bytes before 1000 that come again are skipped.
        {"206 from the start: the repeated part is skipped",
         Reply({RangeHead(0, body.size()) + body}),
         {"-c"}, body.substr(0, 1000), 0, "", body, std::nullopt},
        // A mismatch leaves the user's file under its name as it was.
        {"206 from a later offset than asked",
         Reply({RangeHead(2000, body.size()) + body.substr(2000)}),
         {"-c"}, body.substr(0, 1000), 1, kBadHeader, body.substr(0, 1000), std::nullopt},
        {"206 to a request without Range",
         Reply({RangeHead(0, body.size()) + body}),
         {}, std::nullopt, 1, kBadHeader, std::nullopt, std::nullopt},
        {"two different Content-Length values",
         Reply({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body}),
         {}, std::nullopt, 1, kBadHeader, std::nullopt, std::nullopt},
        {"a transfer coding we do not decode",
         Reply({"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n" +
                Chunked(body, {4096})}),
         {}, std::nullopt, 1, "error 5: Unsupported transfer encoding!\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder cwd;
        if (c.partial) WriteFile(cwd / "f.bin", *c.partial);
        // The client may come again; every connection gets the same answer.
        testsupport::ScriptedPeer peer({c.script}, {.repeatLast = true});
        std::vector<std::string> args = {"get", peer.Url("/f.bin"), "-o", "f.bin"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunCli(args, cwd.path());

        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.error.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_THAT(r.err, HasSubstr(c.error));
        }
        if (c.file) {
            EXPECT_TRUE(ReadFile(cwd / "f.bin") == *c.file) << "FILE differs from the body";
        } else {
            EXPECT_FALSE(fs::exists(cwd / "f.bin")) << "a failed download left FILE";
        }
        if (c.partKept) {
            EXPECT_TRUE(ReadFile(cwd / "f.bin.part") == body.substr(0, *c.partKept)) << "FILE.part lost the data";
        }
        if (c.exitCode == 0) {
            EXPECT_TRUE(peer.Finish()) << peer.Failures();
        }
        if (c.partial) {
            ASSERT_FALSE(peer.Received().empty());
            EXPECT_THAT(peer.Received().front(), HasSubstr("\r\nRange: bytes=" + std::to_string(c.partial->size()) + "-\r\n"));
        }
    }
}

}  // namespace
}  // namespace tavrin::e2e
