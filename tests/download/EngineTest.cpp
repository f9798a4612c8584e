// The transfer engine against scripted loopback peers: the bytes it sends,
// the bytes that end up in the local file, and the callbacks it gives.
#include "download/zkDownCls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "download/Url.h"
#include "platform/MessageLoop.h"
#include "platform/SocketSelect.h"
#include "tests/download/support/DownloadFixtures.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::download {
namespace {

namespace tp = tavrin::download::testing;
using testsupport::ScratchFolder;
using Error = std::pair<int, std::string>;

// One engine on the test thread: a window that forwards its socket
// notifications, and every event recorded after each step.
class EngineRun {
public:
    // Cookies are off and the agent is fixed so the request text can be compared byte for byte, as
    // RequestTextIsExact does; tests change settings further after construction but before
    // StartDownload.
    EngineRun() {
        settings.UseCookie = false;
        settings.UserAgent = "TestAgent";
    }

    // Runs this thread's message loop until done() holds or the guard ends.
    bool Run(const std::function<bool()>& done) {
        // Take() runs before every check, so done() always sees the events queued up to that
        // point; the result is false when the guard time runs out first.
        return platform::MessageLoop::RunUntil(
            [&] {
                Take();
                return done();
            },
            tp::kGuardMs);
    }
    bool RunUntilClosed() {
        return Run([this] { return closes > 0; });
    }
    bool RunUntilEnd() {
        // Also stops at the first completion or error, for cases where the peer never closes or no
        // connection is ever made.
        return Run([this] { return closes > 0 || completes > 0 || !errors.empty(); });
    }
    // True when any recorded Message event has this Code and contains the text.
    bool SentContains(int type, const std::string& part) const {
        for (const auto& [t, text] : messages) {
            if (t == type && text.find(part) != std::string::npos) return true;
        }
        return false;
    }

    DownloadSettings settings;
    // Runs inside Take, between engine steps, so it can look at the local file as it was when the
    // error was raised.
    std::function<void(const Error&)> onError;  // called as each error is taken
    // Message events as Code and text, in arrival order.
    std::vector<std::pair<int, std::string>> messages;
    std::vector<Error> errors;
    std::vector<int64_t> progress;
    int completes = 0;
    int closes = 0;

private:
    // The events of the steps so far.
    void Take() {
        // Drains every queued event; NextEvent gives an empty result once the queue is empty.
        while (auto event = engine.NextEvent()) {
            switch (event->Type) {
                case EngineEvent::Kind::Message: messages.emplace_back(event->Code, event->Text); break;
                case EngineEvent::Kind::Error:
                    // Errors are kept as number and text, so a test can compare the whole list
                    // with one EXPECT_EQ.
                    errors.emplace_back(event->Failure.Number(), ErrorText(event->Failure, settings.LanguageID));
                    if (onError) onError(errors.back());
                    break;
                case EngineEvent::Kind::Progress: progress.push_back(event->Position); break;
                case EngineEvent::Kind::Complete: ++completes; break;
                case EngineEvent::Kind::Closed: ++closes; break;
                default: break;
            }
        }
    }

public:
    // Only socket notifications are passed on: wparam carries the socket, and lparam packs the
    // select event and its error, which are split apart here; every message returns 0.
    platform::MessageWindow window{[this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == kSocketMessage) {
            engine.HandleSocketMessage(static_cast<int>(w), platform::WSAGetSelectEvent(l),
                                       platform::WSAGetSelectError(l));
        }
        return 0;
    }};
    // Declared after settings and window, so both are already built when the engine is constructed
    // from them.
    TzkDownCls engine{settings, window.Handle()};
};

// A server that reads the request, answers in the given pieces (a short
// pause between them, so they tend to arrive as separate reads) and closes.
tp::Script Answer(const std::vector<std::string>& pieces) {
    // Reads only through the blank line that ends the request headers; a request body would be
    // left unread, so the upload test writes its own script.
    tp::Script script{tp::ExpectUntil("\r\n\r\n")};
    for (const std::string& piece : pieces) {
        script.push_back(tp::Send(piece));
        script.push_back(tp::Wait(20));
    }
    script.push_back(tp::Close());
    return script;
}

// ------------------------------------------------------------------- HTTP

struct ResponseCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string file;   // the local file afterwards
    bool completes;
    // When set, the run must report exactly this one error; when empty, none at all.
    std::optional<Error> error;
};

