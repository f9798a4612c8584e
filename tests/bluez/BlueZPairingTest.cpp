// Pairing with BlueZ: the authenticator's agent registered beside the
// desktop's (never as the default), bluetoothd's requests answered by the
// prompt on the owner thread (PIN right and wrong, passkey, a code to
// confirm accepted and refused, authorization, a code to show), Pair as a
// no-op for a paired device, a plain connection while closed, and the agent
// released by the daemon.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bluetooth/BFAuthenticator.h"
#include "bluetooth/BFError.h"
#include "platform/KeyStore.h"
#include "platform/MessageLoop.h"
#include "tests/bluez/BlueZMock.h"

namespace tavrin::bluetooth {
namespace {

using bluezmock::BlueZApi;
using bluezmock::kDesk;
using bluezmock::MockBlueZ;
using bluezmock::World;

// What the user answers; records what was asked, on which thread.
class Prompt : public IPINPrompt {
public:
    std::optional<std::string> RequestPIN(const std::string& address) override {
        Add("pin " + address);
        return pin;
    }
    bool ConfirmPairing(const std::string& address, const std::string& text) override {
        Add("confirm " + address + " " + text);
        return yes;
    }
    void ShowPairingCode(const std::string& address, const std::string& text) override {
        Add("show " + address + " " + text);
    }
    std::vector<std::string> Take() {
        std::lock_guard guard(lock_);
        return std::exchange(asked_, {});
    }

    std::optional<std::string> pin;
    bool yes = false;
    std::thread::id thread;

private:
    void Add(std::string line) {
        std::lock_guard guard(lock_);
        thread = std::this_thread::get_id();
        asked_.push_back(std::move(line));
    }
    std::mutex lock_;
    std::vector<std::string> asked_;
};

std::string Device(int n, const std::string& pairing, bool paired = false) {
    return R"({"address": "00:11:22:33:45:0)" + std::to_string(n) + R"(", "name": "Phone", "class": 5898764,)" +
           R"( "paired": )" + (paired ? "true" : "false") + R"(, "pairing": ")" + pairing + R"("})";
}

TBFBluetoothAddress Address(int n) {
    return StringToBluetoothAddress("(00:11:22:33:45:0" + std::to_string(n) + ")");
}

// Pair's outcome: "" when paired, else the error text.
std::string TryPair(TBFAuthenticator& authenticator, int n) {
    try {
        authenticator.Pair(Address(n));
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The mock with `devices`, the stack, and an authenticator (closed) with
// the test's prompt.
template <typename P = Prompt>
struct Pairing {
    explicit Pairing(const std::string& devices) : mock(World(kDesk, devices)) {}

    MockBlueZ mock;
    BlueZApi stack;
    testsupport::ScratchFolder scratch;
    platform::KeyStore keys{scratch / "keys.ini"};
    P prompt;
    TBFAuthenticator authenticator{stack.api, keys, &prompt};
};

TEST(BlueZPairingAgent, EachRequestIsAnsweredByThePromptOnTheOwnerThread) {
    struct Case {
        const char* pairing;
        std::optional<std::string> pin;
        bool yes;
        bool paired;
        std::vector<std::string> asked;  // "@" stands for the device's address
        const char* agentLog;
    };
    const std::string confirm = "confirm @ 请确认设备上显示的配对码为 004321";
    const std::vector<Case> cases = {
        {"pin:1234", "1234", false, true, {"pin @"}, "RequestPinCode  -> 1234"},
        {"pin:1234", "9999", false, false, {"pin @"}, "RequestPinCode  -> 9999"},
        {"pin:1234", std::nullopt, false, false, {"pin @"}, "RequestPinCode  -> org.bluez.Error.Rejected"},
        {"passkey:123456", "123456", false, true, {"pin @"}, "RequestPasskey  -> 123456"},
        {"passkey:123456", "12ab", false, false, {"pin @"}, "RequestPasskey  -> org.bluez.Error.Rejected"},
        {"confirm:4321", std::nullopt, true, true, {confirm}, "RequestConfirmation 4321 -> yes"},
        {"confirm:4321", std::nullopt, false, false, {confirm}, "RequestConfirmation 4321 -> org.bluez.Error.Rejected"},
        {"authorize", std::nullopt, false, false, {"confirm @ 设备请求与本机配对，是否允许？"},
         "RequestAuthorization  -> org.bluez.Error.Rejected"},
        {"display:12345", std::nullopt, false, true, {"show @ 请在设备上输入配对码 012345"}, "DisplayPasskey 12345 0 -> yes"},
    };
    std::string devices;
    for (std::size_t i = 0; i < cases.size(); ++i) devices += (i ? "," : "") + Device(static_cast<int>(i), cases[i].pairing);
    Pairing<> p(devices);
    auto [mock, prompt, authenticator] = std::tie(p.mock, p.prompt, p.authenticator);
    authenticator.Open();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.pairing) + " #" + std::to_string(i));
        prompt.pin = c.pin;
        prompt.yes = c.yes;
        // Pair on this thread, the owner's, as tavrin-cli does: the prompt
        // is asked while Pair waits.
        const std::string outcome = TryPair(authenticator, static_cast<int>(i));
        EXPECT_EQ(outcome, c.paired ? "" : "Unable pairing with device.");
        const std::string address = BluetoothAddressToString(Address(static_cast<int>(i)));
        std::vector<std::string> asked;
        for (std::string line : c.asked) asked.push_back(line.replace(line.find('@'), 1, address));
        EXPECT_EQ(prompt.Take(), asked);
        EXPECT_EQ(prompt.thread, std::this_thread::get_id());
        const auto log = mock.Log("AgentLog");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.agentLog);
    }

