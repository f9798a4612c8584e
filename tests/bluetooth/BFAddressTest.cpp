// Address bytes, numbers and texts; malformed texts never become addresses.
#include "bluetooth/BFAddress.h"

#include "bluetooth/BFError.h"

#include <gtest/gtest.h>

namespace tavrin::bluetooth {
namespace {

TEST(BFAddress, TextBytesAndNumberRoundTrip) {
    const TBFBluetoothAddress bytes = StringToBluetoothAddress("(00:11:22:33:44:55)");
    EXPECT_EQ(bytes, (TBFBluetoothAddress{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    EXPECT_EQ(BluetoothAddressToString(bytes), "(00:11:22:33:44:55)");
    EXPECT_EQ(BluetoothAddressToInt64(bytes), 0x001122334455u);
    EXPECT_EQ(Int64ToBluetoothAddress(0xFFFF001122334455u), bytes);  // high 16 bits ignored

    // Lower-case digits are read; the text comes back upper-case.
    const TBFBluetoothAddress mixed = StringToBluetoothAddress("(a0:Bc:de:F1:02:9f)");
    EXPECT_EQ(BluetoothAddressToString(mixed), "(A0:BC:DE:F1:02:9F)");
    EXPECT_EQ(BluetoothAddressToInt64(mixed), 0xA0BCDEF1029Fu);

    EXPECT_EQ(BluetoothAddressToString(TBFBluetoothAddress{}), kEmptyBluetoothAddress);
    EXPECT_EQ(ReverseBluetoothAddress(bytes), (TBFBluetoothAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(ReverseBluetoothAddress(ReverseBluetoothAddress(mixed)), mixed);
}

TEST(BFAddress, MalformedBluetoothTexts) {
    // `shapeOk`: what the assignment check lets through; no case converts.
    const struct {
        std::string text;
        bool shapeOk;
    } kCases[] = {
        {"", false},
        {"(00:11:22:33:44:5)", false},                // 18 characters
        {"(00:11:22:33:44:555)", false},              // 20 characters
        {"[00:11:22:33:44:55]", false},               // square brackets
        {"(00-11-22-33-44-55)", false},               // other separators
        {"(00:11:22:33:44:5G)", false},               // letter beyond F
        {" (00:11:22:33:44:55", false},               // shifted by one
        {"(00:11:22:33:44:55)\n", false},             // trailing line end
        {std::string("(00:11:22:33:44:\0005)", 19), false},  // embedded NUL
        {"(\xC3\xA9:11:22:33:44:55)", false},         // non-ASCII, still 19 bytes
        {"((0:11:22:33:44:55)", true},                // bracket in a digit position
        {"(00:11:2::33:44:55)", true},                // colon in a digit position
        {"(00:11:22:33:44:5))", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        if (c.shapeOk) {
            EXPECT_NO_THROW(CheckBluetoothAddress(c.text));
        } else {
            try {
                CheckBluetoothAddress(c.text);
                ADD_FAILURE() << "check passed";
            } catch (const EBFError& e) {
                EXPECT_STREQ(e.what(), "Invalid Bluetooth address format.");
            }
        }
        EXPECT_FALSE(TryStringToBluetoothAddress(c.text).has_value());
        EXPECT_THROW(StringToBluetoothAddress(c.text), EBFError);
    }
}

TEST(BFAddress, IrDATexts) {
    EXPECT_EQ(IrDAAddressToInt("(01:02:03:04)"), 0x01020304u);  // first pair most significant
    EXPECT_EQ(IrDAAddressToInt("(ab:CD:ef:00)"), 0xABCDEF00u);
    EXPECT_EQ(IrDAAddressToString(0xABCDEF00u), "(AB:CD:EF:00)");
    EXPECT_EQ(IrDAAddressToInt(kEmptyIrDAAddress), 0u);
    EXPECT_NO_THROW(CheckIrDAAddress("(AB:CD:EF:00)"));

    for (const char* bad : {"(01:02:03:0G)", "(01:02:03:04", "(01:02:03:044)", "(01-02-03-04)",
                            "(00:11:22:33:44:55)", ""}) {
        SCOPED_TRACE(bad);
        try {
            CheckIrDAAddress(bad);
            ADD_FAILURE() << "check passed";
        } catch (const EBFError& e) {
            EXPECT_STREQ(e.what(), "Invalid IrDA address format.");
        }
        EXPECT_THROW(IrDAAddressToInt(bad), EBFError);
    }
    // Passes the shape check, is still no number.
    EXPECT_NO_THROW(CheckIrDAAddress("(0::02:03:04)"));
    EXPECT_FALSE(TryIrDAAddressToInt("(0::02:03:04)").has_value());
}

}  // namespace
}  // namespace tavrin::bluetooth