TEST(EngineHttp, ResponsesLandInTheFileByteExact) {
    const std::string big = tp::RandomBytes(1200000);  // more than two receive blocks
    const ResponseCase cases[] = {
        {"content-length body over several blocks", {tp::HttpOk(big)}, big, true, std::nullopt},
        {"header split across blocks",
         {"HTTP/1.1 200 OK\r\nCont", "ent-Length: 5\r\n\r", "\nhello"},
         "hello", true, std::nullopt},
        {"chunked with split size lines",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r", "\nhello\r\n1", "0\r\n0123456789abcdef\r\n0\r\n\r\n"},
         "hello0123456789abcdef", true, std::nullopt},
        {"no length: the close ends the body", {"HTTP/1.1 200 OK\r\n\r\nabc", "def"}, "abcdef", true, std::nullopt},
        {"interim 100 before the answer",
         {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         "ok", true, std::nullopt},
        {"404: the reason is the error, the body is not written",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
         "", false, Error{404, "Not Found"}},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, peer and engine, so nothing carries over from one case to
        // the next.
        ScratchFolder folder;
        tp::ScriptedPeer server({Answer(c.pieces)});
        EngineRun run;
        // false and 0 ask for no resume, and the local file does not exist yet.
        run.engine.StartDownload(server.Url("/dir/f.bin"), folder / "f.bin", false, 0);
        ASSERT_TRUE(run.RunUntilClosed());
        EXPECT_TRUE(server.Finish()) << server.Failures();
        EXPECT_EQ(tp::FileBytes(folder / "f.bin"), c.file);
        EXPECT_EQ(run.completes > 0, c.completes);
        if (c.completes) {
            ASSERT_FALSE(run.progress.empty());
            // The last progress value is the count of bytes written, here the length of the
            // expected file.
            EXPECT_EQ(run.progress.back(), static_cast<int64_t>(c.file.size()));
        }
        if (c.error) {
            EXPECT_EQ(run.errors, std::vector<Error>{*c.error});
            // After an HTTP error status the engine reports its position as -1.
            EXPECT_EQ(run.engine.Position(), -1);
        } else {
            // The streamed text is built only when the expectation fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(run.errors.empty()) << run.errors.front().second;
        }
    }
}

TEST(EngineHttp, ChunkedBodyCutAnywhereCompletesOnlyWhenWhole) {
    const std::string full =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n";
    // The header is 47 bytes and the chunks 23, so full is 70 bytes and whole is 68: cuts of 68,
    // 69 and 70 must complete, and all shorter ones must not.
    const size_t whole = full.size() - 2;  // through the last chunk's "0\r\n"
    // cut runs up to and including full.size(), so the last run sends the whole answer; cut 0
    // sends nothing before the close.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        ScratchFolder folder;
        tp::ScriptedPeer server({Answer({full.substr(0, cut)})});
        EngineRun run;
        run.engine.StartDownload(server.Url("/c"), folder / "c", false, 0);
        ASSERT_TRUE(run.RunUntilClosed());
        const std::string file = tp::FileBytes(folder / "c");
        EXPECT_EQ(run.completes > 0, cut >= whole);
        EXPECT_TRUE(std::string("helloabc").starts_with(file)) << file;  // never a byte of framing
        if (run.completes > 0) {
            EXPECT_EQ(file, "helloabc");
        }
    }
}

