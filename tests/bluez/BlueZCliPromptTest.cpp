// tavrin-cli's pairing prompt through our agent and the bluetoothd mock: a
// code to compare is accepted only after a yes on the command line or at
// the terminal; a PIN comes from --pin or the terminal.
#include "cli/PairingPrompt.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bluetooth/BFError.h"
#include "platform/KeyStore.h"
#include "tests/bluez/BlueZMock.h"

namespace tavrin::cli {
namespace {

using bluetooth::bluezmock::BlueZApi;
using bluetooth::bluezmock::kDesk;
using bluetooth::bluezmock::MockBlueZ;
using bluetooth::bluezmock::World;

// The device address is built from the case index as one digit after "46:0". This covers
// 00:11:22:33:46:00 to :07 here and holds for at most ten cases. One mock world therefore serves
// every case, each with its own device.
TEST(BlueZCliPrompt, AQuestionNeedsAYesAndAPinComesFromTheUser) {
    struct Case {
        const char* what;
        // The pairing mode the mock gives this device: "confirm:1" asks for a code to compare, and
        // "pin:0000" asks for a PIN.
        const char* pairing;
        std::optional<std::string> pin;
        // pairYes stands for --pair-yes, and terminal tells the prompt whether its input is a
        // terminal.
        bool pairYes;
        bool terminal;
        // This is what the input stream holds. The "no terminal" cases still hold "y\n" or
        // "0000\n", so they show that typed text is ignored unless terminal is set.
        const char* typed;
        bool paired;
    };
    const std::vector<Case> cases = {
        {"no terminal, no --pair-yes", "confirm:1", std::nullopt, false, false, "y\n", false},
        {"--pair-yes", "confirm:1", std::nullopt, true, false, "", true},
        {"y at the terminal", "confirm:1", std::nullopt, false, true, "y\n", true},
        {"enter at the terminal", "confirm:1", std::nullopt, false, true, "\n", false},
        {"terminal closed", "confirm:1", std::nullopt, false, true, "", false},
        {"--pin", "pin:0000", "0000", false, false, "", true},
        {"pin typed", "pin:0000", std::nullopt, false, true, "0000\n", true},
        {"no pin and no terminal", "pin:0000", std::nullopt, false, false, "0000\n", false},
    };
    std::string devices;
    // Each case adds one JSON device, joined by commas into the mock's "devices" array.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        devices += std::string(i ? "," : "") + R"({"address": "00:11:22:33:46:0)" + std::to_string(i) +
                   R"(", "name": "Phone", "class": 5898764, "pairing": ")" + cases[i].pairing + R"("})";
    }
    MockBlueZ mock(World(kDesk, devices));
    BlueZApi stack;
    testsupport::ScratchFolder scratch;
    platform::KeyStore keys(scratch / "keys.ini");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // A fresh stream and error buffer per case keep one case's leftover input and output out
        // of the next.
        std::istringstream in(c.typed);
        std::ostringstream err;
        TCliPairingPrompt prompt(c.pin, c.pairYes, in, err, c.terminal);
        // A new authenticator per case, opened so that its agent with this case's prompt is the
        // one bluetoothd asks.
        bluetooth::TBFAuthenticator authenticator(stack.api, keys, &prompt);
        authenticator.Open();
        const auto address = bluetooth::StringToBluetoothAddress("(00:11:22:33:46:0" + std::to_string(i) + ")");
        // Starts as true and is cleared only by the pairing error, so any other exception fails
        // the test.
        bool paired = true;
        try {
            authenticator.Pair(address);
        } catch (const bluetooth::EBFError& e) {
            EXPECT_STREQ(e.what(), "Unable pairing with device.");
            paired = false;
        }
        // The prompt's output is attached so a wrong outcome shows what was asked.
        EXPECT_EQ(paired, c.paired) << err.str();
        // The mock's code 1 is shown padded to six digits, 000001. It is expected in every confirm
        // case, including those answered with no or left unanswered.
        if (std::string(c.pairing).starts_with("confirm")) {
            EXPECT_NE(err.str().find("请确认设备上显示的配对码为 000001"), std::string::npos) << err.str();
        }
    }
}

}  // namespace
}  // namespace tavrin::cli
