// The serial-port transport on a pty the test opens and registers as COM7:
// the modem dialogue before OBEX, with and without an init command, and a
// modem that answers ERROR.
#include "obex/BFObjectPushClient.h"
#include "platform/ComPorts.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "tests/obex/support/PhoneScript.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

namespace tavrin::obex {
namespace {

using testing::PeerReply;
using testing::Reply;
using testing::Response;
using Bytes = TBFByteArray;

// Converts bytes to text one char per byte; Raw is the inverse, so Text(Raw(s)) equals s for any
// string s.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes Raw(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The master side of a pty (for the phone); the slave is what the client opens.
struct Pty {
    platform::UniqueFd master;
    std::string slave;
    // O_NOCTTY keeps the master from becoming the test process's controlling terminal; grantpt and
    // unlockpt must both succeed before the client can open the slave, and any failure throws, so
    // no test runs on a half-made pty.
    Pty() : master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw std::runtime_error("pty");
        // The ptsname result is copied into slave at once, because later calls reuse its buffer.
        slave = ::ptsname(master.get());
    }
};

// A phone on a cable: AT commands get `atReply` (or ERROR for `refused`),
// OBEX requests are accepted.
testing::PhoneResponder Modem(std::string refused) {
    // refused is captured by value, so the responder does not depend on the caller's argument
    // after Modem returns.
    return [refused](const Bytes& request, std::size_t) {
        // A request starting with 'A' is taken as an AT command line. It is echoed back with OK,
        // or answered with ERROR when it equals refused plus the carriage return. Modem("none")
        // therefore refuses nothing, as no command is "none\r".
        if (request[0] == 'A') {
            const std::string line = Text(request);
            return Reply(Raw(line == refused + "\r" ? "\r\nERROR\r\n" : line + "\r\nOK\r\n"));
        }
        // Any other first byte is an OBEX opcode: Connect (0x80) gets a response offering packet
        // size 256, a non-final Put (0x02) gets Continue (0x90), and every other request, such as
        // a final Put or Disconnect, gets Success (0xA0).
        switch (request[0]) {
            case 0x80: return Reply(testing::ConnectResponse(256));
            case 0x02: return Reply(Response(0x90));
            default: return Reply(Response(0xA0));
        }
    };
}

TEST(ClientSerial, ModemDialogueThenObex) {
    struct Case {
        std::string init;
        std::vector<std::string> commands;
    };
    // Without an init command only ATZ is sent; with one, it follows ATZ in upper case, so
    // "at+cprot=0" goes out as "AT+CPROT=0\r".
    for (const Case& c : std::vector<Case>{{"", {"ATZ\r"}}, {"at+cprot=0", {"ATZ\r", "AT+CPROT=0\r"}}}) {
        SCOPED_TRACE(c.init);
        Pty pty;
        platform::ComPortTable ports;
        // The client finds the pty through this table under the name COM7, which SetPort(7) below
        // selects.
        ASSERT_TRUE(ports.Register("COM7", pty.slave));
        testing::ScriptedPeer peer(std::move(pty.master), testing::Phone(Modem("none")));
        TBFObjectPushClient client(TBFClientContext{nullptr, &ports, nullptr});
        client.SetTransport(bluetooth::atCOM);
        client.COMPortTransport().SetPort(7);
        client.COMPortTransport().SetInitCommand(c.init);
        client.Open();
        EXPECT_TRUE(client.ATInitialized());
        // 256 is the size that the scripted Connect response offered.
        EXPECT_EQ(client.SessionPacketSize(), 256);
        std::istringstream object(std::string(1000, 'z'));
        client.Put(&object, "note.txt");
        client.Close();
        // Close clears the AT state as well as the session.
        EXPECT_FALSE(client.ATInitialized());

        // Seven OBEX requests follow the AT commands: the Connect, the Puts carrying the 1000
        // bytes, and the Disconnect.
        ASSERT_TRUE(peer.WaitForMessages(c.commands.size() + 7));
        const std::vector<Bytes> requests = testing::Requests(peer);
        for (std::size_t i = 0; i < c.commands.size(); ++i) EXPECT_EQ(Text(requests[i]), c.commands[i]);
        EXPECT_EQ(requests[c.commands.size()][0], 0x80);
        // The last request is a bare Disconnect: opcode 0x81 with a packet length of 3 bytes.
        EXPECT_EQ(requests.back(), (Bytes{0x81, 0x00, 0x03}));
        EXPECT_EQ(testing::Body(peer), Raw(std::string(1000, 'z')));
        EXPECT_EQ(peer.Failures(), "");
    }
}

TEST(ClientSerial, ErrorReplyFailsTheOpen) {
    // ATZ is refused at the first step; AT^SQWE=3 is the init command the Siemens model sets, so
    // it is refused at the second step.
    for (const std::string& refused : {std::string("ATZ"), std::string("AT^SQWE=3")}) {
        SCOPED_TRACE(refused);
        Pty pty;
        platform::ComPortTable ports;
        // The pty is registered under the device-path spelling of COM12, and port 12 still
        // resolves to it.
        ASSERT_TRUE(ports.Register("\\\\.\\COM12", pty.slave));
        testing::ScriptedPeer peer(std::move(pty.master), testing::Phone(Modem(refused)));
        TBFObjectPushClient client(TBFClientContext{nullptr, &ports, nullptr});
        client.SetTransport(bluetooth::atCOM);
        client.COMPortTransport().SetPort(12);
        client.COMPortTransport().SetModel(dmSiemens);
        int disconnects = 0;
        client.OnDisconnect = [&](TBFCustomClient&) { ++disconnects; };
        try {
            client.Open();
            FAIL() << "no exception";
        } catch (const EBFError& e) {
            // The exception text ends with the modem's raw reply, line breaks included.
            EXPECT_EQ(std::string(e.what()), "Error initializing OBEX session. \r\n\r\nERROR\r\n");
        }
        EXPECT_FALSE(client.Active());
        EXPECT_FALSE(client.ATInitialized());
        // OnDisconnect fires exactly once, even though the session never opened.
        EXPECT_EQ(disconnects, 1);
        // No OBEX request followed the refusal.
        for (const Bytes& request : testing::Requests(peer)) EXPECT_EQ(request[0], 'A');
    }
}

TEST(ClientSerial, PortOpenedOnceAtATime) {
    Pty pty;
    platform::ComPortTable ports;
    ASSERT_TRUE(ports.Register("COM3", pty.slave));
    testing::ScriptedPeer peer(std::move(pty.master), testing::Phone(Modem("none")));
    TBFObjectPushClient first(TBFClientContext{nullptr, &ports, nullptr});
    TBFObjectPushClient second(TBFClientContext{nullptr, &ports, nullptr});
    for (TBFObjectPushClient* client : {&first, &second}) {
        client->SetTransport(bluetooth::atCOM);
        client->COMPortTransport().SetPort(3);
    }
    first.Open();
    // A second client on the same port fails with a system error, and the first keeps its port
    // open.
    EXPECT_THROW(second.Open(), platform::SystemError);
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(first.Active());
}

}  // namespace
}  // namespace tavrin::obex