TEST(EngineHttp, RequestTextIsExact) {
    ScratchFolder folder;
    tp::ScriptedPeer server({Answer({tp::HttpOk("x")})});
    EngineRun run;
    // keepPosition with 1000 produces the Range line below, and the Host line carries the peer's
    // port.
    run.engine.StartDownload(server.Url("/dir/a.bin"), folder / "a.bin", true, 1000);
    ASSERT_TRUE(run.RunUntilClosed());
    ASSERT_TRUE(server.Finish()) << server.Failures();
    // The header order and the no-cache lines are part of the expected text, so any change to them
    // fails here.
    EXPECT_EQ(server.Received().at(0),
              "GET /dir/a.bin HTTP/1.1\r\n"
              "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
              "Accept: */*\r\n"
              "User-Agent: TestAgent\r\n"
              "Range: bytes=1000-\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "Connection: Keep-Alive\r\n\r\n");
    // The content file name comes from the last segment of the address path.
    EXPECT_EQ(run.engine.ContentFilename(), "a.bin");
}

struct LocalFileCase {
    const char* name;
    std::optional<std::string> before;  // nothing: the file does not exist
    bool keepPosition;
    int64_t startPos;
    std::string answer;
    std::string range;  // the Range line the request must carry ("" none)
    std::string after;
};

TEST(EngineHttp, LocalFileIsPreparedForResumeAndAppend) {
    // Case one expects 1000 zero bytes followed by the five body bytes, 1005 in all, matching the
    // total in Content-Range; a 200 to a Range request replaces the old file; with keepPosition
    // false even a 200 is appended after the existing "abc".
    const LocalFileCase cases[] = {
        {"keep position on a missing file: zeros, then the body at the offset", std::nullopt, true, 1000,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1004/1005\r\nContent-Length: 5\r\n\r\ntail!",
         "Range: bytes=1000-\r\n",
         std::string(1000, '\0') + "tail!"},
        {"206 continues an existing file", "01234", true, 5,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789",
         "Range: bytes=5-\r\n", "0123456789"},
        {"200 to a resume request rewrites the file", "stale-part", true, 10, tp::HttpOk("whole answer"),
         "Range: bytes=10-\r\n", "whole answer"},
        {"without keep position the body is appended", "abc", false, 0, tp::HttpOk("def"), "", "abcdef"},
    };
    for (const LocalFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder / "sub/dir/file.bin";  // missing folders are made
        if (c.before) {
            // Only cases with a previous file create the folders themselves; the others leave
            // making sub/dir to the engine.
            std::filesystem::create_directories(folder / "sub/dir");
            testsupport::WriteFile(path, *c.before);
        }
        tp::ScriptedPeer server({Answer({c.answer})});
        EngineRun run;
        run.engine.StartDownload(server.Url("/file.bin"), path, c.keepPosition, c.startPos);
        ASSERT_TRUE(run.RunUntilClosed());
        ASSERT_TRUE(server.Finish()) << server.Failures();
        EXPECT_EQ(tp::FileBytes(path), c.after);
        const std::string request = server.Received().at(0);
        if (c.range.empty()) {
            EXPECT_EQ(request.find("Range:"), std::string::npos);
        } else {
            EXPECT_NE(request.find(c.range), std::string::npos) << request;
        }
        EXPECT_GT(run.completes, 0);
        EXPECT_TRUE(run.errors.empty());
    }
}

TEST(EngineHttp, StartingOverKeepsTheBytesUntilTheNewCopyIsWhole) {
    // The server ignores the Range and answers with the whole file: the
    // bytes already in the local file stay as they were until the new copy
    // is complete, and a new copy that breaks off leaves nothing behind.
    const std::string before = "the bytes the user already had";
    const std::string whole = tp::RandomBytes(5000, 4);
    const struct {
        const char* name;
        std::string answer;
        bool completes;
        std::string after;
    } cases[] = {
        {"the new copy breaks off", tp::HttpOk(whole).substr(0, 2000), false, before},
        {"the new copy is whole", tp::HttpOk(whole), true, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder / "f.bin";
        testsupport::WriteFile(path, before);
        {
            tp::ScriptedPeer server({Answer({c.answer})});
            EngineRun run;
            // The start position is the 30 bytes already on disk, so the request asks for the
            // rest, and a 200 answer means starting over.
            run.engine.StartDownload(server.Url("/f.bin"), path, true, static_cast<int64_t>(before.size()));
            ASSERT_TRUE(run.RunUntilClosed());
            EXPECT_EQ(run.completes > 0, c.completes);
            // EXPECT_TRUE with == rather than EXPECT_EQ keeps a failure from printing thousands of
            // random bytes.
            EXPECT_TRUE(tp::FileBytes(path) == c.after);
        }
        // Checked after the inner block has destroyed the engine and server, so no extra file may
        // remain from the new copy, whether it finished or broke off.
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"f.bin"});
    }
}

