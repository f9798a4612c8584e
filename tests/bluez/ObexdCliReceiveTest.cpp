// `tavrin-cli receive` on a desktop whose only stack is BlueZ: obexd (our
// mock, mock_obexd_server.py, on the private session bus) receives the
// phone's push and asks the command's agent. One line per object on stdout,
// the file in the folder only when the whole object came.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/model/ReceiveTexts.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/e2e/Process.h"
#include "tests/support/PrivateBuses.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::PrivateBuses;
using testsupport::ScratchFolder;

// The receiving PC: a program folder whose size bound is 1 MiB and a world
// without stand-in stacks, so obexd is the only way in.
struct Pc {
    // The program folder, handed to the command both as TAVRIN_HOME and as its working directory;
    // its Received folder is where a pushed object may land.
    ScratchFolder home;
    Pc() {
        // MaxReceiveMiB=1 gives a bound of 1048576 bytes, which the oversize case's (1 << 20) +
        // 5000 = 1053576 bytes passes.
        testsupport::WriteFile(home / "ParaFile/Config.ini", "[Bluetooth]\nMaxReceiveMiB=1\n");
        // An empty [Stacks] section; Receive points TAVRIN_BT_WORLD at this file.
        testsupport::WriteFile(home / "BtWorld.ini", "[Stacks]\n");
    }
    // Takes the switches by value and puts the binary and "receive" in front, so {"--yes",
    // "--once"} runs `TAVRIN_CLI receive --yes --once`; the 60 s limit is what result.timedOut
    // reports against.
    e2e::RunResult Receive(std::vector<std::string> switches) const {
        switches.insert(switches.begin(), {TAVRIN_CLI, "receive"});
        e2e::RunOptions options;
        options.cwd = home.path();
        options.extraEnv = {"LC_ALL=C", "TAVRIN_HOME=" + home.path(), "TAVRIN_BT_WORLD=" + (home / "BtWorld.ini")};
        options.limit = std::chrono::seconds(60);
        return e2e::Run(switches, options);
    }
    // Returns no names when Received was never made as well as when it is empty, so the "nothing
    // stays" check passes either way.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (!fs::exists(home / "Received")) return names;
        for (const auto& e : fs::directory_iterator(home / "Received")) names.push_back(e.path().filename().string());
        return names;
    }
};

// Each case gets its own buses, mock and Pc, so no file, agent or mock state carries from one case
// into the next.
TEST(BlueZReceive, EachPushGetsItsLineAndOnlyAWholeObjectStays) {
    const std::string phone = std::string("(") + obexdtest::kPhone + ")";
    struct Case {
        const char* label;
        std::vector<std::string> switches;
        const char* outcome;
        std::size_t size;
        int exitCode;
        std::string line;  // stdout, whole
        // Whether Received holds exactly ring.mid with the pushed bytes once the command has
        // ended.
        bool landed;
    } cases[] = {
        {"taken with --yes", {"--yes", "--once"}, "complete", 70000, 0,
         "received ring.mid from " + phone + " (" + model::ReceiveSizeText(70000) + ")\n", true},
        {"no terminal to ask and no --yes", {"--once"}, "complete", 70000, 1,
         "refused ring.mid from " + phone + " (" + model::ReceiveSizeText(70000) + ")\n", false},
        {"the link drops mid-object", {"--yes", "--once"}, "drop", 70000, 1,
         "failed ring.mid from " + phone + " (" + model::ReceiveSizeText(70000) + "): link lost\n", false},
        // The phone declares half of what it sends, which is past the bound.
        {"more bytes than the bound", {"--yes", "--once"}, "oversize", (1 << 20) + 5000, 1,
         "refused ring.mid from " + phone + " (" + model::ReceiveSizeText(((1 << 20) + 5000) / 2) + "): too large\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrivateBuses buses;
        buses.StartMock(PrivateBuses::Bus::Session, PrivateBuses::Template("mock_obexd_server.py"), "org.bluez.obex",
                        "{}");
        Pc pc;
        e2e::RunResult result;
        // The command blocks until a push comes, so it runs on its own thread while this one waits
        // for its agent and then plays the phone.
        std::thread receiver([&] { result = pc.Receive(c.switches); });
        bool registered = false;
        // Polls up to 500 times at 20 ms, about 10 s, until the mock holds exactly one agent, the
        // command's, so the push is offered to it.
        for (int i = 0; i < 500 && !registered; ++i) {
            registered = obexdtest::ServerAgents() == 1;
            if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string data = obexdtest::Bytes(c.size, 9);
        // The phone offers "../ring.mid"; every expected line and file names only ring.mid.
        if (registered) obexdtest::ServerPush("../ring.mid", data, c.outcome);
        // Joined before any ASSERT, since a fatal assertion returns from the test and destroying a
        // joinable std::thread calls std::terminate; without a push the command ends through its
        // own 60 s limit.
        receiver.join();
        ASSERT_TRUE(registered) << result.err;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.line) << result.err;
        // The folder is joined to "Received" with no separator added here.
        EXPECT_THAT(result.err, HasSubstr("receiving through obexd into " + pc.home.path() + "Received"));
        if (c.landed) {
            EXPECT_EQ(pc.Files(), std::vector<std::string>{"ring.mid"});
            EXPECT_EQ(testsupport::ReadFile(pc.home / "Received/ring.mid"), data);
        } else {
            EXPECT_TRUE(pc.Files().empty()) << "nothing stays";
        }
    }
}

// No push happens in these cases: the command must find out by itself, end with status 1 and leave
// stdout empty.
TEST(BlueZReceive, WithoutObexdOrWithAnotherAgentItSaysWhyAndEnds) {
    struct Case {
        const char* label;
        bool obexd;
        std::string err;
    } cases[] = {
        {"obexd is not there", false, "obexd is not on the session bus"},
        {"another program's agent holds obexd", true, "another program receives the files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrivateBuses buses;
        // Without the mock nothing owns org.bluez.obex on the session bus.
        if (c.obexd) {
            buses.StartMock(PrivateBuses::Bus::Session, PrivateBuses::Template("mock_obexd_server.py"),
                            "org.bluez.obex", "{\"other_agent\": true}");
        }
        // --yes without --once, so only the failure can end the command; timedOut being false
        // shows it did not wait for a push.
        const e2e::RunResult result = Pc().Receive({"--yes"});
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(c.err));
    }
}

}  // namespace
}  // namespace tavrin::cli
