// PIN authentication through the stand-in stacks: a device asks for its PIN
// on a stack thread, the authenticator's owner thread answers, and the stack
// checks the answer against the world's PIN. Also the one-open rule, the
// agent's switch in the key store and Widcomm bonding.
#include "bluetooth/BFAuthenticator.h"

#include "bluetooth/BFError.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "standins/PinRequests.h"
#include "tests/bluetooth/StackWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::bluetooth {
namespace {

using testing::AnyStartsWith;
using testing::Joined;
using testing::StackWorld;

// Every wait in this file gives up after 30000 ms, so a lost verdict or message fails the test
// instead of hanging it.
constexpr int kGuardMs = 30000;  // deadlock guard only

// These three addresses are Device1 to Device3 of kWorld: PIN 1234, a 16-digit PIN, and an already
// paired device with PIN 9999.
const std::string kPhone = "(00:11:22:33:44:55)";
const std::string kLongPin = "(00:11:22:33:44:66)";
const std::string kBonded = "(00:11:22:33:44:77)";

const std::string kWorld =
    "[Stacks]\nBlueSoleil=ready\nWidcomm=ready\nMicrosoft=ready\n"
    "[Radio1]\nStack=BlueSoleil\nAddress=(00:0C:00:00:00:01)\n"
    "[Radio2]\nStack=Widcomm\nAddress=(00:0B:00:00:00:02)\n"
    "[Radio3]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\n"
    "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nPIN=1234\n"
    "[Device2]\nAddress=(00:11:22:33:44:66)\nName=Long\nPIN=1234567890123456\n"
    "[Device3]\nAddress=(00:11:22:33:44:77)\nName=Bonded\nPaired=1\nPIN=9999\n";

// A prompt that counts its calls and hands back the preset answer; an empty answer plays the user
// cancelling.
class Prompt : public IPINPrompt {
public:
    std::optional<std::string> answer;
    int asked = 0;
    std::optional<std::string> RequestPIN(const std::string&) override {
        ++asked;
        return answer;
    }
};

class AuthWorld {
public:
    explicit AuthWorld(const std::string& text = kWorld) {
        world_.AddAll();
        world_.Write(text);
        // winsock_ is declared before api_ and is built first because TBFAPI takes it by
        // reference. Members are destroyed in reverse order, so api_ goes before the Winsock it
        // refers to.
        winsock_ = std::make_unique<TBFWinsock>(TBFLibrarySearch::Only(world_.Stacks()));
        api_ = std::make_unique<TBFAPI>(*winsock_, TBFLibrarySearch::Only(world_.Stacks()));
        keysPath_ = world_.Stacks() + "keys.ini";
        keys_ = std::make_unique<platform::KeyStore>(keysPath_);
    }
    TBFAPI& Api() { return *api_; }
    platform::KeyStore& Keys() { return *keys_; }
    const StackWorld& World() const { return world_; }