TEST(EngineHttp, RequestTooLongForTheBufferIsRefusedNotCut) {
    // Cut to fit, the request line would ask for some other resource, and
    // the server's answer to that would be saved as the file.
    ScratchFolder folder;
    tp::ScriptedPeer server({Answer({tp::HttpOk("some other file")})});
    EngineRun run;
    // A path of kMaxRequestHeader characters plus the slash cannot fit, whatever the headers add.
    run.engine.StartDownload(server.Url("/" + std::string(kMaxRequestHeader, 'p')), folder / "long", false, 0);
    // Stops at the error; the run need not reach a Closed event.
    ASSERT_TRUE(run.RunUntilEnd());
    EXPECT_EQ(run.errors, std::vector<Error>{Error(1, "Request too long!")});
    EXPECT_EQ(run.completes, 0);
    // No control socket is left open, and no request line was ever reported as sent.
    EXPECT_EQ(run.engine.ControlSocket(), kNoSocket);
    EXPECT_FALSE(run.SentContains(1, "GET "));
}

TEST(EngineHttp, RequestBodyLargerThanTheSocketBuffersIsSentWhole) {
    // The server reads slowly through a tiny buffer, so sending has to wait
    // for room again and again.
    const std::string body = tp::RandomBytes(8 * 1024 * 1024, 11);
    std::string got;
    // Waits 100 ms before reading so the engine meets full buffers, then reads exactly the body's
    // length.
    tp::ScriptedPeer server({{tp::ExpectUntil("\r\n\r\n"), tp::Wait(100),
                              tp::Do([&](tp::PeerConnection& c) { return c.ReadBytes(body.size(), got); }),
                              tp::Send(tp::HttpOk("ok")), tp::Close()}},
                            tp::PeerOptions{4096});
    ScratchFolder folder;
    EngineRun run;
    // Settings are changed after the engine exists and before StartDownload; the run relies on the
    // engine seeing them at that point.
    run.settings.PostBody = true;
    run.settings.Body = body;
    run.engine.StartDownload(server.Url("/upload"), folder / "answer", false, 0);
    ASSERT_TRUE(run.RunUntilClosed());
    // Only the first 200 characters of the failure text are shown.
    ASSERT_TRUE(server.Finish()) << server.Failures().substr(0, 200);
    EXPECT_TRUE(got == body);
    EXPECT_EQ(tp::FileBytes(folder / "answer"), "ok");
}

struct ProxyCase {
    const char* name;
    std::string url;
    std::string proxyUser, proxyPassword;
    std::string requestLine;
    std::string proxyAuthorization;  // "" when none may be sent
};

TEST(EngineHttp, ProxyGetsTheAbsoluteAddress) {
    // The server names never resolve: only the proxy is connected to.
    const ProxyCase cases[] = {
        {"http address", "http://files.invalid/a.bin", "", "", "GET http://files.invalid/a.bin HTTP/1.1\r\n", ""},
        {"http address with a port", "http://files.invalid:8080/a.bin", "", "",
         "GET http://files.invalid:8080/a.bin HTTP/1.1\r\n", ""},
        {"ftp address fetched by HTTP, proxy credentials", "ftp://files.invalid/pub/a.bin", "pu", "pp",
         "GET ftp://files.invalid/pub/a.bin HTTP/1.1\r\n", "Proxy-Authorization: Basic cHU6cHA=\r\n"},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        tp::ScriptedPeer proxy({Answer({tp::HttpOk("via proxy")})});
        EngineRun run;
        // Each case points the engine at the local proxy with the case's credentials; empty
        // credentials must add no Proxy-Authorization line.
        run.settings.UseProxy = true;
        run.settings.ProxyServer = "127.0.0.1";
        run.settings.ProxyPort = proxy.Port();
        run.settings.ProxyUserName = c.proxyUser;
        run.settings.ProxyPassword = c.proxyPassword;
        run.engine.StartDownload(c.url, folder / "a.bin", false, 0);
        ASSERT_TRUE(run.RunUntilClosed());
        ASSERT_TRUE(proxy.Finish()) << proxy.Failures();
        const std::string request = proxy.Received().at(0);
        // The request line carries the absolute address, scheme included, even for an ftp address
        // fetched through the proxy.
        EXPECT_TRUE(request.starts_with(c.requestLine)) << request;
        if (c.proxyAuthorization.empty()) {
            EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos);
        } else {
            EXPECT_NE(request.find(c.proxyAuthorization), std::string::npos) << request;
        }
        EXPECT_EQ(tp::FileBytes(folder / "a.bin"), "via proxy");
        // The status names the server, not the proxy.
        EXPECT_TRUE(run.SentContains(0, "Connecting tofiles.invalid ..."));
    }
}

