// Which answer of the phone decides an object: only the success answer to
// the final Put sends it, and an answer that belongs to no request in flight
// (a second answer to one request, bytes that come while nothing was asked)
// ends the session instead of being taken for the answer to the next one.
#include "obex/BFObjectPushClient.h"
#include "platform/MessageLoop.h"
#include "tests/obex/support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tavrin::obex {
namespace {

using testing::AcceptingPhone;
using testing::ConnectResponse;
using testing::PeerReply;
using testing::Reply;
using testing::Response;
using Bytes = TBFByteArray;
using Client = testing::LoopbackClient<TBFObjectPushClient>;

// 1000 bytes in 512-byte packets: request 0 is the Connect, 1 the first
// Put, 2 and 3 the data Puts, 4 the final Put.
const std::string kObject(1000, 'x');

Bytes Joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A phone that answers request `at` with `reply` and everything else as a
// phone that takes the object.
testing::PhoneResponder AnswerAt(std::size_t at, PeerReply reply) {
    auto accept = AcceptingPhone(512);
    return [=](const Bytes& request, std::size_t index) { return index == at ? reply : accept(request, index); };
}

// Pushes kObject; the error text, or empty when the object went through.
std::string Push(Client& client) {
    std::istringstream stream(kObject);
    try {
        client.Put(&stream, "photo.jpg");
        return {};
    } catch (const EBFError& e) {
        return e.what();
    }
}

// Opens the session and pushes kObject; the first error text, or empty.
std::string OpenAndPush(Client& client) {
    try {
        client.Open();
    } catch (const EBFError& e) {
        return e.what();
    }
    return Push(client);
}

TEST(ObjectPushAnswers, OnlySuccessToTheFinalPutSendsTheObject) {
    struct Case {
        std::uint8_t code;
        std::string error;  // empty: sent
    };
    const std::vector<Case> cases = {
        {0xA0, ""},
        {0xA1, ""},
        {0xA2, ""},
        // The phone still waits for the rest: the object is not there.
        {0x90, "OBEX Error: ($90) Continue\n\r"},
        {0xC3, "OBEX Error: ($C3) Forbidden\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Client client(AnswerAt(4, Reply(Response(c.code))));
        client.Open();
        EXPECT_EQ(Push(client), c.error);
        EXPECT_EQ(client.Active(), c.error.empty());
        EXPECT_EQ(client.LastResponseCode(), c.error.empty() ? 0 : c.code);
    }
}

TEST(ObjectPushAnswers, SecondAnswerToOneRequestEndsTheSession) {
    const Bytes success = Response(0xA0);
    const Bytes more = Response(0x90);
    struct Case {
        const char* what;
        std::size_t at;
        Bytes answers;  // sent in one write, so both are there at once
    };
    const std::vector<Case> cases = {
        {"Connect", 0, Joined(ConnectResponse(512), success)},
        {"first Put", 1, Joined(more, more)},
        {"data Put", 2, Joined(more, Response(0xC3))},
        {"final Put", 4, Joined(success, Response(0xC3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(AnswerAt(c.at, Reply(c.answers)));
        int disconnects = 0;
        client.OnDisconnect = [&](TBFCustomClient&) { ++disconnects; };
        EXPECT_EQ(OpenAndPush(client), "Unexpected OBEX response.");
        EXPECT_FALSE(client.Active());
        // Nothing more is asked of a phone whose answers no longer match.
        EXPECT_EQ(testing::Requests(client.Peer()).size(), c.at + 1);
        if (c.at > 0) {
            EXPECT_EQ(disconnects, 1) << "the open session ends once";
        }
    }
}

TEST(ObjectPushAnswers, AnswerWhileNothingWasAskedEndsTheSession) {
    // After its Connect answer the phone speaks once more, when the test
    // lets it: the client then waits for nothing.
    testsupport::Gate speak;
    const Bytes extra = Response(0xA0);
    const auto accept = AcceptingPhone(512);
    Client client([&](const Bytes& request, std::size_t index) {
        PeerReply reply = accept(request, index);
        if (index == 0) {
            reply.then = {testsupport::WaitGate(speak), testsupport::Send(std::string(extra.begin(), extra.end()))};
        }
        return reply;
    });
    bool arrived = false;
    client.OnData = [&](TBFCustomClient&) { arrived = true; };
    client.Open();
    speak.Open();
    ASSERT_TRUE(platform::MessageLoop::RunUntil([&] { return arrived; }, 10000));
    EXPECT_EQ(Push(client), "Unexpected OBEX response.");
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(testing::Requests(client.Peer()).size(), 1u);  // the first Put never went out
}

TEST(ObjectPushAnswers, AfterAnObjectThePhoneIsHeardAgain) {
    // During an object's data the link stays with the sending thread; once
    // the object is over (sent, or stopped by the user) bytes the phone
    // sends unasked reach the client's window again.
    struct Case {
        const char* what;
        bool stop;
        std::size_t last;  // the last request: the final Put, or the Abort
        const char* error;
    } cases[] = {
        {"the object went through", false, 4, ""},
        {"the user stopped it", true, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Gate speak;
        const Bytes extra = Response(0xA0);
        const auto accept = AcceptingPhone(512);
        Client client([&](const Bytes& request, std::size_t index) {
            PeerReply reply = accept(request, index);
            if (index == c.last) {
                reply.then = {testsupport::WaitGate(speak), testsupport::Send(std::string(extra.begin(), extra.end()))};
            }
            return reply;
        });
        if (c.stop) {
            client.OnProgress = [](TBFOBEXClient&, const std::string&, std::int32_t, std::int32_t, std::int64_t,
                                   std::int64_t, bool& abort) { abort = true; };
        }
        bool arrived = false;
        client.OnData = [&](TBFCustomClient&) { arrived = true; };
        EXPECT_EQ(OpenAndPush(client), c.error);
        EXPECT_EQ(testing::Requests(client.Peer()).size(), c.last + 1);
        speak.Open();
        EXPECT_TRUE(platform::MessageLoop::RunUntil([&] { return arrived; }, 10000));
    }
}

// The phone answers its Connect twice and declines the object at the end.
// Wherever the client notices (the answers may come together or apart), the
// object is never reported as sent.
TEST(ObjectPushAnswers, ExtraAnswerAfterConnectNeverPassesAnObject) {
    auto accept = AcceptingPhone(512);
    Client client([=](const Bytes& request, std::size_t index) {
        if (index == 0) return PeerReply{{ConnectResponse(512), Response(0xA0)}, false};
        if (request[0] == 0x82) return Reply(Response(0xC3));
        return accept(request, index);
    });
    const std::string error = OpenAndPush(client);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(client.Active());
}

}  // namespace
}  // namespace tavrin::obex
