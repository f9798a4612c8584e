// The reader's hand-over when the caller reads the link itself: a Read that
// waits on the link ends when the reader is terminated (not at its
// time-out), and a request that could not be sent gives the link back to
// the reader thread, which then sees what the phone says next.
#include "obex/BFClientReadThread.h"
#include "obex/BFOBEXClient.h"
#include "obex/BFSerialDevice.h"
#include "obex/BFSocketOps.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavrin::obex {
namespace {

using Bytes = TBFByteArray;

// One end of a socketpair as a socket link or as a device link.
std::unique_ptr<TBFLinkStream> MakeStream(bool socket, platform::UniqueFd fd) {
    if (socket) return std::make_unique<TBFSocketStream>(MakeNativeSocketOps(std::move(fd)));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    return std::make_unique<TBFDeviceStream>(std::move(fd));
}

TEST(ReadHandOver, TerminateEndsAReadThatWaitsOnTheLink) {
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket" : "device");
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        platform::UniqueFd peer(fds[1]);  // silent
        const std::unique_ptr<TBFLinkStream> stream = MakeStream(socket, platform::UniqueFd(fds[0]));
        TBFClientReadThread reader({stream.get(), 512, 0, nullptr});
        std::optional<TBFLinkError> result;
        auto done = std::async(std::launch::async, [&] {
            Bytes buffer;
            std::uint32_t count = 3;
            result = reader.Read(buffer, count, false, 40000);
        });
        // Usually the Read is in its wait by now; if not, it finds the
        // reader terminated when it starts, with the same answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.Terminate();
        // A Read that missed Terminate would wait out its 40 s.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(15)), std::future_status::ready);
        done.get();
        EXPECT_EQ(result, TBFLinkError::Aborted());
    }
}

// An OBEX client on a device link (a failed write leaves it open) whose
// phone reads nothing until the test lets it.
class StuckPhoneClient : public TBFOBEXClient {
public:
    ~StuckPhoneClient() override {
        OnDisconnect = nullptr;
        Close();
    }
    int Phone() const { return phone_.get(); }

protected:
    void OpenLink() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        phone_.reset(fds[1]);
        AdoptSerialDevice(fds[0]);
    }

private:
    platform::UniqueFd phone_;
};

TEST(ReadHandOver, RequestThatCouldNotBeSentGivesTheLinkBack) {
    StuckPhoneClient client;
    client.SetWriteTimeOut(100);
    client.SetReadTimeOut(5000);
    int data = 0;
    client.OnData = [&](TBFCustomClient&) { ++data; };
    client.Open();
    const Bytes flood(16 << 20, 0x5A);  // far beyond any socket buffer
    Bytes response;
    EXPECT_THROW(client.SendRequest(flood, response), platform::SystemError);
    ASSERT_TRUE(client.Active());
    // The phone speaks without being asked: the reader thread takes it and
    // tells the client's window.
    const std::uint8_t answer[] = {0xA0, 0x00, 0x03};
    ASSERT_EQ(::write(client.Phone(), answer, sizeof answer), 3);
    EXPECT_TRUE(platform::MessageLoop::RunUntil([&] { return data > 0; }, 10000));
    // An answer that belongs to no request ends the session.
    try {
        client.SendRequest(Bytes{0x81, 0x00, 0x03}, response);
        FAIL() << "no exception";
    } catch (const EBFError& e) {
        EXPECT_STREQ(e.what(), "Unexpected OBEX response.");
    }
    EXPECT_FALSE(client.Active());
}

}  // namespace
}  // namespace tavrin::obex
