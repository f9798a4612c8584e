// `tavrin-cli radios` and `scan` over worlds with one stack, all four and
// none: what goes to stdout, what to stderr, and the exit status.
#include "cli/RadiosCommand.h"

#include "tests/bluetooth/StackWorld.h"
#include "tests/platform/AnsweringFifo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace tavrin::cli {
namespace {

using bluetooth::testing::StackWorld;

const std::string kAllStacks = "[Stacks]\nBlueSoleil=ready\nWidcomm=ready\nToshiba=ready\nMicrosoft=ready\n";
const std::string kMicrosoftOnly = "[Stacks]\nMicrosoft=ready\n";
// Microsoft listed as absent and no other stack named: the RadiosNone and ScanNone cases expect
// exit status 1 and only the error text on stderr.
const std::string kNoStack = "[Stacks]\nMicrosoft=absent\n";
// One radio per stack. With all four stacks ready, the first radio reported is Radio3
// (BlueSoleil), not Radio1, as kBlock1 and the ScanAllFour comment show.
const std::string kRadios =
    "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Office PC\n"
    "[Radio2]\nStack=Widcomm\nAddress=(00:0B:00:00:00:02)\nName=Wid\n"
    "[Radio3]\nStack=BlueSoleil\nAddress=(00:0C:00:00:00:01)\nName=Soleil\n"
    "[Radio4]\nStack=Toshiba\nAddress=(00:0E:6D:00:00:04)\nName=Tosh\n";
// Device2's empty name is printed by scan as "<Without name>". Device3's Stacks line limits it to
// Microsoft, so it shows up in ScanOneStack but not in ScanAllFour.
const std::string kDevices =
    "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Phone\nClassOfDevice=0x5A020C\nPaired=1\n"
    "[Device2]\nAddress=(00:AA:BB:CC:DD:EE)\nName=\nClassOfDevice=0x000500\n"
    "[Device3]\nAddress=(00:22:22:22:22:22)\nName=Laptop\nClassOfDevice=0x00010C\nStacks=Microsoft\n";

// The result of one command run: its exit status and what it wrote to each stream.
struct Run {
    int status;
    std::string out, err;
};

// One parameter row: the world text, which command to run, and the expected status and output.
// stderr is always compared whole; stdout is compared whole unless outPrefix is set.
struct Case {
    const char* name;
    std::string world;
    bool scan;
    int status;
    std::string out;  // exact, or the start of stdout when `outPrefix`
    bool outPrefix;
    std::string err;
};

// gtest calls this to name a failing parameter by its case name instead of dumping the struct's
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RadiosCommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(RadiosCommandTest, PrintsWhatTheWorldHolds) {
    const Case& c = GetParam();
    StackWorld world;
    world.AddAll();
    world.Write(c.world);
    // The Winsock layer and the API get the same search over the scratch stacks folder; the API is
    // built on top of the Winsock object.
    const auto search = bluetooth::TBFLibrarySearch::Only(world.Stacks());
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    std::ostringstream out, err;
    // Both commands write into the string streams, so their stdout and stderr text can be compared
    // exactly.
    const int status = c.scan ? RunScanCommand(api, false, out, err) : RunRadiosCommand(api, out, err);
    EXPECT_EQ(status, c.status);
    // Prefix mode is used by RadiosAllFour: only the first radio's block is checked, and the
    // blocks after it are ignored.
    if (c.outPrefix) {
        EXPECT_EQ(out.str().substr(0, c.out.size()), c.out);
    } else {
        EXPECT_EQ(out.str(), c.out);
    }
    EXPECT_EQ(err.str(), c.err);
}

// The opening of the first radio block when all four stacks are ready: it carries the BlueSoleil
// radio's name, Soleil.
const char* const kBlock1 = "==== 设备 1 信息 ====\r\n蓝牙服务器名称:Soleil\r\n";

INSTANTIATE_TEST_SUITE_P(
    Worlds, RadiosCommandTest,
    ::testing::Values(
        Case{"RadiosOneStack", kMicrosoftOnly + kRadios, false, 0,
             "==== 设备 1 信息 ====\r\n蓝牙服务器名称:Office PC\r\n蓝牙服务器蓝牙地址: (00:0A:3A:11:22:33)\r\n"
             "ClassOfDevice : 0x00000000\r\nClassOfDeviceName: " +
                 bluetooth::ClassOfDeviceName(0) + "\r\n蓝牙驱动: Microsoft\r\nServer Name:Office PC\r\n",
             false, ""},
        Case{"RadiosAllFour", kAllStacks + kRadios, false, 0, kBlock1, true, ""},
        Case{"RadiosNone", kNoStack, false, 1, "", false, std::string(bluetooth::kNoRadioText) + "\n"},
        // The first radio is BlueSoleil's; Device3 is seen by Microsoft only.
        Case{"ScanAllFour", kAllStacks + kRadios + kDevices, true, 0,
             "0(00:11:22:33:44:55)Phone\n3(00:AA:BB:CC:DD:EE)<Without name>\n", false, ""},
        Case{"ScanOneStack", kMicrosoftOnly + kRadios + kDevices, true, 0,
             "0(00:11:22:33:44:55)Phone\n3(00:AA:BB:CC:DD:EE)<Without name>\n2(00:22:22:22:22:22)Laptop\n", false,
             ""},
        Case{"ScanNone", kNoStack + kDevices, true, 1, "", false, "Bluetooth transport not available.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stand-ins read only a regular world file: a FIFO in its place is no
// world (so no radio), and nothing waits for someone to write into it.
TEST(RadiosCommand, WorldFileThatIsAFifoIsNoWorld) {
    StackWorld world;
    world.AddAll();
    // The FIFO is made at the world path the StackWorld set in the environment. It is given a
    // valid one-stack world to answer with, yet the command must still find no radio.
    const platform::testing::AnsweringFifo fifo(std::getenv("TAVRIN_BT_WORLD"), kMicrosoftOnly + kRadios);
    const auto search = bluetooth::TBFLibrarySearch::Only(world.Stacks());
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    std::ostringstream out, err;
    // The outcome must match the no-stack world exactly: status 1, nothing on stdout, and the
    // no-radio text on stderr.
    EXPECT_EQ(RunRadiosCommand(api, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), std::string(bluetooth::kNoRadioText) + "\n");
}

}  // namespace
}  // namespace tavrin::cli
