// The transport settings of a client and the rules of their setters.
#include "obex/BFObjectPushClient.h"
#include "tests/obex/support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrin::obex {
namespace {

using bluetooth::ShortUUIDToGUID;
using bluetooth::TGUID;

// Runs fn and returns the message of any std::exception it throws, or an empty string when fn
// returns normally, so comparing with "" asserts that nothing was thrown; exceptions not derived
// from std::exception pass through.
template <typename Fn>
std::string Raised(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(ClientSettings, BluetoothPortRange) {
    TBFCustomClient client;
    auto& bt = client.BluetoothTransport();
    // A new client has no fixed port, and its cached channel shows as -1.
    EXPECT_EQ(bt.Port(), kAnyPort);
    EXPECT_EQ(bt.CachedChannel(), -1);
    // 31 is refused and so is 0xFFFFFFFE; neither refusal moves Port away from kAnyPort.
    EXPECT_EQ(Raised([&] { bt.SetPort(31); }), "Invalid port number.");
    EXPECT_EQ(Raised([&] { bt.SetPort(0xFFFFFFFE); }), "Invalid port number.");
    EXPECT_EQ(bt.Port(), kAnyPort);
    // Both ends of the accepted range 0..30 are checked, and each fixed port becomes the cached
    // channel.
    bt.SetPort(30);
    EXPECT_EQ(bt.CachedChannel(), 30);
    bt.SetPort(0);
    EXPECT_EQ(bt.CachedChannel(), 0);
    bt.SetPort(kAnyPort);
    EXPECT_EQ(bt.Port(), kAnyPort);
    // Address, Service and ServiceUUID changes drop the cached channel.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { bt.SetAddress("(00:11:22:33:44:55)"); },
             [&] { bt.SetService("Fax"); },
             [&] { bt.SetServiceUUID(ShortUUIDToGUID(0x1106)); },
         }) {
        // Setting 5 and then kAnyPort must clear the cache, so each change starts from -1. The
        // port is then fixed at 7, which gives the change a channel to drop.
        bt.SetPort(5);
        bt.SetPort(kAnyPort);
        ASSERT_EQ(bt.CachedChannel(), -1);
        bt.SetPort(7);
        change();
        EXPECT_EQ(bt.CachedChannel(), -1);
        // Resets the port so the next change starts with no fixed port.
        bt.SetPort(kAnyPort);
    }
}

