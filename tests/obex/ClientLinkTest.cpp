// The link under the OBEX layer: time-outs, the reader's hand-over through
// the client's window, the peer's close, and transports that are missing.
#include "obex/BFObjectPushClient.h"
#include "platform/ComPorts.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "tests/obex/support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin::obex {
namespace {

using testing::AcceptingPhone;
using testing::LinkKind;
using testing::PeerReply;
using Bytes = TBFByteArray;

// A bare link: the client opens a socketpair and speaks no OBEX.
using RawClient = testing::LoopbackClient<TBFCustomClient>;

// A peer that answers every request with `reply`.
testing::PhoneResponder Always(PeerReply reply) {
    return [reply](const Bytes&, std::size_t) { return reply; };
}

TEST(ClientLink, ReadTimeOutClosesAndRaises10053) {
    for (LinkKind kind : {LinkKind::Socket, LinkKind::Serial}) {
        RawClient client(Always({}), kind);
        client.SetReadTimeOut(100);
        int disconnects = 0;
        client.OnDisconnect = [&](TBFCustomClient&) { ++disconnects; };
        client.Open();
        Bytes buffer;
        std::uint32_t count = 3;
        try {
            client.Read(buffer, count);
            FAIL() << "no exception";
        } catch (const platform::SystemError& e) {
            EXPECT_EQ(e.Code(), 10053);
        }
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(buffer.empty());
        EXPECT_FALSE(client.Active());
        EXPECT_EQ(disconnects, 1);
        EXPECT_THROW(client.Read(buffer, count), EBFError);  // "Client not connected."
    }
}

TEST(ClientLink, ReadDeliversWhatArrivedAndKeepsTheRest) {
    RawClient client(Always(PeerReply{{Bytes{1, 2, 3, 4, 5}}, false}));
    client.SetReadTimeOut(100);
    client.Open();
    client.Write(Bytes{0x81, 0x00, 0x03});
    Bytes buffer;
    std::uint32_t count = 2;
    client.Read(buffer, count);
    EXPECT_EQ(buffer, (Bytes{1, 2}));
    count = 3;
    client.Read(buffer, count, true);
    EXPECT_EQ(buffer, (Bytes{3, 4, 5}));
    // Asking for all of ten bytes when no more come is a time-out.
    client.Write(Bytes{0x81, 0x00, 0x03});
    count = 10;
    EXPECT_THROW(client.Read(buffer, count, true), platform::SystemError);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(client.Active());
}

TEST(ClientLink, PeerCloseClosesTheClientOnItsWindowThread) {
    RawClient client(Always(PeerReply{{Bytes{0xA0, 0x00, 0x03}}, true}));
    int disconnects = 0;
    std::thread::id closedOn;
    client.OnDisconnect = [&](TBFCustomClient&) {
        ++disconnects;
        closedOn = std::this_thread::get_id();
    };
    int data = 0;
    client.OnData = [&](TBFCustomClient&) { ++data; };
    client.Open();
    client.Write(Bytes{0x81, 0x00, 0x03});
    // The window belongs to this thread: its messages arrive when it waits.
    EXPECT_TRUE(platform::MessageLoop::RunUntil([&] { return !client.Active(); }, 10000));
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(closedOn, std::this_thread::get_id());
    EXPECT_LE(data, 1);
}

TEST(ClientLink, PeerCloseWhileAnotherThreadReadsIsLeftToTheReader) {
    // The client's window is this thread's; the reads happen on a worker.
    RawClient client(Always(PeerReply{{Bytes{0xA0, 0x00}}, true}));
    client.SetReadTimeOut(5000);
    client.Open();
    std::atomic<int> failures{0};
    const platform::ThreadWaker waker = platform::MessageLoop::CurrentThreadWaker();
    std::thread worker([&] {
        client.Write(Bytes{0x81, 0x00, 0x03});
        Bytes buffer;
        try {
            for (;;) {
                std::uint32_t count = 16;
                client.Read(buffer, count);
            }
        } catch (const std::exception&) {
            ++failures;
        }
        waker.Wake();
    });
    platform::MessageLoop::RunUntil([&] { return failures.load() > 0; }, 10000);
    worker.join();
    // Handle the close message too, which now finds nothing to do.
    platform::MessageLoop::RunUntil([] { return false; }, 20);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(client.Active());
}

TEST(ClientLink, OnDataFiresWhenBytesWait) {
    RawClient client(Always(PeerReply{{Bytes{7}}, false}));
    int data = 0;
    client.OnData = [&](TBFCustomClient&) { ++data; };
    client.Open();
    client.Write(Bytes{0x81, 0x00, 0x03});
    EXPECT_TRUE(platform::MessageLoop::RunUntil([&] { return data > 0; }, 10000));
    Bytes buffer;
    std::uint32_t count = 1;
    client.Read(buffer, count);
    EXPECT_EQ(buffer, Bytes{7});
}

TEST(ClientLink, MissingTransportsFailTheOpenAndLeaveItInactive) {
    platform::ComPortTable ports;
    struct Case {
        bluetooth::TBFAPITransport transport;
        std::string text;  // empty: a platform error
    };
    for (const Case& c : std::vector<Case>{{bluetooth::atBluetooth, "Bluetooth transport not available."},
                                           {bluetooth::atIrDA, "IrDA transport not available."},
                                           {bluetooth::atCOM, ""}}) {
        TBFObjectPushClient client(TBFClientContext{nullptr, &ports, nullptr});
        client.SetTransport(c.transport);
        client.COMPortTransport().SetPort(9);  // not in the table
        try {
            client.Open();
            FAIL() << "no exception";
        } catch (const platform::SystemError& e) {
            EXPECT_TRUE(c.text.empty()) << e.what();
            EXPECT_EQ(e.Code(), ENOENT);
        } catch (const EBFError& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        EXPECT_FALSE(client.Active());
    }
}

}  // namespace
}  // namespace tavrin::obex
