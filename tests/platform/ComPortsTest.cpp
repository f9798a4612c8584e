/*
 * Tests the table that maps Windows-style COM port names to device paths: parsing a name into a
 * port number, a table that registers, resolves, lists and unregisters names, and the C entry
 * points that fill the process-wide table returned by ProcessComPorts(). Every name is compared in
 * its canonical "COMn" form, so prefixed and lower-case spellings reach the same entry.
 */
#include "platform/ComPorts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Accepted forms: "COM" in any case, an optional trailing colon, an optional "\\.\" or "\\?\"
// prefix, and a number from 1 to 9999 without leading zeros; a leading blank or any other device
// name gives no number.
TEST(ComPorts, NameForms) {
    struct Case {
        const char* name;
        std::optional<int> number;
    };
    const Case cases[] = {
        {"COM3", 3}, {"com3", 3}, {"Com12", 12}, {"COM3:", 3}, {"\\\\.\\COM3", 3}, {"\\\\?\\com15", 15},
        {"COM9999", 9999},
        {"COM", std::nullopt}, {"COM0", std::nullopt}, {"COM03", std::nullopt}, {"COM10000", std::nullopt},
        {"COM3x", std::nullopt}, {"LPT1", std::nullopt}, {"\\\\.\\", std::nullopt}, {"\\\\x\\COM3", std::nullopt},
        {"/dev/ttyS0", std::nullopt}, {"", std::nullopt}, {" COM3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ComPortTable::PortNumber(c.name), c.number) << c.name;
    EXPECT_EQ(ComPortTable::CanonicalName("\\\\.\\com7"), "COM7");
}

TEST(ComPorts, RegisterResolveList) {
    ComPortTable table;
    // An empty table resolves nothing; no path is derived from the name.
    EXPECT_FALSE(table.Resolve("COM5").has_value());  // nothing is guessed
    EXPECT_TRUE(table.Register("COM12", "/dev/pts/4"));
    EXPECT_TRUE(table.Register("\\\\.\\com5", "/dev/pts/3"));
    // Register returns false for a name that is not a COM port and, on the next line, for an empty
    // path.
    EXPECT_FALSE(table.Register("LPT1", "/dev/pts/9"));
    EXPECT_FALSE(table.Register("COM6", ""));

    EXPECT_EQ(table.Resolve("\\\\?\\COM5"), "/dev/pts/3");
    EXPECT_EQ(table.Resolve("com12"), "/dev/pts/4");
    // List is ordered by port number, not by registration: COM12 was added first but comes after
    // COM5.
    EXPECT_THAT(table.List(), ElementsAre(Pair("COM5", "/dev/pts/3"), Pair("COM12", "/dev/pts/4")));

    EXPECT_TRUE(table.Register("COM5", "/dev/pts/8"));  // a new pty replaces the old one
    EXPECT_EQ(table.Resolve("COM5"), "/dev/pts/8");
    // Unregister returns true only while the name is registered.
    EXPECT_TRUE(table.Unregister("COM5"));
    EXPECT_FALSE(table.Unregister("COM5"));
    EXPECT_FALSE(table.Resolve("COM5").has_value());
}

// The C functions report success as 1 and failure as 0, reject null pointers and bad names, and
// the test removes COM41 again so the process-wide table ends as it began.
TEST(ComPorts, CEntryPointsFillTheProcessTable) {
    EXPECT_EQ(tavrin_register_com_port("COM41", "/dev/pts/41"), 1);
    EXPECT_EQ(ProcessComPorts().Resolve("\\\\.\\COM41"), "/dev/pts/41");
    EXPECT_EQ(tavrin_register_com_port("COM41", nullptr), 0);
    EXPECT_EQ(tavrin_register_com_port(nullptr, "/dev/pts/1"), 0);
    EXPECT_EQ(tavrin_register_com_port("bad", "/dev/pts/1"), 0);
    EXPECT_EQ(tavrin_unregister_com_port("COM41"), 1);
    EXPECT_EQ(tavrin_unregister_com_port("COM41"), 0);
    EXPECT_FALSE(ProcessComPorts().Resolve("COM41").has_value());
}

}  // namespace
}  // namespace tavrin::platform
