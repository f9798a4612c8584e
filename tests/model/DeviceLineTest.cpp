// Device list lines and the items of the device view.
#include "app/model/DeviceLine.h"

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

// The cases fit bits 8 to 12 taken as the Bluetooth major class. 0x5A020C gives 2, hence '0';
// 0x020300 gives 3, hence '1'; 0x00010C gives 1, hence '2'. Every other class, such as 0x1F00 or
// 0xFFE0FF (class 0), gives '3'.
TEST(DeviceLine, KindDigitFromMajorClass) {
    struct Case {
        std::uint32_t cod;
        char digit;
    } cases[] = {
        {0x5A020C, '0'}, {0x000200, '0'}, {0x020300, '1'}, {0x00010C, '2'},
        {0x000400, '3'}, {0x001F00, '3'}, {0x000000, '3'}, {0xFFE0FF, '3'},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceKindDigit(c.cod), c.digit) << std::hex << c.cod;
}

TEST(DeviceLine, LineLayout) {
    // A line is the kind digit, then the address text as given, then the name. An empty name
    // becomes "<Without name>", and CR and LF each become a space.
    EXPECT_EQ(MakeDeviceLine(0x5A020C, "(00:11:22:33:44:55)", "Phone"), "0(00:11:22:33:44:55)Phone");
    EXPECT_EQ(MakeDeviceLine(0x100, "(AA:BB:CC:DD:EE:FF)", ""), "2(AA:BB:CC:DD:EE:FF)<Without name>");
    EXPECT_EQ(MakeDeviceLine(0x200, "(AA:BB:CC:DD:EE:FF)", "evil\r\nname"), "0(AA:BB:CC:DD:EE:FF)evil  name");
}

// DeviceItemOfLine splits a line into kind digit, parenthesised address and name, and builds the
// caption as name, CR LF, address. The icon is the digit, but 3 when devlock contains this address
// or the digit is unknown.
TEST(DeviceLine, ViewItems) {
    struct Case {
        const char* line;
        const char* devlock;
        bool shown;
        const char* caption;
        int icon;
    } cases[] = {
        {"0(00:11:22:33:44:55)Phone", "", true, "Phone\r\n(00:11:22:33:44:55)", 0},
        {"0(00:11:22:33:44:55)Phone", "(00:11:22:33:44:55)", true, "Phone\r\n(00:11:22:33:44:55)", 3},
        {"1(00:11:22:33:44:55)AP", "Phone\r\n(00:11:22:33:44:55)", true, "AP\r\n(00:11:22:33:44:55)", 3},
        {"2(00:11:22:33:44:55)PC", "(00:11:22:33:44:66)", true, "PC\r\n(00:11:22:33:44:55)", 2},
        {"0(00:11:22:33:44:55)", "", true, "\r\n(00:11:22:33:44:55)", 0},
        {"0(00:11:22:33:44:55)我的手机", "", true, "我的手机\r\n(00:11:22:33:44:55)", 0},
        {"9(00:11:22:33:44:55)Odd", "", true, "Odd\r\n(00:11:22:33:44:55)", 3},
        {"0(00:11:22:33:44:5", "", false, "", 0},  // 19 characters: no room for the address
        {"", "", false, "", 0},
        {"0", "0", false, "", 0},
    };
    for (const Case& c : cases) {
        DeviceItem item;
        // Lines too short to hold a full address are refused, and the item is then not checked.
        ASSERT_EQ(DeviceItemOfLine(c.line, c.devlock, item), c.shown) << c.line;
        if (!c.shown) continue;
        EXPECT_EQ(item.caption, c.caption) << c.line;
        EXPECT_EQ(item.iconIndex, c.icon) << c.line;
        // The item keeps the whole original line.
        EXPECT_EQ(item.line, c.line);
    }
}

}  // namespace
}  // namespace tavrin::model