    // Makes the device ask the stack's PIN callback now and waits, handling
    // this thread's messages, for the stack's verdict.
    int Request(const platform::Library* library, const std::string& address) {
        auto* request = library->Function<int(const char*)>("TavrinStandinRequestPIN");
        auto* result = library->Function<int(int)>("TavrinStandinPINResult");
        const int id = request(address.c_str());
        // An id of 0 means the stack had no PIN callback to call. -100 is this helper's own mark
        // for that, and the closed-authenticator tests expect it.
        if (id == 0) return -100;
        // The verdict does not wake this thread: poll between short waits.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        int outcome = standins::kPINPending;
        // This thread owns the authenticator, so its handler can only run when this thread handles
        // messages. Waiting with MessageLoop::Wait rather than a plain sleep is what lets the
        // stack thread's request be answered. On the deadline the pending value is returned as is.
        while ((outcome = result(id)) == standins::kPINPending && std::chrono::steady_clock::now() < deadline) {
            platform::MessageLoop::Wait(5);
        }
        return outcome;
    }

private:
    StackWorld world_;
    std::unique_ptr<TBFWinsock> winsock_;
    std::unique_ptr<TBFAPI> api_;
    std::string keysPath_;
    std::unique_ptr<platform::KeyStore> keys_;
};

// ---- PIN requests per stack -------------------------------------------------

enum class Stack { BlueSoleil, Microsoft };

struct RequestCase {
    const char* name;
    Stack stack;
    std::string address;
    std::string pin;  // what the handler answers
    // The handler writes the PIN and then throws; the throwing case expects the written PIN still
    // to be used.
    bool throwsAfterSetting;
    // The verdict Request should return.
    int outcome;
    std::string stackSaw;  // the PIN the stand-in logged; empty: none given
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class PINRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(PINRequestTest, OwnerThreadAnswersAndTheStackChecksIt) {
    const RequestCase& c = GetParam();
    AuthWorld world;
    TBFAuthenticator auth(world.Api(), world.Keys());
    std::vector<std::string> asked;
    // Open runs below on this thread, so the handler must be called here and never on the stack's
    // thread.
    const auto owner = std::this_thread::get_id();
    auth.OnPINRequest = [&](TBFAuthenticator& sender, const std::string& address, std::string& pin) {
        EXPECT_EQ(&sender, &auth);
        EXPECT_EQ(std::this_thread::get_id(), owner);
        asked.push_back(address);
        pin = c.pin;
        if (c.throwsAfterSetting) throw std::runtime_error("handler failed");
    };
    int rejected = 0;
    auth.OnPINRejected = [&](TBFAuthenticator&) { ++rejected; };
    auth.Open();
    // Drops the calls logged by Open, so the checks below see only those of the PIN request.
    world.World().ClearCalls();

    const bool microsoft = c.stack == Stack::Microsoft;
    const platform::Library* library = microsoft ? world.Api().MicrosoftLibrary() : world.Api().BlueSoleilLibrary();
    EXPECT_EQ(world.Request(library, c.address), c.outcome);
    EXPECT_EQ(asked, std::vector<std::string>{c.address});

    const auto calls = world.World().Calls();
    // Each logged call starts with the name of the library that logged it.
    const std::string tag = microsoft ? "irprops:" : "btfunc:";
    const std::string given = microsoft ? tag + "BluetoothSendAuthenticationResponse(0," + c.stackSaw + ")"
                                        : tag + "PINAnswer(" + c.stackSaw + ")";
    // An empty stackSaw occurs only in the Microsoft case where the stack gets no response at all;
    // the BlueSoleil refusal is logged as PINAnswer(refused).
    if (c.stackSaw.empty()) {
        EXPECT_FALSE(AnyStartsWith(calls, tag + "BluetoothSendAuthenticationResponse")) << Joined(calls);
    } else {
        EXPECT_NE(std::find(calls.begin(), calls.end(), given), calls.end()) << Joined(calls);
    }
    // Only the Microsoft stack reports a refused PIN back, as a posted 4026.
    const int wantRejected = microsoft && c.outcome == standins::kPINWrong ? 1 : 0;
    // With nothing expected, RunUntil returns at once. ProcessMessages then handles whatever is
    // already posted, so a stray rejection would still be counted and fail the check.
    platform::MessageLoop::RunUntil([&] { return rejected >= wantRejected; }, kGuardMs);
    platform::MessageLoop::ProcessMessages();
    EXPECT_EQ(rejected, wantRejected);
}

// In the cut-to-16 cases the handler answers 19 or 17 digits. The stack keeps "1234567890123456",
// which equals Device2's PIN, so the answer is accepted.
INSTANTIATE_TEST_SUITE_P(
    Stacks, PINRequestTest,
    ::testing::Values(
        RequestCase{"BlueSoleilRightPin", Stack::BlueSoleil, kPhone, "1234", false, standins::kPINAccepted, "1234"},
        RequestCase{"BlueSoleilWrongPin", Stack::BlueSoleil, kPhone, "4321", false, standins::kPINWrong, "4321"},
        RequestCase{"BlueSoleilEmptyRefuses", Stack::BlueSoleil, kPhone, "", false, standins::kPINRefused,
                    "refused"},
        RequestCase{"BlueSoleilLongPinCutTo16", Stack::BlueSoleil, kLongPin, "1234567890123456789", false,
                    standins::kPINAccepted, "1234567890123456"},
        RequestCase{"MicrosoftRightPin", Stack::Microsoft, kPhone, "1234", false, standins::kPINAccepted, "1234"},
        RequestCase{"MicrosoftWrongPinIsRejected", Stack::Microsoft, kPhone, "0000", false, standins::kPINWrong,
                    "0000"},
        RequestCase{"MicrosoftEmptyRefusesWithoutResponse", Stack::Microsoft, kPhone, "", false,
                    standins::kPINRefused, ""},
        RequestCase{"MicrosoftLongPinCutTo16", Stack::Microsoft, kLongPin, "12345678901234567", false,
                    standins::kPINAccepted, "1234567890123456"},
        RequestCase{"HandlerThatThrowsKeepsItsPin", Stack::Microsoft, kPhone, "1234", true, standins::kPINAccepted,
                    "1234"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no OnPINRequest handler the authenticator falls back to the prompt given to its
// constructor.
TEST(PINRequest, WithoutHandlerThePromptAnswers) {
    AuthWorld world;
    Prompt prompt;
    TBFAuthenticator auth(world.Api(), world.Keys(), &prompt);
    auth.Open();
    prompt.answer = "1234";
    EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), standins::kPINAccepted);
    prompt.answer.reset();  // Cancel
    EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), standins::kPINRefused);
    EXPECT_EQ(prompt.asked, 2);

