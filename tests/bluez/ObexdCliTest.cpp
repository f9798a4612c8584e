// `tavrin-cli push` on a desktop whose only stack is BlueZ: the bluetoothd
// mock on the private system bus gives the radio, our obexd mock on the
// private session bus takes the files. One line per file on stdout, a
// connect failure once more on stderr, exit status 0 only when all went.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bluetooth/bluez/BFObexdSession.h"
#include "tests/bluez/ObexdHarness.h"
#include "tests/e2e/Process.h"

namespace tavrin::obex {
namespace {

using namespace bluetooth::bluez;  // the obexd session and its texts

using ::testing::HasSubstr;
using obexdtest::ObexdMock;
using testsupport::PrivateBuses;
using testsupport::ScratchFolder;

struct CliCase {
    const char* name;
    std::string obexd;  // the phone's behaviour; "absent": no obexd; "nobus": no session bus
    std::vector<std::string> options;
    int exitCode;
    std::string out;  // stdout, whole
    std::string err;  // what stderr holds (empty: nothing)
    std::string pairing = "none";  // the bluetoothd mock's pairing mode for the phone
};

void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

class BlueZPush : public ::testing::TestWithParam<CliCase> {};

TEST_P(BlueZPush, ReportsEachFileAndExitsWithTheOutcome) {
    const CliCase& c = GetParam();
    PrivateBuses buses;
    obexdtest::StartBlueZ(buses, c.pairing);
    std::optional<ObexdMock> obexd;
    if (c.obexd != "absent" && c.obexd != "nobus") {
        obexd.emplace(buses, std::string("{\"") + obexdtest::kPhone + "\": \"" + c.obexd + "\"}");
    }
    ScratchFolder work, runtime;
    const std::string photo = obexdtest::Bytes(70000, 5);
    testsupport::WriteFile(work / "photo.jpg", photo);
    testsupport::WriteFile(work / "note.txt", "note");
    // No stand-in stack is installed: BlueZ gives the first radio.
    testsupport::WriteFile(work / "BtWorld.ini", "[Stacks]\n");

    e2e::RunOptions options;
    options.cwd = work.path();
    options.extraEnv = {"LC_ALL=C", "LANG=C", "TAVRIN_BT_WORLD=" + (work / "BtWorld.ini")};
    if (c.obexd == "nobus") {
        options.extraEnv.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "none"));
        options.extraEnv.push_back("XDG_RUNTIME_DIR=" + runtime.path());
    }
    options.limit = std::chrono::seconds(60);
    std::vector<std::string> args{TAVRIN_CLI, "push", "(00:11:22:33:44:55)", "photo.jpg", "note.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const e2e::RunResult result = e2e::Run(args, options);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.out) << result.err;
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_THAT(result.err, HasSubstr(c.err));
    }
    if (c.pairing != "none") {
        EXPECT_EQ(obexdtest::PairLog(),
                  std::vector<std::string>{std::string(obexdtest::kPhone) + (c.exitCode == 0 ? " paired" : " refused")});
    }
    if (c.exitCode == 0) {
        EXPECT_EQ(testsupport::ReadFile(obexd->inbox / "photo.jpg"), photo);
        EXPECT_EQ(testsupport::ReadFile(obexd->inbox / "note.txt"), "note");
        // Relative names reach obexd as absolute paths, from the radio.
        const std::vector<std::string> log = obexd->Log();
        EXPECT_EQ(log.front(), std::string("CreateSession ") + obexdtest::kPhone + " opp " + obexdtest::kRadio);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phones, BlueZPush,
    ::testing::Values(
        CliCase{"accepts", "complete", {}, 0, "ok photo.jpg\nok note.txt\n", ""},
        // Not paired yet, and the phone shows a code to compare: only an
        // explicit yes pairs (there is no terminal to ask).
        CliCase{"pairs_with_yes", "complete", {"--pair-yes"}, 0, "ok photo.jpg\nok note.txt\n",
                "123456 yes (--pair-yes)", "confirm:123456"},
        CliCase{"pairing_refused", "complete", {}, 1,
                "failed photo.jpg: Unable pairing with device.\nfailed note.txt: Unable pairing with device.\n",
                "tavrin-cli push: Unable pairing with device.\n", "confirm:123456"},
        CliCase{"no_record", "norecord", {}, 1,
                "failed photo.jpg: Unable to find service record\nfailed note.txt: Unable to find service record\n",
                "tavrin-cli push: Unable to find service record\n"},
        CliCase{"declines", "decline", {}, 1,
                std::string("failed photo.jpg: ") + kObexdTransferFailedText + "\nfailed note.txt: " +
                    kObexdTransferFailedText + "\n",
                ""},
        CliCase{"stalls", "stall", {"--read-timeout", "1000"}, 1,
                "failed photo.jpg: System Error.  Code: 10060. A connection attempt failed because the connected "
                "party did not properly respond after a period of time, or established connection failed because "
                "connected host has failed to respond.\nfailed note.txt: Client not connected.\n",
                ""},
        CliCase{"obexd_absent", "absent", {}, 1,
                std::string("failed photo.jpg: ") + kObexdMissingText + "\nfailed note.txt: " + kObexdMissingText +
                    "\n",
                kObexdMissingText},
        CliCase{"no_session_bus", "nobus", {}, 1,
                std::string("failed photo.jpg: ") + kObexdNoSessionBusText + "\nfailed note.txt: " +
                    kObexdNoSessionBusText + "\n",
                kObexdNoSessionBusText}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::obex