TEST(ClientSettings, BluetoothAddressAndServiceNames) {
    TBFObjectPushClient client;
    auto& bt = client.BluetoothTransport();
    // The address keeps its parentheses and defaults to the zero address; a push client's default
    // service is Object Push, with short UUID 0x1105.
    EXPECT_EQ(bt.Address(), "(00:00:00:00:00:00)");
    EXPECT_EQ(bt.Service(), "OBEX Object Push");
    EXPECT_EQ(bt.ServiceUUID(), ShortUUIDToGUID(0x1105));
    // An address without parentheses is refused.
    EXPECT_EQ(Raised([&] { bt.SetAddress("00:11:22:33:44:55"); }), "Invalid Bluetooth address format.");
    // Lower-case hex is accepted and stored as written.
    bt.SetAddress("(0a:11:22:33:44:55)");
    EXPECT_EQ(bt.Address(), "(0a:11:22:33:44:55)");
    // An empty address resets to the zero address instead of being refused.
    bt.SetAddress("");
    EXPECT_EQ(bt.Address(), "(00:00:00:00:00:00)");
    // A known name sets the UUID; an unknown one keeps it.
    bt.SetService("Fax");
    // The name "Fax" maps to short UUID 0x1111.
    EXPECT_EQ(bt.ServiceUUID(), ShortUUIDToGUID(0x1111));
    bt.SetService("My own service");
    EXPECT_EQ(bt.ServiceUUID(), ShortUUIDToGUID(0x1111));
    EXPECT_EQ(bt.Service(), "My own service");
    // An unknown UUID keeps the name.
    const TGUID odd{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A UUID with no known name leaves the custom name in place.
    bt.SetServiceUUID(odd);
    EXPECT_EQ(bt.Service(), "My own service");
}

TEST(ClientSettings, EncryptionImpliesAuthentication) {
    TBFCustomClient client;
    auto& bt = client.BluetoothTransport();
    // Turning encryption on also turns authentication on. Turning authentication off then turns
    // encryption off, and turning authentication on again does not bring encryption back.
    bt.SetEncryption(true);
    EXPECT_TRUE(bt.Authentication());
    bt.SetAuthentication(false);
    EXPECT_FALSE(bt.Encryption());
    bt.SetAuthentication(true);
    EXPECT_FALSE(bt.Encryption());
}

TEST(ClientSettings, ModelAndInitCommandFollowEachOther) {
    TBFCustomClient client;
    auto& com = client.COMPortTransport();
    // A new COM transport defaults to port 1 at 115200 baud.
    EXPECT_EQ(com.Port(), 1);
    EXPECT_EQ(com.BaudRate(), br115200);
    struct Case {
        std::string command;
        std::string stored;
        TBFModel model;
    };
    // Each command is trimmed and upper-cased before it is stored. A known command also selects
    // its model, and an unknown one such as AT+CGMI sets dmUnknown.
    for (const Case& c : std::vector<Case>{{"  at+cprot=0 ", "AT+CPROT=0", dmSonyEricsson},
                                           {"at^sqwe=3", "AT^SQWE=3", dmSiemens},
                                           {"AT+MODE=22", "AT+MODE=22", dmMotorolaC650},
                                           {" at+cgmi ", "AT+CGMI", dmUnknown}}) {
        com.SetInitCommand(c.command);
        EXPECT_EQ(com.InitCommand(), c.stored);
        EXPECT_EQ(com.Model(), c.model);
    }
    // The link works the other way too: choosing a model sets its init command, and dmUnknown
    // clears it.
    com.SetModel(dmSiemens);
    EXPECT_EQ(com.InitCommand(), "AT^SQWE=3");
    com.SetModel(dmUnknown);
    EXPECT_EQ(com.InitCommand(), "");
}

TEST(ClientSettings, IrDAAddressShape) {
    TBFOBEXClient client;
    auto& irda = client.IrDATransport();
    // An IrDA address is four hex pairs in parentheses. The defaults are the zero address, service
    // "OBEX" and 9-wire mode off.
    EXPECT_EQ(irda.Address(), "(00:00:00:00)");
    EXPECT_EQ(irda.Service(), "OBEX");
    EXPECT_FALSE(client.IrDA9WireMode());
    irda.SetAddress("(0A:bc:12:ff)");
    EXPECT_EQ(irda.Address(), "(0A:bc:12:ff)");
    // These are rejected in turn: a non-hex digit, a missing closing parenthesis, five pairs, no
    // parentheses, and a dash used as a separator.
    for (const char* bad : {"(0A:bc:12:fg)", "(0A:bc:12:ff", "(0A:bc:12:ff:00)", "0A:bc:12:ff:0", "(0A-bc:12:ff)"}) {
        EXPECT_EQ(Raised([&] { irda.SetAddress(bad); }), "Invalid IrDA address format.") << bad;
    }
    irda.SetAddress("");
    EXPECT_EQ(irda.Address(), "(00:00:00:00)");
}

TEST(ClientSettings, BuffersRefuseZero) {
    TBFCustomClient client;
    // Zero is refused for both buffers, and the 512-byte defaults stay in place.
    EXPECT_EQ(Raised([&] { client.SetReadBuffer(0); }), "Buffer size must be great then 0.");
    EXPECT_EQ(Raised([&] { client.SetWriteBuffer(0); }), "Buffer size must be great then 0.");
    EXPECT_EQ(client.ReadBuffer(), 512u);
    EXPECT_EQ(client.WriteBuffer(), 512u);
}

TEST(ClientSettings, NothingChangesWhileActive) {
    // The loopback client opens against a phone that accepts with packet size 512.
    testing::LoopbackClient<TBFObjectPushClient> client(testing::AcceptingPhone(512));
    client.Open();
    auto& bt = client.BluetoothTransport();
    auto& com = client.COMPortTransport();
    // Each entry sets a value different from the current one while the client is connected; the
    // last entry tries Open a second time.
    const std::vector<std::function<void()>> changes = {
        [&] { bt.SetAddress("(00:11:22:33:44:55)"); },
        [&] { bt.SetAuthentication(true); },
        [&] { bt.SetEncryption(true); },
        [&] { bt.SetPort(3); },
        [&] { bt.SetService("Fax"); },
        [&] { bt.SetServiceUUID(ShortUUIDToGUID(0x1101)); },
        [&] { bt.SetRadio(nullptr); },
        [&] { com.SetBaudRate(br9600); },
        [&] { com.SetInitCommand("ATE0"); },
        [&] { com.SetModel(dmSiemens); },
        [&] { com.SetPort(4); },
        [&] { client.IrDATransport().SetAddress("(01:02:03:04)"); },
        [&] { client.SetConnectTimeOut(1); },
        [&] { client.SetReadTimeOut(1); },
        [&] { client.SetWriteTimeOut(1); },
        [&] { client.SetTransport(bluetooth::atCOM); },
        [&] { client.SetIrDA9WireMode(true); },
        [&] { client.Open(); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The index in the failure message shows which entry did not throw.
        EXPECT_EQ(Raised(changes[i]), "Client already connected.") << i;
    }
    // Unchanged values and the buffer sizes are fine.
    bt.SetPort(kAnyPort);
    client.SetReadTimeOut(client.ReadTimeOut());
    client.SetReadBuffer(1024);
    // None of the refused changes closed the connection.
    EXPECT_TRUE(client.Active());
}

}  // namespace
}  // namespace tavrin::obex
