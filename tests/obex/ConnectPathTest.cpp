// The four stack connect paths against the stand-in stacks: a push through
// each stack's link to a scripted phone on loopback, the calls each path
// makes and releases, and the failures each path has.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAuthenticator.h"
#include "obex/BFLink.h"
#include "bluetooth/bluez/BFObexdSession.h"
#include "obex/BFObjectPushClient.h"
#include "platform/ComPorts.h"
#include "platform/KeyStore.h"
#include "platform/SystemError.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/obex/support/PhoneScript.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin::obex {
namespace {

using bluetooth::TBFAPI;
using bluetooth::bluez::kObexdNoSessionBusText;
using bluetooth::TBFLibrarySearch;
using bluetooth::TBFWinsock;
using bluetooth::testing::Joined;
using bluetooth::testing::ScopedEnv;
using bluetooth::testing::StackWorld;
using Bytes = TBFByteArray;

// The phone's Bluetooth address; it is written into each world's device section and set on every
// client.
constexpr const char* kPhone = "(00:11:22:33:44:55)";

std::string World(const std::string& stack, const std::string& endpoint, const std::string& extra = "",
                  const std::string& device = "") {
    std::string text = "[Stacks]\n";
    for (const char* name : {"BlueSoleil", "Widcomm", "Toshiba", "Microsoft"}) {
        text += std::string(name) + "=" + (stack == name ? "ready" : "absent") + "\n";
    }
    text += extra;
    text += "[Radio1]\nStack=" + stack + "\nAddress=(00:0A:3A:11:22:33)\nName=PC\n";
    text += "[Device1]\nAddress=" + std::string(kPhone) + "\nName=Phone\n";
    text += "Service1=0x1105,OBEX Object Push,9," + endpoint + "\n";
    text += "Service2=0x1101,Serial Port,4," + endpoint + "\n";
    text += device;
    return text;
}

// True when lines starting with each prefix occur in this order.
bool InOrder(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes) {
    // Each prefix is searched from just after the previous match, so each prefix must match its
    // own call, in order. For example, calls {"a:1","b:2","a:3"} pass for {"b","a"} but fail for
    // {"a","a","a"}, and an empty prefix list always passes. rfind(prefix, 0) == 0 is a
    // starts-with test.
    auto it = calls.begin();
    for (const std::string& prefix : prefixes) {
        it = std::find_if(it, calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        if (it == calls.end()) return false;
        ++it;
    }
    return true;
}

// True when any call starts with prefix.
bool Called(const std::vector<std::string>& calls, const std::string& prefix) { return InOrder(calls, {prefix}); }

// A world, its stacks and the stack-access object over them.
class ConnectPath : public ::testing::Test {
protected:
    // Stacks are added only once per fixture, but each load rebuilds the access objects so they
    // read the new world. api_ is released before the winsock_ it was built from, and the call log
    // is cleared so only the test's own calls are seen.
    void Load(const std::string& world) {
        if (!stacksAdded_) world_.AddAll();
        stacksAdded_ = true;
        api_.reset();
        winsock_.reset();
        world_.Write(world);
        world_.ClearCalls();
        // Both objects search for stack libraries only in the world's stacks.
        winsock_ = std::make_unique<TBFWinsock>(TBFLibrarySearch::Only(world_.Stacks()));
        api_ = std::make_unique<TBFAPI>(*winsock_, TBFLibrarySearch::Only(world_.Stacks()));
    }
    std::unique_ptr<TBFObjectPushClient> Client() {
        // The context carries only stack access, with no COM port table or authenticator.
        auto client = std::make_unique<TBFObjectPushClient>(TBFClientContext{api_.get(), nullptr, nullptr});
        client->BluetoothTransport().SetAddress(kPhone);
        client->SetConnectTimeOut(10000);  // a deadlock guard here; the peers answer
        client->SetReadTimeOut(10000);
        return client;
    }

    // world_ is declared before winsock_ and api_, so at teardown it is destroyed after both of
    // them.
    StackWorld world_;
    bool stacksAdded_ = false;
    std::unique_ptr<TBFWinsock> winsock_;
    std::unique_ptr<TBFAPI> api_;
};

TEST_F(ConnectPath, PushThroughEachStack) {
    struct Case {
        std::string stack;
        std::vector<std::string> open;   // calls of the open, in order
        std::vector<std::string> close;  // calls of the close, in order
    };
    // Each list holds call prefixes that must appear in this order; other calls may come between
    // them.
    const std::vector<Case> cases = {
        {"BlueSoleil", {"btfunc:BT_ConnectSPPExService(9)"}, {"btfunc:BT_DisconnectSPPExService("}},
        {"Microsoft",
         {"ws2_32:socket(32,1,3)", "ws2_32:WSAStringToAddressA((00:11:22:33:44:55),32)", "ws2_32:WSACreateEvent",
          "ws2_32:WSAEventSelect", "ws2_32:connect"},
         {"ws2_32:WSAEventSelect", "ws2_32:WSACloseEvent", "ws2_32:closesocket"}},
        {"Widcomm",
         {"bftowdthunk:WD_Discovery", "bftowdthunk:WD_CreateCOMPortAssociation(OBEX Object Push",
          "bftowdthunk:WD_IsRemoteDeviceConnected"},
         {"bftowdthunk:WD_RemoveCOMPortAssociation("}},
        {"Toshiba",
         {"TosBtAPI:BtMemAlloc(33,1)", "TosBtAPI:BtGetCOMMInfoList2", "TosBtAPI:BtMemFree",
          "TosBtAPI:BtConnectCOMM2(COM2,9"},
         {"TosBtAPI:BtDisconnectCOMM(COM2)", "TosBtAPI:BtDestroyCOMM(COM2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack);
        // The phone listens on loopback, and its endpoint becomes the service endpoint in the
        // world, so each stack's link ends at this phone.
        testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
        Load(World(c.stack, testing::Endpoint(phone)));
        auto client = Client();
        client->Open();
        ASSERT_TRUE(client->Active());
        // The calls are taken right after Open, before the push adds its own.
        const std::vector<std::string> opened = world_.Calls();
        EXPECT_TRUE(InOrder(opened, c.open)) << Joined(opened);
        const Bytes content(3000, 0x5A);
        std::istringstream object(std::string(content.begin(), content.end()));
        client->Put(&object, "photo.jpg");
        // Clearing here leaves closed holding only the teardown calls.
        world_.ClearCalls();
        client->Close();
        // The handle returns to -1 once the link is closed.
        EXPECT_EQ(client->ConnectionHandle(), -1);
        const std::vector<std::string> closed = world_.Calls();
        EXPECT_TRUE(InOrder(closed, c.close)) << Joined(closed);

        // Waits for six requests on the phone's connection 0 before the body and the final
        // Disconnect are checked.
        ASSERT_TRUE(phone.WaitForMessages(6, 0));
        EXPECT_EQ(testing::Body(phone, 0), content);
        EXPECT_EQ(testing::Requests(phone, 0).back(), (Bytes{0x81, 0x00, 0x03}));
        EXPECT_EQ(phone.Failures(), "");
        // No virtual port outlives the link.
        EXPECT_TRUE(platform::ProcessComPorts().List().empty());
    }
}

TEST_F(ConnectPath, FailedLinksReleaseWhatTheyMade) {
    // A device whose link cannot be made: every stack fails its own way and
    // leaves nothing behind.
    struct Case {
        std::string stack;
        std::string unwanted;  // a call that must not be left without its undo
        std::string undo;
    };
    // BlueSoleil and Widcomm have no undo to check. For them the test checks only that the attempt
    // was made, that no COM port remains and that the phone accepted nothing.
    const std::vector<Case> cases = {
        {"BlueSoleil", "btfunc:BT_ConnectSPPExService", ""},
        {"Widcomm", "bftowdthunk:WD_CreateCOMPortAssociation", ""},
        {"Toshiba", "TosBtAPI:BtCreateCOMM(COM2", "TosBtAPI:BtDestroyCOMM(COM2)"},
        {"Microsoft", "ws2_32:socket", "ws2_32:closesocket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack);
        testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
        // ConnectFails=1 is appended to the phone's device section.
        Load(World(c.stack, testing::Endpoint(phone), "", "ConnectFails=1\n"));
        auto client = Client();
        client->SetConnectTimeOut(300);  // the Microsoft stack never answers such a device
        // Each stack fails with its own exception type, so any exception is accepted here.
        EXPECT_ANY_THROW(client->Open());
        EXPECT_FALSE(client->Active());
        EXPECT_EQ(client->ConnectionHandle(), -1);
        const std::vector<std::string> calls = world_.Calls();
        // The attempt must appear in the log, so the failure happened after the stack had started
        // work.
        EXPECT_TRUE(Called(calls, c.unwanted)) << Joined(calls);
        if (!c.undo.empty()) {
            EXPECT_TRUE(InOrder(calls, {c.unwanted, c.undo})) << Joined(calls);
        }
        EXPECT_TRUE(platform::ProcessComPorts().List().empty());
        // No connection ever reached the phone.
        EXPECT_EQ(phone.Accepted(), 0);
    }
}

TEST_F(ConnectPath, MicrosoftGivesUpAfterConnectTimeOut) {
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    Load(World("Microsoft", testing::Endpoint(phone), "", "ConnectFails=1\n"));
    auto client = Client();
    client->SetConnectTimeOut(200);
    try {
        client->Open();
        FAIL() << "no exception";
    } catch (const platform::SystemError& e) {
        // 10060 is the same code that the link layer's NoAnswer error carries.
        EXPECT_EQ(e.Code(), 10060);
    }
    EXPECT_FALSE(client->Active());
}

TEST_F(ConnectPath, BlueSoleilFixedPortMustBeListed) {
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    Load(World("BlueSoleil", testing::Endpoint(phone)));
    auto client = Client();
    // Channel 17 is not among the phone's listed channels (9 and 4), so Open is refused before any
    // connect call.
    client->BluetoothTransport().SetPort(17);
    try {
        client->Open();
        FAIL() << "no exception";
    } catch (const EBFError& e) {
        EXPECT_STREQ(e.what(), "Specified service not found.");
    }
    EXPECT_FALSE(Called(world_.Calls(), "btfunc:BT_ConnectSPPExService"));
    // A listed channel connects, with its own service.
    client->BluetoothTransport().SetPort(4);
    client->Open();
    EXPECT_TRUE(Called(world_.Calls(), "btfunc:BT_ConnectSPPExService(4)"));
}

TEST_F(ConnectPath, WidcommWithoutTheServiceMakesNoAssociation) {
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    Load(World("Widcomm", testing::Endpoint(phone)));
    auto client = Client();
    // 0x1106 is not among the phone's services, so Open fails before any COM port association is
    // made.
    client->BluetoothTransport().SetServiceUUID(bluetooth::ShortUUIDToGUID(0x1106));
    try {
        client->Open();
        FAIL() << "no exception";
    } catch (const EBFError& e) {
        EXPECT_STREQ(e.what(), "Specified service not found.");
    }
    EXPECT_FALSE(Called(world_.Calls(), "bftowdthunk:WD_CreateCOMPortAssociation"));
}

TEST_F(ConnectPath, WidcommAuthenticatedLinkPairsFirst) {
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    // The phone starts unpaired and expects PIN 1234.
    Load(World("Widcomm", testing::Endpoint(phone), "", "Paired=0\nPIN=1234\n"));
    // The key store file sits in the world's stacks folder.
    platform::KeyStore keys(world_.Stacks() + "keys.ini");
    bluetooth::TBFAuthenticator authenticator(*api_, keys);
    int asked = 0;
    // Counts PIN requests and answers each one with the phone's PIN.
    authenticator.OnPINRequest = [&](bluetooth::TBFAuthenticator&, const std::string&, std::string& pin) {
        ++asked;
        pin = "1234";
    };
    // The authenticator is opened before the client that refers to it.
    authenticator.Open();
    TBFObjectPushClient client(TBFClientContext{api_.get(), nullptr, &authenticator});
    client.BluetoothTransport().SetAddress(kPhone);
    // Encryption also turns authentication on, and that makes the link pair first.
    client.BluetoothTransport().SetEncryption(true);
    // Clears the calls made by the authenticator's own Open.
    world_.ClearCalls();
    client.Open();
    EXPECT_EQ(asked, 1);
    const std::vector<std::string> calls = world_.Calls();
    // Bonding with the PIN comes before the COM port association.
    EXPECT_TRUE(InOrder(calls, {"bftowdthunk:WD_Bond(1234)", "bftowdthunk:WD_CreateCOMPortAssociation("}))
        << Joined(calls);
    // The client is closed before the authenticator it was given.
    client.Close();
    authenticator.Close();
}

TEST_F(ConnectPath, ToshibaSkipsTakenAndRefusedPorts) {
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    // COM2 and COM3 are marked as taken and COM4 as refused; both keys go into the [Stacks]
    // section.
    Load(World("Toshiba", testing::Endpoint(phone), "ToshibaPorts=COM2 COM3\nToshibaRefusedPorts=COM4\n"));
    auto client = Client();
    client->Open();
    // The handle is the number of the COM port in use, here 5.
    EXPECT_EQ(client->ConnectionHandle(), 5);
    const std::vector<std::string> calls = world_.Calls();
    // The taken COM2 is skipped without a create call, while the refused COM4 is tried and then
    // passed over for COM5.
    EXPECT_FALSE(Called(calls, "TosBtAPI:BtCreateCOMM(COM2")) << Joined(calls);
    EXPECT_TRUE(InOrder(calls, {"TosBtAPI:BtCreateCOMM(COM4", "TosBtAPI:BtCreateCOMM(COM5",
                                "TosBtAPI:BtConnectCOMM2(COM5"}))
        << Joined(calls);
    client->Close();
    // The port that was used is destroyed on close.
    EXPECT_TRUE(Called(world_.Calls(), "TosBtAPI:BtDestroyCOMM(COM5)"));
}

TEST_F(ConnectPath, ToshibaNotificationThatNeverComesIsBounded) {
    ScopedEnv silent("TAVRIN_STANDIN_TOSHIBA_SILENT", "1");
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    Load(World("Toshiba", testing::Endpoint(phone)));
    auto client = Client();
    // This timeout bounds the wait for the notification.
    client->SetConnectTimeOut(200);
    // A fixed channel: the silent stack would not answer a service search
    // either.
    client->BluetoothTransport().SetPort(9);
    try {
        client->Open();
        FAIL() << "no exception";
    } catch (const platform::SystemError& e) {
        EXPECT_EQ(e.Code(), 10060);
    }
    EXPECT_FALSE(client->Active());
    EXPECT_EQ(client->ConnectionHandle(), -1);
    // The connect on COM2 is followed by destroying COM2, so the timed-out attempt leaves no port
    // behind.
    EXPECT_TRUE(InOrder(world_.Calls(), {"TosBtAPI:BtConnectCOMM2(COM2", "TosBtAPI:BtDestroyCOMM(COM2)"}));
}

TEST_F(ConnectPath, IrDAOpenFailsWithThePlatformError) {
    // The world's IrDA adapter answers detection, so the transport is there;
    // the socket family itself is what the open then runs into.
    testing::ScriptedPeer phone = testing::ListeningPhone(testing::AcceptingPhone(512));
    // IrDA=1 in [Stacks] gives the world an IrDA adapter.
    Load(World("Microsoft", testing::Endpoint(phone), "IrDA=1\n"));
    ASSERT_TRUE(api_->Transports().Contains(bluetooth::atIrDA));
    auto client = Client();
    client->SetTransport(bluetooth::atIrDA);
    client->IrDATransport().SetAddress("(01:02:03:04)");
    // The second attempt fails the same way and leaves the same state as the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(client->Open(), platform::SystemError);
        EXPECT_FALSE(client->Active());
        EXPECT_EQ(client->ConnectionHandle(), -1);
    }
}

// The push session is chosen with the link, by the radio's stack: a BlueZ
// radio gets obexd's session (here it finds no session bus and says so,
// without a call into any stack), every other stack and transport our OBEX
// session over a byte link.
TEST_F(ConnectPath, PushSessionFollowsTheRadiosStack) {
    // Each stack name is paired with the API kind its radio should report.
    const std::pair<const char*, bluetooth::TBFBluetoothAPI> stacks[] = {
        {"BlueSoleil", bluetooth::baBlueSoleil},
        {"Microsoft", bluetooth::baWinSock},
        {"Widcomm", bluetooth::baWidComm},
        {"Toshiba", bluetooth::baToshiba},
    };
    for (const auto& [stack, kind] : stacks) {
        SCOPED_TRACE(stack);
        // Nothing in this loop opens a link, so no phone listens at this endpoint.
        Load(World(stack, "tcp:127.0.0.1:9"));
        auto client = Client();
        EXPECT_EQ(PushRoute(*client), TBFPushRoute::Link);
        ASSERT_NE(client->BluetoothTransport().Radio(), nullptr) << "the route settles the first radio";
        // The settled radio's API matches the stack the world loaded.
        EXPECT_EQ(client->BluetoothTransport().Radio()->API, kind);
    }

    auto client = Client();
    ASSERT_EQ(PushRoute(*client), TBFPushRoute::Link);  // settles the world's (Toshiba) radio
    // The client gets the address of a copy of the settled radio, relabelled as BlueZ.
    bluetooth::TBFBluetoothRadio blueZ = *client->BluetoothTransport().Radio();
    blueZ.API = bluetooth::baBlueZ;
    client->BluetoothTransport().SetRadio(&blueZ);
    EXPECT_EQ(PushRoute(*client), TBFPushRoute::Obexd);
    // With no session bus address and a runtime folder holding no bus socket, obexd's session has
    // no bus to find.
    testsupport::ScratchFolder runtime;  // an XDG_RUNTIME_DIR without a bus socket
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path());
    world_.ClearCalls();
    try {
        client->Open();
        ADD_FAILURE() << "opened without obexd";
    } catch (const EBFError& e) {
        EXPECT_STREQ(e.what(), kObexdNoSessionBusText);
    }
    EXPECT_FALSE(client->Active());
    // The failure happens before any stack function is called.
    EXPECT_EQ(Joined(world_.Calls()), "");

    // Switching to the COM transport brings back the byte link, even with the BlueZ radio still
    // set.
    client->SetTransport(bluetooth::atCOM);
    EXPECT_EQ(PushRoute(*client), TBFPushRoute::Link);
}

}  // namespace
}  // namespace tavrin::obex