    // One agent, ours, as a keyboard and display; never made the default.
    const platform::DBusMessage agents = mock.Control("Agents");
    const char* sender = nullptr;
    const char* path = nullptr;
    const char* capability = nullptr;
    ASSERT_GT(sd_bus_message_enter_container(agents.get(), 'a', "(sss)"), 0);
    ASSERT_GT(sd_bus_message_read(agents.get(), "(sss)", &sender, &path, &capability), 0);
    EXPECT_STREQ(capability, "KeyboardDisplay");
    EXPECT_EQ(sd_bus_message_read(agents.get(), "(sss)", &sender, &path, &capability), 0) << "a second agent";
    int requested = 1;
    ASSERT_GE(sd_bus_message_read(mock.Control("DefaultAgentRequested").get(), "b", &requested), 0);
    EXPECT_EQ(requested, 0);

    // Closed: the agent is unregistered.
    authenticator.Close();
    const platform::DBusMessage none = mock.Control("Agents");
    ASSERT_GT(sd_bus_message_enter_container(none.get(), 'a', "(sss)"), 0);
    EXPECT_EQ(sd_bus_message_read(none.get(), "(sss)", &sender, &path, &capability), 0);
}

TEST(BlueZPairingAgent, APairingFromAnotherThreadIsConfirmedOnTheOwnerThread) {
    Pairing<> p(Device(1, "confirm:777"));
    auto [prompt, authenticator] = std::tie(p.prompt, p.authenticator);
    prompt.yes = true;
    authenticator.Open();

    // A send run pairs on its own thread; the owner (the GUI thread) keeps
    // handling its messages meanwhile.
    std::atomic<bool> done{false};
    std::string outcome = "not run";
    std::thread sender([&] {
        outcome = TryPair(authenticator, 1);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) platform::MessageLoop::Wait(20);
    sender.join();
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(prompt.Take(), (std::vector<std::string>{"confirm (00:11:22:33:45:01) 请确认设备上显示的配对码为 000777"}));
    EXPECT_EQ(prompt.thread, std::this_thread::get_id());
}

TEST(BlueZPairingAgent, PairLeavesAPairedDeviceAloneAndUsesAPlainConnectionWhileClosed) {
    Pairing<> p(Device(1, "pin:1234", true) + "," + Device(2, "none") + "," + Device(3, "pin:1234"));
    auto [mock, prompt, authenticator] = std::tie(p.mock, p.prompt, p.authenticator);
    prompt.pin = "1234";

    EXPECT_EQ(TryPair(authenticator, 1), "");
    // Closed: no agent of ours, so only a pairing that needs nobody works
    // (the desktop's agent would answer the others).
    EXPECT_EQ(TryPair(authenticator, 2), "");
    EXPECT_EQ(TryPair(authenticator, 3), "Unable pairing with device.");
    EXPECT_EQ(prompt.Take(), std::vector<std::string>{});
    EXPECT_EQ(mock.Log("PairLog"),
              (std::vector<std::string>{"00:11:22:33:45:02 paired", "00:11:22:33:45:03 no-agent"}));
    // A device bluetoothd does not know is left to the connect.
    EXPECT_NO_THROW(authenticator.Pair(Address(9)));
    // An adapter switched off: refused before bluetoothd is asked.
    mock.SetPowered("hci0", false);
    EXPECT_EQ(TryPair(authenticator, 3), "Unable pairing with device.");
    EXPECT_EQ(mock.Log("PairLog").size(), 2u);
}

TEST(BlueZPairingAgent, ACancelledRequestIsDroppedAndItsLateAnswerGoesNowhere) {
    // The user says yes only after bluetoothd gave up on the question.
    struct SlowYes : Prompt {
        bool ConfirmPairing(const std::string& address, const std::string& text) override {
            Prompt::ConfirmPairing(address, text);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (mock->Log("AgentLog") != std::vector<std::string>{"Cancel"} &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the Cancel reaches the agent
            return true;
        }
        const MockBlueZ* mock = nullptr;
    };
    Pairing<SlowYes> p(Device(1, "cancel:55"));
    auto [mock, prompt, authenticator] = std::tie(p.mock, p.prompt, p.authenticator);
    prompt.mock = &mock;
    authenticator.Open();

    EXPECT_EQ(TryPair(authenticator, 1), "Unable pairing with device.");
    EXPECT_EQ(prompt.Take().size(), 1u);
    // Had the agent replied after the Cancel, the mock would log it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(mock.Log("AgentLog"), std::vector<std::string>{"Cancel"});
}

TEST(BlueZPairingAgent, AnAgentReleasedByTheDaemonStopsAndTheNextRefreshRegistersAgain) {
    Pairing<> p(Device(1, "pin:1234") + "," + Device(2, "none"));
    auto [mock, prompt, authenticator] = std::tie(p.mock, p.prompt, p.authenticator);
    prompt.pin = "1234";
    authenticator.Open();
    mock.Control("ReleaseAgents");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mock.Log("AgentLog") != std::vector<std::string>{"Release  -> yes"}) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the agent never answered Release";
        platform::MessageLoop::Wait(20);
    }

    // Released: nobody of ours answers, so a PIN pairing fails.
    EXPECT_EQ(TryPair(authenticator, 1), "Unable pairing with device.");
    EXPECT_EQ(prompt.Take(), std::vector<std::string>{});

    TBFAPIInfo(p.stack.api).Refresh();
    EXPECT_TRUE(authenticator.Active());
    EXPECT_EQ(TryPair(authenticator, 1), "");
    EXPECT_EQ(prompt.Take(), std::vector<std::string>{"pin (00:11:22:33:45:01)"});
}

}  // namespace
}  // namespace tavrin::bluetooth