    // No handler and no prompt: refused.
    auth.Close();
    // The Close above freed the one open slot; without it bare.Open would throw.
    TBFAuthenticator bare(world.Api(), world.Keys());
    bare.Open();
    EXPECT_EQ(world.Request(world.Api().BlueSoleilLibrary(), kPhone), standins::kPINRefused);
}

TEST(PINRequest, OwnerBusyInAStackWaitStillAnswers) {
    // The owner waits for a completion on another window, as a Toshiba
    // search does; the stack thread's send is served meanwhile. Open runs on
    // another thread, as the scan worker opens it.
    AuthWorld world;
    TBFAuthenticator auth(world.Api(), world.Keys());
    auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) { pin = "1234"; };
    // The thread that opened it has ended before any request comes in, yet it must stay active.
    std::thread([&] { auth.Open(); }).join();
    ASSERT_TRUE(auth.Active());

    const platform::Library* library = world.Api().MicrosoftLibrary();
    auto* request = library->Function<int(const char*)>("TavrinStandinRequestPIN");
    auto* result = library->Function<int(int)>("TavrinStandinPINResult");
    // This only provides a window to wait on; the wait stands in for a Toshiba search.
    TBFToshibaSupport support;
    const int id = request(kPhone.c_str());
    ASSERT_NE(id, 0);
    std::atomic<int> outcome{standins::kPINPending};
    // The watcher only polls and never handles messages. Once the verdict is in, or the guard has
    // run out, it posts the completion that ends the owner's wait.
    std::thread watcher([&, target = support.Window()] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while ((outcome = result(id)) == standins::kPINPending && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        platform::PostMessage(target, 4033, 0x700000, 0);
    });
    // The posted 0x700000 lies within the bounds passed here. While it waits, the owner has to
    // serve the PIN request; if it did not, the watcher would poll until the guard ran out and
    // outcome would stay pending.
    const TBFNotification done = WaitForStackNotification(support.Window(), 4033, 0x700000, 0x7000FF, kGuardMs);
    watcher.join();
    EXPECT_TRUE(done.arrived);
    EXPECT_EQ(outcome, standins::kPINAccepted);
}

// ---- One open authenticator ------------------------------------------------

std::string RaisedText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST(ActiveAuthenticator, OnlyOneOpenAndTheNextTakesOverAfterClose) {
    AuthWorld world;
    std::vector<std::string> answeredBy;
    // who is a string literal and is captured by pointer, which stays valid; answeredBy is
    // captured by reference and outlives both authenticators.
    const auto handler = [&](const char* who) {
        return [&answeredBy, who](TBFAuthenticator&, const std::string&, std::string& pin) {
            answeredBy.push_back(who);
            pin = "1234";
        };
    };
    TBFAuthenticator first(world.Api(), world.Keys());
    first.OnPINRequest = handler("first");
    TBFAuthenticator second(world.Api(), world.Keys());
    second.OnPINRequest = handler("second");

    first.Open();
    EXPECT_EQ(RaisedText([&] { first.Open(); }), "Only one instance of the active Authenticator allowed.");
    EXPECT_EQ(RaisedText([&] { second.Open(); }), "Only one instance of the active Authenticator allowed.");
    EXPECT_FALSE(second.Active());
    {
        // Closing or destroying one that is not open leaves the open one alone.
        second.Close();
        // Destroyed at once at the end of this block.
        TBFAuthenticator unused(world.Api(), world.Keys());
    }
    // first is still the one answering.
    EXPECT_EQ(world.Request(world.Api().BlueSoleilLibrary(), kPhone), standins::kPINAccepted);

    first.Close();
    EXPECT_FALSE(first.Active());
    second.Open();
    EXPECT_EQ(world.Request(world.Api().BlueSoleilLibrary(), kPhone), standins::kPINAccepted);
    EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), standins::kPINAccepted);
    // first answered once before its Close, and second answered both requests after its Open.
    EXPECT_EQ(answeredBy, (std::vector<std::string>{"first", "second", "second"}));

    // Closed: the stacks have nobody to ask.
    second.Close();
    // After the last Close no stack has a callback, so Request gets id 0.
    EXPECT_EQ(world.Request(world.Api().BlueSoleilLibrary(), kPhone), -100);
    EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), -100);
}

