// The virtual radio world file reader of the stand-in stacks.
#include "standins/World.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ScratchFolder.h"

namespace tavrin::standins {
namespace {

// Lines end in CRLF, and text after ";" is dropped from values. "ready        ; ..." still reads
// as Ready, and a PIN line holding only a comment reads as empty.
TEST(WorldTest, ReadsTheDocumentedExample) {
    const World w = World::Parse(
        "[Stacks]\r\n"
        "BlueSoleil=ready        ; ready | installed (loads, never ready) | broken | absent\r\n"
        "Widcomm=absent\r\n"
        "Toshiba=installed\r\n"
        "Microsoft=ready\r\n"
        "ActiveSync=present      ; present | absent\r\n"
        "IrDA=0\r\n"
        "[Radio1]\r\n"
        "Stack=Microsoft\r\n"
        "Address=(00:0A:3A:11:22:33)\r\n"
        "Name=Office PC\r\n"
        "ClassOfDevice=0x3E010C\r\n"
        "Manufacturer=10\r\n"
        "SubVersion=4\r\n"
        "[Device1]\r\n"
        "Address=(00:11:22:33:44:55)\r\n"
        "Name=Phone\r\n"
        "ClassOfDevice=0x5A020C\r\n"
        "Stacks=Microsoft BlueSoleil ; which stacks see it\r\n"
        "Paired=0\r\n"
        "PIN=                    ; empty: none\r\n"
        "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:6500\r\n"
        "Service2=0x1101,Serial Port,1,\r\n");

    EXPECT_EQ(w.State(WorldStack::BlueSoleil), StackState::Ready);
    EXPECT_EQ(w.State(WorldStack::Widcomm), StackState::Absent);
    EXPECT_EQ(w.State(WorldStack::Toshiba), StackState::Installed);
    EXPECT_EQ(w.State(WorldStack::Microsoft), StackState::Ready);
    // ActiveSync=present sets activeSync, and IrDA=0 clears irda.
    EXPECT_TRUE(w.activeSync);
    EXPECT_FALSE(w.irda);
    // The text has no Winsock key, so V22 is what Parse gives when the key is absent.
    EXPECT_EQ(w.winsock, WinsockLevel::V22);

    ASSERT_EQ(w.radios.size(), 1u);
    const WorldRadio& r = w.radios[0];
    EXPECT_EQ(r.stack, WorldStack::Microsoft);
    EXPECT_EQ(r.address, (WorldAddress{0x00, 0x0A, 0x3A, 0x11, 0x22, 0x33}));
    EXPECT_EQ(r.name, "Office PC");
    EXPECT_EQ(r.classOfDevice, 0x3E010Cu);
    EXPECT_EQ(r.manufacturer, 10);
    EXPECT_EQ(r.subVersion, 4);
    // FirstRadio returns a pointer into radios, or nullptr when no radio uses that stack.
    EXPECT_EQ(w.FirstRadio(WorldStack::Microsoft), &w.radios[0]);
    EXPECT_EQ(w.FirstRadio(WorldStack::Toshiba), nullptr);

    ASSERT_EQ(w.devices.size(), 1u);
    const WorldDevice& d = w.devices[0];
    EXPECT_EQ(d.name, "Phone");
    // Stacks holds stack names separated by spaces; a device is seen only by the stacks it names.
    EXPECT_TRUE(d.SeenBy(WorldStack::Microsoft));
    EXPECT_TRUE(d.SeenBy(WorldStack::BlueSoleil));
    EXPECT_FALSE(d.SeenBy(WorldStack::Widcomm));
    EXPECT_FALSE(d.paired);
    EXPECT_EQ(d.pin, "");
    ASSERT_EQ(d.services.size(), 2u);
    EXPECT_EQ(d.services[0].uuid16, 0x1105);
    EXPECT_EQ(d.services[0].name, "OBEX Object Push");
    EXPECT_EQ(d.services[0].channel, 9);
    EXPECT_EQ(d.services[0].endpoint, "tcp:127.0.0.1:6500");
    EXPECT_EQ(d.services[1].endpoint, "");
}

// Empty text gives every stack Absent and no radios or devices.
TEST(WorldTest, EmptyTextIsAWorldWithoutStacks) {
    const World w = World::Parse("");
    for (std::size_t i = 0; i < kWorldStackCount; ++i) EXPECT_EQ(w.stacks[i], StackState::Absent);
    EXPECT_FALSE(w.activeSync);
    EXPECT_TRUE(w.radios.empty());
    EXPECT_TRUE(w.devices.empty());
}

// "sometimes" is no state, so BlueSoleil stays Absent, while "READY" still reads as Ready. An
// unknown stack, a missing parenthesis or a non-hex digit drops the whole radio, and a device
// without an address is dropped. A service is refused for channel 0 or 31, a value over 16 bits,
// too few fields, or a key without a number. Lines without "=" or without a key are ignored.
TEST(WorldTest, SkipsWhatDoesNotParse) {
    const World w = World::Parse(
        "[Stacks]\nBlueSoleil=sometimes\nToshiba=READY\n"
        "[Radio1]\nStack=Nokia\nAddress=(00:0A:3A:11:22:33)\n"        // unknown stack
        "[Radio2]\nStack=Toshiba\nAddress=00:0A:3A:11:22:33\n"        // no parentheses
        "[Radio3]\nStack=Toshiba\nAddress=(00:0A:3A:11:22:3G)\n"      // not hex
        "[Radio4]\nStack=Toshiba\nAddress=(00:0A:3A:11:22:33)\n"
        "[Device1]\nName=no address\n"
        "[Device2]\nAddress=(00:11:22:33:44:55)\nStacks=\n"           // empty list: all stacks
        "Service1=0x1105,Push,0,tcp:127.0.0.1:1\n"                     // channel 0
        "Service2=0x1105,Push,31,tcp:127.0.0.1:1\n"                    // channel 31
        "Service3=0x11050,Push,3,tcp:127.0.0.1:1\n"                    // not 16 bits
        "Service4=0x1105,Push\n"                                       // too few fields
        "Service5=0x1105,Push,3,tcp:127.0.0.1:1\n"
        "Service=0x1101,No number,2,\n"
        "garbage line without equals\n"
        "=value without key\n");
    EXPECT_EQ(w.State(WorldStack::BlueSoleil), StackState::Absent);
    EXPECT_EQ(w.State(WorldStack::Toshiba), StackState::Ready);
    ASSERT_EQ(w.radios.size(), 1u);
    EXPECT_EQ(w.radios[0].address[5], 0x33);
    ASSERT_EQ(w.devices.size(), 1u);
    // An empty Stacks list sets the bits of all four stacks.
    EXPECT_EQ(w.devices[0].stackMask, 0xF);
    ASSERT_EQ(w.devices[0].services.size(), 1u);
    EXPECT_EQ(w.devices[0].services[0].channel, 3);
}

// Sections and services are ordered by their number, compared as numbers: Radio2 comes before
// Radio10 and Service2 before Service10, whatever order the file lists them in.
TEST(WorldTest, NumberedSectionsAndServicesFollowTheirNumbers) {
    const World w = World::Parse(
        "[Radio10]\nStack=Widcomm\nAddress=(00:00:00:00:00:0A)\n"
        "[Radio2]\nStack=Widcomm\nAddress=(00:00:00:00:00:02)\n"
        "[Device1]\nAddress=(00:00:00:00:00:01)\n"
        "Service10=0x1105,Ten,10,\nService2=0x1105,Two,2,\n");
    ASSERT_EQ(w.radios.size(), 2u);
    EXPECT_EQ(w.radios[0].address[5], 0x02);
    EXPECT_EQ(w.radios[1].address[5], 0x0A);
    ASSERT_EQ(w.devices[0].services.size(), 2u);
    EXPECT_EQ(w.devices[0].services[0].name, "Two");
}

// Builds five more radios and services than the limits allow, each with a 1000-byte text. The
// extras are dropped, and names and endpoints are cut to their byte limits.
TEST(WorldTest, CountsAndTextsStayWithinTheirLimits) {
    std::string text;
    for (std::size_t i = 1; i <= kMaxWorldRadios + 5; ++i) {
        text += "[Radio" + std::to_string(i) + "]\nStack=Microsoft\nAddress=(00:00:00:00:00:01)\nName=" +
                std::string(1000, 'n') + "\n";
    }
    text += "[Device1]\nAddress=(00:00:00:00:00:01)\n";
    for (std::size_t i = 1; i <= kMaxWorldServices + 5; ++i) {
        text += "Service" + std::to_string(i) + "=0x1105,Push,1," + std::string(1000, 'e') + "\n";
    }
    const World w = World::Parse(text);
    EXPECT_EQ(w.radios.size(), kMaxWorldRadios);
    EXPECT_EQ(w.radios[0].name.size(), kMaxWorldNameBytes);
    ASSERT_EQ(w.devices.size(), 1u);
    EXPECT_EQ(w.devices[0].services.size(), kMaxWorldServices);
    EXPECT_EQ(w.devices[0].services[0].endpoint.size(), kMaxWorldEndpointBytes);
}

// ReadFile gives a false result for a missing file and for one over kMaxWorldFileBytes. Here a
// valid world plus that many ";" bytes is refused, even though the ";" bytes would only be a
// comment.
TEST(WorldTest, ReadFileRefusesMissingAndOversizedFiles) {
    const testsupport::ScratchFolder folder;
    const std::string path = folder / "BtWorld.ini";
    EXPECT_FALSE(World::ReadFile(path + ".missing"));
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Stacks]\nMicrosoft=ready\n" << std::string(kMaxWorldFileBytes, ';');
    }
    EXPECT_FALSE(World::ReadFile(path));
    {
        // trunc shrinks the same file back to a small world, which then reads normally.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "[Stacks]\nMicrosoft=ready\n";
    }
    const auto w = World::ReadFile(path);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->State(WorldStack::Microsoft), StackState::Ready);
}

}  // namespace
}  // namespace tavrin::standins
