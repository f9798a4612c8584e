// The checks of a press of the send button, and the key of a device row.
#include "app/phone/BTDevice.h"

#include <gtest/gtest.h>

namespace tavrin::phone {
namespace {

TEST(SendStart, ChecksRunInOrderAndALockedPhoneWinsOverTheSelection) {
    const std::string row = "Phone\r\n(00:11:22:33:44:55)";
    struct Case {
        const char* name;
        TSendStartInput input;
        SendStart outcome;
        const char* address;
    } cases[] = {
        // Nothing to send outranks every other check.
        {"empty list", {false, false, false, false, "", false, ""}, SendStart::NoSendableEntry, ""},
        {"other page", {true, false, false, true, "(00:00:00:00:00:01)", true, row}, SendStart::NotBluetoothPage, ""},
        {"no radio", {true, true, false, true, "(00:00:00:00:00:01)", true, row}, SendStart::NoRadio, ""},
        {"nothing chosen", {true, true, true, false, "", false, ""}, SendStart::NoPhoneChosen, ""},
        {"selection", {true, true, true, false, "", true, row}, SendStart::Start, "(00:11:22:33:44:55)"},
        {"lock wins", {true, true, true, true, "(00:AA:BB:CC:DD:EE)", true, row}, SendStart::Start,
         "(00:AA:BB:CC:DD:EE)"},
        // A lock flag without an address falls back to the selection.
        {"empty lock", {true, true, true, true, "", true, row}, SendStart::Start, "(00:11:22:33:44:55)"},
        // Only the last 19 characters of the lock key count.
        {"long key", {true, true, true, true, "Old name(00:AA:BB:CC:DD:EE)", false, ""}, SendStart::Start,
         "(00:AA:BB:CC:DD:EE)"},
    };
    for (const Case& c : cases) {
        std::string address = "stale";
        EXPECT_EQ(CheckSendStart(c.input, address), c.outcome) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
    }
    EXPECT_EQ(SendStartMessage(SendStart::NoSendableEntry), "当前文件列表无有效文件发送");
    EXPECT_EQ(SendStartMessage(SendStart::NoRadio), "蓝牙设备未连接");
    EXPECT_EQ(SendStartMessage(SendStart::NoPhoneChosen), "请选择需要发送的手机");
    EXPECT_EQ(SendStartMessage(SendStart::NotBluetoothPage), "");
}

TEST(SendStart, SelectedDeviceKeyIsTheAddressOfTheRowsThePageBuilds) {
    struct Case {
        const char* caption;
        const char* key;
    } cases[] = {
        {"Phone\r\n(00:11:22:33:44:55)", "(00:11:22:33:44:55)"},
        {"诺基亚 N73\r\n(00:11:22:33:44:55)", "(00:11:22:33:44:55)"},
        // A run of four spaces keeps what stands before it.
        {"Old    Phone\r\n(00:11:22:33:44:55)", "Old(00:11:22:33:44:55)"},
        {"short", "short"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectedDeviceKey(c.caption), c.key) << c.caption;
}

TEST(SendStart, TheTransferGateLetsOneTransferAtATime) {
    TTransferGate gate;
    EXPECT_TRUE(gate.TryBegin(TransferKind::ScanRound));
    EXPECT_FALSE(gate.TryBegin(TransferKind::BluetoothSend));
    EXPECT_FALSE(gate.TryBegin(TransferKind::ScanRound));
    gate.End(TransferKind::BluetoothSend);  // not the one going on: no effect
    EXPECT_EQ(gate.Current(), TransferKind::ScanRound);
    gate.End(TransferKind::ScanRound);
    EXPECT_TRUE(gate.TryBegin(TransferKind::DataLineCopy));
    EXPECT_FALSE(gate.TryBegin(TransferKind::None));
}

}  // namespace
}  // namespace tavrin::phone