TEST(ActiveAuthenticator, FailedRegistrationLeavesNothingOpen) {
    AuthWorld world;
    // The Microsoft stack goes away after detection: its registration fails.
    world.World().Write("[Stacks]\nBlueSoleil=ready\nMicrosoft=absent\n");
    TBFAuthenticator auth(world.Api(), world.Keys());
    EXPECT_THROW(auth.Open(), platform::SystemError);
    EXPECT_FALSE(auth.Active());
    const auto calls = world.World().Calls();
    // The BlueSoleil callback was set and then cleared again, so the failed Open leaves no half
    // registration behind.
    EXPECT_TRUE(testing::InOrder(calls, {"btfunc:BT_RegisterCallback(2,set)", "btfunc:BT_RegisterCallback(2,null)"}))
        << Joined(calls);

    world.World().Write(kWorld);
    TBFAuthenticator next(world.Api(), world.Keys());
    EXPECT_NO_THROW(next.Open());  // the failed one did not keep the slot
}

TEST(ActiveAuthenticator, StaysRegisteredAcrossRefresh) {
    // The scan worker refreshes the stack libraries before every round; the
    // authenticator opened once must keep answering with the new libraries.
    AuthWorld world;
    int asked = 0;
    TBFAuthenticator auth(world.Api(), world.Keys());
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string&, std::string& pin) {
        ++asked;
        pin = "1234";
    };
    auth.Open();
    for (int round = 0; round < 2; ++round) {
        // Each refresh reloads the stack libraries, and the authenticator must still be registered
        // with the new ones.
        TBFAPIInfo(world.Api()).Refresh();
        EXPECT_TRUE(auth.Active());
        EXPECT_EQ(world.Request(world.Api().BlueSoleilLibrary(), kPhone), standins::kPINAccepted);
        EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), standins::kPINAccepted);
    }
    EXPECT_EQ(asked, 4);
    // While open, the agent's switch in the key store stays 0.
    EXPECT_EQ(world.Keys().GetInteger(kAuthAgentKey, kAcceptIncomingRequests), 0);

    // A refresh that finds the Microsoft stack gone keeps the BlueSoleil
    // registration; the next one that finds it again registers it again.
    world.World().Write("[Stacks]\nBlueSoleil=ready\nMicrosoft=absent\n"
                        "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nPIN=1234\n");
    TBFAPIInfo(world.Api()).Refresh();
    EXPECT_TRUE(auth.Active());
    EXPECT_EQ(world.Request(world.Api().BlueSoleilLibrary(), kPhone), standins::kPINAccepted);
    world.World().Write(kWorld);
    TBFAPIInfo(world.Api()).Refresh();
    EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), standins::kPINAccepted);
    // 4 answers from the two rounds, plus one from each of the two later requests.
    EXPECT_EQ(asked, 6);

    auth.Close();
    EXPECT_EQ(world.Request(world.Api().MicrosoftLibrary(), kPhone), -100);
}

// Microsoft is absent and no other stack is listed, so every stack is absent and Open finds no
// transport.
TEST(ActiveAuthenticator, NoBluetoothStackRaises) {
    AuthWorld world("[Stacks]\nMicrosoft=absent\n");
    TBFAuthenticator auth(world.Api(), world.Keys());
    EXPECT_EQ(RaisedText([&] { auth.Open(); }), "Bluetooth transport not available.");
}

// ---- The authentication agent's switch ------------------------------------------