struct FailureCase {
    const char* name;
    std::string url;
    std::string localName;
    Error error;
};

TEST(EngineHttp, FailuresBeforeAnyDataAreReportedWithTheirTexts) {
    ScratchFolder folder;
    // One folder serves all cases; "plain" is a regular file, so plain/a cannot be created under
    // it.
    testsupport::WriteFile(folder / "plain", "x");
    // The port is expected to have no listener, so connecting is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(tp::UnusedPort()) + "/a";
    const FailureCase cases[] = {
        // https:// is fetched now: it fails like http:// when nobody listens.
        {"secure address, nobody listens", "https://127.0.0.1:" + std::to_string(tp::UnusedPort()) + "/a", "a",
         {ECONNREFUSED, "Connection to127.0.0.1 failed:" + SystemText(ECONNREFUSED)}},
        {"other scheme", "gopher://127.0.0.1/a", "a", {1, "Invalid URL!"}},
        {"nobody listens", refused, "a", {ECONNREFUSED, "Connection to127.0.0.1 failed:" + SystemText(ECONNREFUSED)}},
        {"local file below a plain file", refused, "plain/a", {4, "Write to file failed!"}},
        // Decoded, the path would end the command and send one of its own.
        {"ftp path with an escaped line break", "ftp://127.0.0.1:" + std::to_string(tp::UnusedPort()) + "/a%0D%0ADELE%20x",
         "a", {1, "Invalid URL!"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        run.engine.StartDownload(c.url, folder / c.localName, false, 0);
        ASSERT_TRUE(run.RunUntilEnd());
        // Each failure gives exactly one error: the system text for refused connections and fixed
        // texts for the others.
        EXPECT_EQ(run.errors, std::vector<Error>{c.error});
        EXPECT_EQ(run.completes, 0);
        EXPECT_EQ(run.engine.ControlSocket(), kNoSocket);
    }
}

TEST(EngineHttp, FullDiskEndsWithWriteError) {
    // Writing to /dev/full always fails with no space left, which makes the write error certain
    // wherever that device exists.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    tp::ScriptedPeer server({Answer({tp::HttpOk(tp::RandomBytes(3000))})});
    EngineRun run;
    // The local path is the device itself, so the 3000-byte body cannot be stored and the run ends
    // in one write error with no completion.
    run.engine.StartDownload(server.Url("/a"), "/dev/full", false, 0);
    ASSERT_TRUE(run.RunUntilClosed());
    EXPECT_EQ(run.errors, std::vector<Error>{Error(4, "Write to file failed!")});
    EXPECT_EQ(run.completes, 0);
}

// -------------------------------------------------------------------- FTP

constexpr char kPath[] = "/pub/a.bin";

// Short forms of the shared FTP helpers, bound to this file's path.
std::string Passive(uint16_t port) { return tp::PassiveReply(port); }
tp::Script Login(bool restAccepted = true) { return tp::FtpLogin(kPath, restAccepted); }
using tp::Append;

// "PORT 127,0,0,1,p1,p2" -> the port, 0 when malformed.
uint16_t PortOf(const std::string& line) {
    const std::string prefix = "PORT 127,0,0,1,";
    if (!line.starts_with(prefix)) return 0;
    const std::string rest = line.substr(prefix.size());
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return 0;
    // The last two numbers are the high and low byte: "PORT 127,0,0,1,195,80" gives 195 * 256 + 80
    // = 50000. Only a wrong prefix or a missing comma returns 0; any other text reaches stoi as it
    // stands.
    return static_cast<uint16_t>(std::stoi(rest.substr(0, comma)) * 256 + std::stoi(rest.substr(comma + 1)));
}

struct FtpCase {
    const char* name;
    bool portMode;
    std::vector<std::pair<std::string, std::string>> size;  // SIZE commands and their replies
    std::string retrieve;                                    // the RETR command
    bool lengthInOpening;                                    // the 150 reply names the size
};

TEST(EngineFtp, FileArrivesByteExact) {
    const std::string content = tp::RandomBytes(700000, 3);
    const std::string n = std::to_string(content.size());
    const FtpCase cases[] = {
        {"passive, length from SIZE", false, {{"SIZE /pub/a.bin", "213 " + n}}, "RETR /pub/a.bin", false},
        {"SIZE 550 on /path is asked again without the slash", false,
         {{"SIZE /pub/a.bin", "550 no such file"}, {"SIZE pub/a.bin", "213 " + n}}, "RETR pub/a.bin", false},
        {"length only in the 150 reply", false, {{"SIZE /pub/a.bin", "502 SIZE not implemented"}}, "RETR /pub/a.bin",
         true},
        {"active mode: the server connects to the announced port", true, {{"SIZE /pub/a.bin", "213 " + n}},
         "RETR /pub/a.bin", false},
    };
    for (const FtpCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        tp::Gate dataMayFlow;  // opened once the engine has taken the 150 reply
        // The data peer sends nothing until the gate opens, then sends the whole content and
        // closes.
        tp::ScriptedPeer data({{tp::WaitGate(dataMayFlow), tp::Send(content), tp::Close()}});
        const std::string opening = c.lengthInOpening
                                        ? "150 Opening BINARY mode data connection for a.bin (" + n + " bytes)\r\n"
                                        : "150 Opening BINARY mode data connection\r\n";
        std::string outgoing;
        uint16_t announced = 0;
        tp::Script control = Login();
        // Each SIZE command must arrive in the listed order before its reply is sent.
        for (const auto& [command, reply] : c.size) Append(control, {tp::ExpectUntil(command + "\r\n"), tp::Send(reply + "\r\n")});
        if (c.portMode) {
            // In active mode the control peer reads the PORT line itself, answers, waits for RETR
            // and sends the 150, then connects out to the announced port and plays the data script
            // there.
            Append(control, {tp::Do([&](tp::PeerConnection& conn) {
                                 std::string line;
                                 if (!conn.ReadLine(line)) return false;
                                 const uint16_t port = PortOf(line);
                                 if (port == 0) return conn.Fail("bad " + line);
                                 announced = port;
                                 if (!conn.Send("200 PORT ok\r\n") || !conn.ExpectUntil(c.retrieve + "\r\n") ||
                                     !conn.Send(opening)) {
                                     return false;
                                 }
                                 outgoing = tp::PlayOutgoing(port, {tp::WaitGate(dataMayFlow), tp::Send(content), tp::Close()});
                                 // PlayOutgoing returns empty text on success; any other text is
                                 // reported as the failure.
                                 return outgoing.empty() || conn.Fail(outgoing);
                             }),
                             tp::Stall()});
        } else {
            // Passive mode points the engine at the data peer's port, and RETR is expected only
            // after that.
            Append(control, {tp::ExpectUntil("PASV\r\n"), tp::Send(Passive(data.Port())), tp::ExpectUntil(c.retrieve + "\r\n"),
                             tp::Send(opening), tp::Stall()});
        }
        tp::ScriptedPeer server({control});

        EngineRun run;
        run.settings.FtpPASVMode = !c.portMode;
        run.engine.StartDownload("ftp://127.0.0.1:" + std::to_string(server.Port()) + kPath, folder / "a.bin", false, 0);
        ASSERT_TRUE(run.Run([&] {
            // The predicate runs after every step, so the gate opens at the first check after the
            // engine reaches that state, and no data can arrive while the engine still waits for
            // the 150.
            if (run.engine.FtpState() == 12) dataMayFlow.Open();
            return run.completes > 0 || !run.errors.empty();
        }));
        EXPECT_TRUE(run.errors.empty()) << run.errors.front().first << " " << run.errors.front().second;
        EXPECT_TRUE(tp::FileBytes(folder / "a.bin") == content);
        // The length is known in every case, either from SIZE or from the 150 reply.
        EXPECT_EQ(run.engine.FileLength(), static_cast<int64_t>(content.size()));
        // The file date comes back in the zero-padded form NormalizeDate gives FTP stamps.
        EXPECT_EQ(run.engine.NormalizeDate(), "2024-01-02 03:04:05");
        EXPECT_TRUE(server.Finish()) << server.Failures();
        // The engine said goodbye before hanging up.
        EXPECT_NE(server.Received().at(0).find("QUIT\r\n"), std::string::npos);
        if (c.portMode) {
            // Without a base port the search starts above the control connection's own.
            EXPECT_GT(run.engine.ListenPortBase(), 0);
            EXPECT_GE(announced, run.engine.ListenPortBase());
        } else {
            // Only passive mode uses the data peer; in active mode the control peer made the data
            // connection itself.
            EXPECT_TRUE(data.Finish()) << data.Failures();
        }
    }
}

TEST(EngineFtp, AbortedTransferResumesAtThePosition) {
    // The server aborts with 426 after the first part; the engine opens a new
    // data connection and asks for the rest with REST.
    const std::string content = tp::RandomBytes(300000, 5);
    // 120000 of the 300000 bytes arrive before the abort, and the remaining 180000 come after
    // REST.
    const size_t firstPart = 120000;
    ScratchFolder folder;
    tp::Gate firstMayFlow, firstIsIn, restMayFlow;
    std::string rest;
    // The data peer serves two connections in turn: the first stalls after its part, so only the
    // 426 on the control line can end it, and the second sends rest.
    tp::ScriptedPeer data({{tp::WaitGate(firstMayFlow), tp::Send(content.substr(0, firstPart)), tp::Stall()},
                           {tp::WaitGate(restMayFlow), tp::Do([&](tp::PeerConnection& c) { return c.Send(rest); }), tp::Close()}});
    tp::Script control = Login();
    Append(control,
           {tp::ExpectUntil("SIZE /pub/a.bin\r\n"), tp::Send("213 " + std::to_string(content.size()) + "\r\n"),
            tp::ExpectUntil("PASV\r\n"), tp::Send(Passive(data.Port())), tp::ExpectUntil("RETR /pub/a.bin\r\n"),
            tp::Send("150 Opening\r\n"), tp::WaitGate(firstIsIn), tp::Send("426 Connection closed; transfer aborted\r\n"),
            tp::ExpectUntil("PASV\r\n"), tp::Send(Passive(data.Port())),
            tp::Do([&](tp::PeerConnection& c) {
                std::string line;
                if (!c.ReadLine(line)) return false;
                if (line != "REST " + std::to_string(firstPart)) return c.Fail("got " + line);
                rest = content.substr(firstPart);
                return true;
            }),
            tp::Send("350 Restarting\r\n"), tp::ExpectUntil("RETR /pub/a.bin\r\n"), tp::Send("150 Opening\r\n"),
            tp::OpenGate(restMayFlow), tp::Stall()});
    tp::ScriptedPeer server({control});

    EngineRun run;
    run.engine.StartDownload("ftp://127.0.0.1:" + std::to_string(server.Port()) + kPath, folder / "a.bin", false, 0);
    ASSERT_TRUE(run.Run([&] {
        if (run.engine.FtpState() == 12) firstMayFlow.Open();
        // The 426 is sent only once the engine has counted all 120000 bytes of the first part.
        if (run.engine.Position() >= static_cast<int64_t>(firstPart)) firstIsIn.Open();
        return run.completes > 0 || !run.errors.empty();
    }));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front().second;
    // The login accepted REST, so the engine reports the transfer as resumable.
    EXPECT_TRUE(run.engine.Resumable());
    EXPECT_TRUE(tp::FileBytes(folder / "a.bin") == content);
    EXPECT_TRUE(server.Finish()) << server.Failures();
    EXPECT_TRUE(data.Finish()) << data.Failures();
}

TEST(EngineFtp, UnknownLengthEndsWithTheServersReplyNotWithTheDataClose) {
    // Neither SIZE nor the 150 reply names the length: the close of the data
    // connection cannot tell a whole file from a cut one; 226 makes it
    // complete, 426 after the close is a failure.
    const std::string sent = tp::RandomBytes(90000, 6);
    const struct {
        std::string reply;
        bool completes;
        std::vector<Error> errors;
    } cases[] = {
        {"226 Transfer complete.", true, {}},
        {"426 Connection closed; transfer aborted.", false, {{426, "426 Connection closed; transfer aborted."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScratchFolder folder;
        tp::Gate dataMayFlow, dataClosed;
        tp::ScriptedPeer data({{tp::WaitGate(dataMayFlow), tp::Send(sent), tp::Close()}});
        // A server that does not resume: the 426 ends the transfer.
        tp::Script control = Login(/*restAccepted=*/false);
        Append(control, {tp::ExpectUntil("SIZE /pub/a.bin\r\n"), tp::Send("502 SIZE not implemented\r\n"),
                         tp::ExpectUntil("PASV\r\n"), tp::Send(Passive(data.Port())), tp::ExpectUntil("RETR /pub/a.bin\r\n"),
                         tp::Send("150 Opening BINARY mode data connection\r\n"), tp::WaitGate(dataClosed),
                         tp::Send(c.reply + "\r\n"), tp::Stall()});
        tp::ScriptedPeer server({control});
        EngineRun run;
        run.engine.StartDownload("ftp://127.0.0.1:" + std::to_string(server.Port()) + kPath, folder / "a.bin", false, 0);
        ASSERT_TRUE(run.Run([&] {
            if (run.engine.FtpState() == 12) dataMayFlow.Open();
            // The gate opens only when all 90000 bytes are in and the data connection is down, so
            // the control reply always comes after the close.
            if (run.engine.Position() == static_cast<int64_t>(sent.size()) && !run.engine.DataLinked()) dataClosed.Open();
            return run.completes > 0 || !run.errors.empty();
        }));
        EXPECT_EQ(run.completes > 0, c.completes);
        // A 426 is reported with the server's whole reply line as its text.
        EXPECT_EQ(run.errors, c.errors);
        // Both cases write every byte sent; only the reply decides whether the transfer completes.
        EXPECT_TRUE(tp::FileBytes(folder / "a.bin") == sent);
        EXPECT_TRUE(data.Finish()) << data.Failures();
    }
}

TEST(EngineFtp, RestRefusedWhileResumingKeepsTheBytesUntilTheNewCopyIsWhole) {
    const std::string before = "the bytes the user already had";
    const std::string content = tp::RandomBytes(60000, 8);
    ScratchFolder folder;
    const std::string path = folder / "a.bin";
    testsupport::WriteFile(path, before);
    tp::Gate dataMayFlow;
    tp::ScriptedPeer data({{tp::WaitGate(dataMayFlow), tp::Send(content), tp::Close()}});
    tp::Script control = Login(/*restAccepted=*/false);
    Append(control, {tp::ExpectUntil("SIZE /pub/a.bin\r\n"), tp::Send("213 " + std::to_string(content.size()) + "\r\n"),
                     tp::ExpectUntil("PASV\r\n"), tp::Send(Passive(data.Port())), tp::ExpectUntil("RETR /pub/a.bin\r\n"),
                     tp::Send("150 Opening\r\n"), tp::Stall()});
    tp::ScriptedPeer server({control});
    std::optional<std::string> atError;
    {
        EngineRun run;
        // Takes a copy of the file at the moment error 2 is taken.
        run.onError = [&](const Error& error) {
            if (error.first == 2) atError = tp::FileBytes(path);
        };
        run.engine.StartDownload("ftp://127.0.0.1:" + std::to_string(server.Port()) + kPath, path, true,
                                 static_cast<int64_t>(before.size()));
        ASSERT_TRUE(run.Run([&] {
            if (run.engine.FtpState() == 12) dataMayFlow.Open();
            // Stops at completion or at a second error; the first error alone does not end the
            // run.
            return run.completes > 0 || run.errors.size() > 1;
        }));
        EXPECT_EQ(run.errors, std::vector<Error>{Error(2, "This site can't resume broken downloads!")});
        EXPECT_TRUE(atError == before) << "the file was cut when the restart began";
        // After the restart the file holds just the new 60000 bytes, none of the old ones.
        EXPECT_TRUE(tp::FileBytes(path) == content);
    }
    // Checked once the engine is gone: only the one file remains.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.bin"});
}

TEST(EngineFtp, LoginWithoutPasswordStepIsAnError) {
    // The server answers USER with 230 and then holds the line, so only the engine's own error can
    // end the run.
    tp::ScriptedPeer server({{tp::Send("220 ready\r\n"), tp::ExpectUntil("USER anonymous\r\n"),
                              tp::Send("230 no password needed\r\n"), tp::Stall()}});
    ScratchFolder folder;
    EngineRun run;
    run.engine.StartDownload("ftp://127.0.0.1:" + std::to_string(server.Port()) + kPath, folder / "a.bin", false, 0);
    ASSERT_TRUE(run.RunUntilEnd());
    // The error carries the reply code, with the reply line as its text.
    EXPECT_EQ(run.errors, std::vector<Error>{Error(230, "230 no password needed")});
}

}  // namespace
}  // namespace tavrin::download
