// The scripted peer the protocol suites rely on: a script that does not
// get what it expects must say so (a peer that passed anyway would hide the
// faults of every suite), and the ways to end a link must look to the
// client as they claim.
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace tavrin::testsupport {
namespace {

// The client side of a test: sends `bytes` (all of it) on `fd`.
void SendAll(const platform::UniqueFd& fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Reads until the end of the stream (bounded); the bytes, and the errno of
// a failed read (0 for an orderly end).
std::pair<std::string, int> ReadToEnd(const platform::UniqueFd& fd) {
    std::string got;
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, kGuardMs) <= 0) return {got, ETIMEDOUT};
        char buffer[4096];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n == 0) return {got, 0};
        if (n < 0) return {got, errno};
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(ScriptedPeer, ScriptsThatDoNotGetWhatTheyExpectFail) {
    struct Case {
        const char* what;
        Script script;
        std::string sent;        // by the client, which then closes
        std::string failure;     // expected in Failures(); empty: none
    };
    const std::vector<Case> cases = {
        {"exact bytes", {Expect("USER a\r\n")}, "USER a\r\n", ""},
        {"exact bytes, other bytes came", {Expect("USER a\r\n")}, "USER b\r\n", "expected \"USER a\r\n\", got \"USER b"},
        {"exact bytes, the client stopped short", {Expect("USER a\r\n")}, "USER", "got only \"USER\""},
        {"exact bytes are a prefix, not a search", {Expect("USER")}, "NOOP\r\nUSER", "got \"NOOP"},
        {"until a text, skipping what comes before", {ExpectUntil("USER"), Expect(" a")}, "NOOP\r\nUSER a", ""},
        {"a head that never ends", {ExpectHead()}, "GET / HTTP/1.1\r\n", "expected \"\r\n\r\n\""},
        {"a close that comes", {Stall()}, "anything", ""},
        {"a custom step's own failure", {Do([](PeerConnection& c) { return c.Fail("no"); })}, "", "step 0: no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer({c.script});
        {
            const platform::UniqueFd client = ConnectToLoopback(peer.Port());
            ASSERT_TRUE(client);
            if (!c.sent.empty()) SendAll(client, c.sent);
        }
        const bool clean = peer.Finish();
        EXPECT_EQ(clean, c.failure.empty()) << peer.Failures();
        EXPECT_NE(peer.Failures().find(c.failure), std::string::npos) << peer.Failures();
        ASSERT_EQ(peer.Received().size(), 1u);
        EXPECT_EQ(c.sent.rfind(peer.Received()[0], 0), 0u) << "the peer keeps what it read";
    }
}

TEST(ScriptedPeer, ScriptStillWaitingWhenTheTestGivesUpIsReported) {
    ScriptedPeer waiting({{Send("hello"), Stall()}, {Send("again")}});
    const platform::UniqueFd client = ConnectToLoopback(waiting.Port());
    EXPECT_FALSE(waiting.Finish(50));
    EXPECT_NE(waiting.Failures().find("did not finish in time"), std::string::npos);
    // The destructor ends the waiting steps at once.
}

TEST(ScriptedPeer, WaysToEndALinkAsTheClientSeesThem) {
    struct Case {
        const char* what;
        Step end;
        int readError;        // what the client's read to the end meets
        bool clientCanSend;   // the peer still reads after the end
    };
    const std::vector<Case> cases = {
        {"orderly close", Close(), 0, false},
        {"half close", HalfClose(), 0, true},
        {"reset", Reset(), ECONNRESET, false},
        {"drop", Drop(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script script{Send("bye"), c.end};
        if (c.clientCanSend) script.push_back(Expect("late"));
        ScriptedPeer peer({script});
        platform::UniqueFd client = ConnectToLoopback(peer.Port());
        ASSERT_TRUE(client);
        if (c.end.kind == Step::Kind::Reset) {
            // Unread bytes are lost to a reset; only the error is certain.
            EXPECT_EQ(ReadToEnd(client).second, c.readError);
            continue;
        }
        const auto [got, error] = ReadToEnd(client);
        EXPECT_EQ(got, "bye");
        EXPECT_EQ(error, c.readError);
        if (c.clientCanSend) SendAll(client, "late");
        client.reset();  // an orderly close waits for the client's
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST(ScriptedPeer, AnswerReadsFramedMessagesAndPlaysTheResponder) {
    // Messages are lines; each is answered with its number.
    const Framing lines = [](std::string_view pending) -> std::size_t {
        const std::size_t end = pending.find('\n');
        if (end != std::string_view::npos) return end + 1;
        return pending.size() > 16 ? kBadMessage : 0;
    };
    const Responder number = [](const std::string&, std::size_t index) {
        return Script{Send(std::to_string(index))};
    };
    struct Case {
        const char* what;
        std::string sent;
        std::string answers;
        std::size_t messages;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"whole messages, then the client leaves", "a\nbb\nccc\n", "012", 3, ""},
        {"the client leaves inside a message", "a\nbb", "0", 1, "message 1 cut short"},
        {"bytes that never make a message", "a\n" + std::string(20, 'x'), "0", 1, "not a message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        platform::UniqueFd client(fds[0]);
        ScriptedPeer peer(platform::UniqueFd(fds[1]), {Answer(lines, number)});
        SendAll(client, c.sent);
        ::shutdown(client.get(), SHUT_WR);
        EXPECT_EQ(ReadToEnd(client).first, c.answers);
        EXPECT_EQ(peer.Finish(), c.failure.empty());
        EXPECT_NE(peer.Failures().find(c.failure), std::string::npos) << peer.Failures();
        EXPECT_EQ(peer.Messages().size(), c.messages);
    }
}

}  // namespace
}  // namespace tavrin::testsupport