struct AgentCase {
    const char* name;
    // The switch value stored before Open; nullopt leaves it unset.
    std::optional<int> before;
    int afterClose;
};

void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

class AgentSwitchTest : public ::testing::TestWithParam<AgentCase> {};

TEST_P(AgentSwitchTest, OffWhileOpenRestoredOnClose) {
    const AgentCase& c = GetParam();
    AuthWorld world;
    // The value must be written before Open, which records it and sets the switch to 0.
    if (c.before) world.Keys().SetInteger(kAuthAgentKey, kAcceptIncomingRequests, *c.before);
    {
        TBFAuthenticator auth(world.Api(), world.Keys());
        auth.Open();
        EXPECT_EQ(world.Keys().GetInteger(kAuthAgentKey, kAcceptIncomingRequests), 0);
    }  // the destructor closes
    EXPECT_EQ(world.Keys().GetInteger(kAuthAgentKey, kAcceptIncomingRequests), c.afterClose);
}

// A missing value and any nonzero value come back as 1; only 0 is restored as 0.
INSTANTIATE_TEST_SUITE_P(Values, AgentSwitchTest,
                         ::testing::Values(AgentCase{"MissingBecomesOn", std::nullopt, 1},
                                           AgentCase{"OnStaysOn", 5, 1}, AgentCase{"OffStaysOff", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Widcomm bonding ----------------------------------------------------------

struct PairCase {
    const char* name;
    std::string address;
    std::string pin;
    // Whether the authenticator is opened before Pair is called.
    bool open;
    // How many times the handler is expected to be asked.
    int asked;
    std::string bond;  // the WD_Bond call logged, empty when none
    // The expected exception text; empty when nothing should be raised.
    std::string raised;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class PairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairTest, BondsOnlyWhenNeededWithThePIN) {
    const PairCase& c = GetParam();
    AuthWorld world;
    TBFAuthenticator auth(world.Api(), world.Keys());
    int asked = 0;
    const auto owner = std::this_thread::get_id();
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string& address, std::string& pin) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        EXPECT_EQ(address, c.address);
        ++asked;
        pin = c.pin;
    };
    // A closed authenticator must not touch the stack at all, which the empty-calls check below
    // verifies.
    if (c.open) auth.Open();
    world.World().ClearCalls();

    // Pair runs on the connecting thread; the PIN is asked on the owner's.
    std::string raised;
    std::atomic<bool> done{false};
    std::thread connector([&] {
        // Pair runs off the owner thread. Meanwhile the owner handles messages in RunUntil below,
        // which is how its handler gets to answer the PIN.
        raised = RaisedText([&] { auth.Pair(StringToBluetoothAddress(c.address)); });
        done = true;
        // RunUntil checks its condition only when woken, so without this post the owner could sit
        // until the guard ran out.
        platform::PostMessage(auth.Window(), 0, 0, 0);  // wakes the owner
    });
    platform::MessageLoop::RunUntil([&] { return done.load(); }, kGuardMs);
    connector.join();

    EXPECT_EQ(raised, c.raised.empty() ? "(nothing raised)" : c.raised);
    EXPECT_EQ(asked, c.asked);
    const auto calls = world.World().Calls();
    if (c.bond.empty()) {
        EXPECT_FALSE(AnyStartsWith(calls, "bftowdthunk:WD_Bond(")) << Joined(calls);
    } else {
        EXPECT_NE(std::find(calls.begin(), calls.end(), "bftowdthunk:" + c.bond), calls.end()) << Joined(calls);
    }
    if (!c.open) {
        EXPECT_TRUE(calls.empty()) << Joined(calls);
    }
}

// The wrong PIN still gets a bond attempt, which fails and raises. An empty answer skips the bond
// without raising, and the device that is already paired is never asked.
INSTANTIATE_TEST_SUITE_P(
    Devices, PairTest,
    ::testing::Values(PairCase{"BondsWithThePin", kPhone, "1234", true, 1, "WD_Bond(1234)", ""},
                      PairCase{"WrongPinRaises", kPhone, "1111", true, 1, "WD_Bond(1111)",
                               "Unable pairing with device."},
                      PairCase{"EmptyPinSkipsTheBond", kPhone, "", true, 1, "", ""},
                      PairCase{"BondedDeviceAsksNothing", kBonded, "9999", true, 0, "", ""},
                      PairCase{"ClosedDoesNothing", kPhone, "1234", false, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::bluetooth
