// The link layer's typed errors at the client's boundary: each kind is raised
// with its own code and text, a phone's refusal arrives as EOBEXRefused
// carrying its response code and description while a lost link stays a
// SystemError, and a link that takes nothing within WriteTimeOut fails the
// way its kind does (a socket is lost as a whole, a device stays open).
#include "obex/BFLinkError.h"
#include "obex/BFObjectPushClient.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "tests/obex/support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/socket.h>

namespace tavrin::obex {
namespace {

using testing::AcceptingPhone;
using testing::PeerReply;
using testing::Reply;
using testing::Response;
using Bytes = TBFByteArray;

TEST(LinkError, EachKindIsRaisedWithItsCodeAndText) {
    struct Case {
        TBFLinkError error;
        int code;  // 0: a refusal
        std::string text;
    };
    const std::vector<Case> cases = {
        {TBFLinkError::Timeout(), 1460, platform::SystemErrorText(1460)},
        {TBFLinkError::NoAnswer(), 10060, platform::SystemErrorText(10060)},
        {TBFLinkError::PeerClosed(), 10054, platform::SystemErrorText(10054)},
        {TBFLinkError::Aborted(), 10053, platform::SystemErrorText(10053)},
        {TBFLinkError::System(EPIPE), EPIPE, platform::SystemErrorText(EPIPE)},
        {TBFLinkError::Refused(0xC3, "no room"), 0, "OBEX Error: ($C3) Forbidden\n\rno room"},
        {TBFLinkError::Refused(0x90, ""), 0, "OBEX Error: ($90) Continue\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LinkErrorText(c.error), c.text);
        try {
            RaiseLinkError(c.error);
        } catch (const platform::SystemError& e) {
            EXPECT_NE(c.code, 0);
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.what(), c.text);
        } catch (const EOBEXRefused& e) {
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(e.Error(), c.error);
            EXPECT_EQ(e.what(), c.text);
        }
    }
}

TEST(LinkError, RefusalAndLostLinkAreToldApartByType) {
    using Client = testing::LoopbackClient<TBFObjectPushClient>;
    struct Case {
        const char* what;
        std::size_t at;  // the request the phone answers with `reply`: 1 the first Put, 2 a data Put
        PeerReply reply;
        std::optional<TBFLinkError> refusal;  // none: the link is lost
        bool staysOpen;
    };
    const std::vector<Case> cases = {
        {"first Put refused", 1, Reply(Response(0xC3, "no room")), TBFLinkError::Refused(0xC3, "no room"), true},
        {"data Put refused", 2, Reply(Response(0xCD)), TBFLinkError::Refused(0xCD, ""), false},
        {"closed instead of answering", 2, PeerReply{{}, true}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto accept = AcceptingPhone(512);
        Client client([&c, accept](const Bytes& request, std::size_t index) {
            return index == c.at ? c.reply : accept(request, index);
        });
        client.SetReadTimeOut(5000);  // deadlock guard; the peer answers or closes
        client.Open();
        std::istringstream object(std::string(1000, 'x'));
        try {
            client.Put(&object, "photo.jpg");
            FAIL() << "no exception";
        } catch (const EOBEXRefused& e) {
            ASSERT_TRUE(c.refusal.has_value()) << e.what();
            EXPECT_EQ(e.Error(), *c.refusal);
            EXPECT_EQ(e.ResponseCode(), c.refusal->code);
            EXPECT_EQ(client.LastRefusal(), c.refusal);
        } catch (const platform::SystemError& e) {
            EXPECT_FALSE(c.refusal.has_value()) << e.what();
            EXPECT_EQ(e.Code(), 10053);
            EXPECT_FALSE(client.LastRefusal().has_value());
        }
        EXPECT_EQ(client.Active(), c.staysOpen);
    }
}

// A link whose other end never reads: writes fill it and then wait.
class StuckLinkClient : public TBFCustomClient {
public:
    explicit StuckLinkClient(bool socket) : socket_(socket) {}
    ~StuckLinkClient() override {
        OnDisconnect = nullptr;
        Close();
    }

protected:
    void OpenLink() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer_.reset(fds[1]);
        if (socket_) {
            AdoptSocket(fds[0]);
        } else {
            AdoptSerialDevice(fds[0]);
        }
    }

private:
    bool socket_;
    platform::UniqueFd peer_;
};

TEST(LinkError, WriteThatNothingTakesFailsByTheLinksKind) {
    struct Case {
        bool socket;
        int code;
        bool staysOpen;
    };
    for (const Case& c : {Case{true, 10060, false}, Case{false, 1460, true}}) {
        SCOPED_TRACE(c.socket ? "socket" : "device");
        StuckLinkClient client(c.socket);
        client.SetWriteTimeOut(100);
        int disconnects = 0;
        client.OnDisconnect = [&](TBFCustomClient&) { ++disconnects; };
        client.Open();
        const Bytes flood(16 << 20, 0x5A);  // far beyond any socket buffer
        try {
            client.Write(flood);
            FAIL() << "no exception";
        } catch (const platform::SystemError& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
        EXPECT_EQ(client.Active(), c.staysOpen);
        EXPECT_EQ(disconnects, c.staysOpen ? 0 : 1);
        // The device is still there to write to (and times out again).
        if (c.staysOpen) {
            EXPECT_THROW(client.Write(flood), platform::SystemError);
        }
    }
}

}  // namespace
}  // namespace tavrin::obex
