// The per-thread D-Bus connection against a small mock service on a private
// session bus: replies, named errors, signals, the limits of every wait, and
// that the thread's own messages keep flowing while it waits for the bus.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/DBus.h"
#include "platform/MessageLoop.h"
#include "platform/MessageWindow.h"
#include "tests/support/PrivateBuses.h"

namespace tavrin::platform {
namespace {

using testsupport::PrivateBuses;

constexpr const char* kEcho = "io.github.tavrin.Echo";
constexpr const char* kPath = "/io/github/tavrin/Echo";
constexpr int kLimitMs = 5000;

class DBusConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { buses_.StartMock(PrivateBuses::Bus::Session, PrivateBuses::Template("mock_echo.py"), kEcho); }

    DBusMessage Echo(DBusConnection& bus, const std::string& text) {
        return bus.Call(kEcho, kPath, kEcho, "Echo",
                        [&](sd_bus_message* m) { CheckBus(sd_bus_message_append(m, "s", text.c_str()), "append"); },
                        kLimitMs);
    }

    PrivateBuses buses_;
};

TEST_F(DBusConnectionTest, ACallGetsItsReplyAndAnErrorReplyKeepsItsName) {
    auto bus = DBusConnection::Open(BusKind::Session, kLimitMs);
    const DBusMessage reply = Echo(*bus, "铃声 ringtone");
    const char* text = nullptr;
    ASSERT_GE(sd_bus_message_read(reply.get(), "s", &text), 0);
    EXPECT_STREQ(text, "铃声 ringtone");

    try {
        bus->Call(kEcho, kPath, kEcho, "Refuse", {}, kLimitMs);
        FAIL() << "no error";
    } catch (const DBusError& e) {
        EXPECT_EQ(e.Name(), "io.github.tavrin.Error.Refused");
        EXPECT_STREQ(e.what(), "not today");
    }
    EXPECT_TRUE(bus->NameHasOwner(kEcho, kLimitMs));
    EXPECT_FALSE(bus->NameHasOwner("org.bluez.obex", kLimitMs));
    try {
        bus->StartServiceByName("org.bluez.obex", kLimitMs);
        FAIL() << "started a service nobody provides";
    } catch (const DBusError& e) {
        EXPECT_EQ(e.Name(), "org.freedesktop.DBus.Error.ServiceUnknown");
    }
}

TEST_F(DBusConnectionTest, ASignalSubscribedBeforeTheCallIsNotMissed) {
    auto bus = DBusConnection::Open(BusKind::Session, kLimitMs);
    std::string said;
    const DBusSlot match = bus->MatchSignal(kEcho, kPath, kEcho, "Said", [&](const DBusMessage& m) {
        const char* text = nullptr;
        CheckBus(sd_bus_message_read(m.get(), "s", &text), "read");
        said = text;
    });
    // The signal goes out while the mock handles the call, before its reply.
    bus->Call(kEcho, kPath, kEcho, "Say",
              [](sd_bus_message* m) { CheckBus(sd_bus_message_append(m, "s", "sent"), "append"); }, kLimitMs);
    EXPECT_TRUE(bus->RunUntil([&] { return !said.empty(); }, kLimitMs));
    EXPECT_EQ(said, "sent");
}

TEST_F(DBusConnectionTest, APeerThatNeverAnswersEndsTheCallAtItsLimit) {
    auto caller = DBusConnection::Open(BusKind::Session, kLimitMs);
    // A second connection of ours that is never processed: nothing answers
    // what is sent to it.
    auto silent = DBusConnection::Open(BusKind::Session, kLimitMs);
    const auto start = std::chrono::steady_clock::now();
    try {
        caller->Call(silent->UniqueName(), "/", "io.github.tavrin.Nobody", "Hello", {}, 300);
        FAIL() << "an answer came from nowhere";
    } catch (const DBusError& e) {
        EXPECT_EQ(e.Name(), kDBusTimeout);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // a hang guard
}

TEST_F(DBusConnectionTest, TheThreadsMessagesAreHandledWhileItWaitsForTheBus) {
    auto bus = DBusConnection::Open(BusKind::Session, kLimitMs);
    std::atomic<int> handled{0};
    MessageWindow window([&](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        ++handled;
        return 0;
    });
    const WindowHandle handle = window.Handle();
    std::thread poster([handle] { SendMessage(handle, 4100, 0, 0); });
    // Sent to this thread's window while it waits in RunUntil: the send
    // returns only once it was handled here.
    EXPECT_TRUE(bus->RunUntil([&] { return handled.load() == 1; }, kLimitMs));
    poster.join();
}

TEST(DBusConnectionNoBus, AMissingBusFailsAtOnceWithItsOwnName) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin/bus", 1);
    try {
        DBusConnection::Open(BusKind::Session, kLimitMs);
        FAIL() << "connected to nothing";
    } catch (const DBusError& e) {
        EXPECT_EQ(e.Name(), kDBusNoBus);
        EXPECT_NE(std::string(e.what()).find("session bus"), std::string::npos) << e.what();
    }
    if (old != nullptr) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace tavrin::platform
