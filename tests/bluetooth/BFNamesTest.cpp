// Class-of-device texts, the service table and the UUID forms.
#include "bluetooth/BFNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavrin::bluetooth {
namespace {

// Only exact values map to a name. The service-class bits above the device class and the two
// lowest format bits are ignored, so 0x5A020C and 0x00020F both read as 0x00020C.
TEST(BFNames, ClassOfDeviceNames) {
    const struct {
        std::uint32_t cod;
        const char* name;
    } kCases[] = {
        {0x00020C, "Phone Smartphone"},
        {0x5A020C, "Phone Smartphone"},  // service-class bits do not matter
        {0x00020F, "Phone Smartphone"},  // nor do the two format bits
        {0x000100, "Computer Unclassified"},
        {0x000118, "Computer Wearable"},
        {0x000214, "Phone Common ISDN Access"},
        {0x000300, "LAP Full"},
        {0x000360, "LAP 50"},
        {0x0003E0, "LAP No Service"},
        {0x24043C, "AV Video Display and Loudspeaker"},
        {0x000448, "AV Game or Toy"},
        {0x0005C0, "Peripheral Key or Point"},
        {0x000680, "Image Printer"},
        // Only exact values hit.
        {0x000000, "<Unknown> device class"},
        {0x0000FC, "<Unknown> device class"},
        {0x000444, "<Unknown> device class"},  // gap in the AV rows
        {0x000544, "<Unknown> device class"},  // keyboard and joystick
        {0x000630, "<Unknown> device class"},  // imaging with two flags
        {0x000600, "<Unknown> device class"},
        {0x000700, "<Unknown> device class"},  // wearable major class
        {0x001F00, "<Unknown> device class"},  // uncategorised
    };
    // std::hex makes a failing value print as, for example, 5a020c, matching the table.
    for (const auto& c : kCases) EXPECT_EQ(ClassOfDeviceName(c.cod), c.name) << std::hex << c.cod;
}

// With true, the three low bytes are reversed, so 0x0C025A becomes 0x5A020C. In both modes the top
// byte is dropped, so with false 0xFF5A020C becomes 0x5A020C.
TEST(BFNames, SwapClassOfDevice) {
    EXPECT_EQ(SwapClassOfDevice(true, 0x0C025A), 0x5A020Cu);
    EXPECT_EQ(SwapClassOfDevice(true, 0xFF0C025A), 0x5A020Cu);
    EXPECT_EQ(SwapClassOfDevice(false, 0xFF5A020C), 0x5A020Cu);
}

TEST(BFNames, ServiceTableRows) {
    const auto rows = ServiceNames();
    // 55 rows. The spots pin known rows to their indices, so inserting a row shifts the indices
    // checked here.
    ASSERT_EQ(rows.size(), 55u);
    const struct {
        std::size_t row;
        const char* name;
        const char* guid;
    } kSpots[] = {
        {0, "Service Discovery Server", "{00001000-0000-1000-8000-00805F9B34FB}"},
        {3, "Serial Port", "{00001101-0000-1000-8000-00805F9B34FB}"},
        {7, "OBEX Object Push", "{00001105-0000-1000-8000-00805F9B34FB}"},
        {24, "NAP", "{00001116-0000-1000-8000-00805F9B34FB}"},
        {47, "SIM Access", "{0000112D-0000-1000-8000-00805F9B34FB}"},
        {48, "PnP Information", "{00001200-0000-1000-8000-00805F9B34FB}"},
        {52, "Generic Telephony", "{00001204-0000-1000-8000-00805F9B34FB}"},
        {53, "Nokia OBEX PC Suite", "{00005005-0000-1000-8000-0002EE000001}"},
        {54, "SyncML Client", "{00000002-0000-1000-8000-0002EE000002}"},
    };
    for (const auto& s : kSpots) {
        EXPECT_EQ(rows[s.row].Name, s.name) << s.row;
        EXPECT_EQ(GUIDToString(rows[s.row].GUID), s.guid) << s.row;
    }
    // The 16-bit rows climb strictly and sit on the base UUID, and no name
    // or GUID repeats, so each lookup direction finds its own row.
    std::set<std::string_view> names;
    std::set<std::string> guids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        names.insert(rows[i].Name);
        guids.insert(GUIDToString(rows[i].GUID));
        // Row 0 has no predecessor to compare with. Rows 53 and 54 are not on the base UUID, so
        // their short form would not round-trip.
        if (i == 0 || i >= 53) continue;
        EXPECT_EQ(rows[i].GUID, ShortUUIDToGUID(GUIDToShortUUID(rows[i].GUID))) << i;
        EXPECT_GT(GUIDToShortUUID(rows[i].GUID), GUIDToShortUUID(rows[i - 1].GUID)) << i;
    }
    // A set shrinks on a duplicate, so each size equals the row count only when every name and
    // every GUID is unique.
    EXPECT_EQ(names.size(), rows.size());
    EXPECT_EQ(guids.size(), rows.size());
}

TEST(BFNames, LookupsBothWays) {
    EXPECT_EQ(UUIDToName(*StringToGUID("0000110A-0000-1000-8000-00805F9B34FB")), "Audio Source");
    EXPECT_EQ(UUIDToName(OBEXObjectPushServiceClass_UUID), "OBEX Object Push");
    EXPECT_EQ(UUIDToName(ShortUUIDToGUID(0x1130)), "Unknown");
    // The short value 0x5005 on the base UUID is not in the table. Only the full GUID on the other
    // base matches.
    EXPECT_EQ(UUIDToName(ShortUUIDToGUID(0x5005)), "Unknown");  // Nokia's id is not on the base UUID
    EXPECT_EQ(UUIDToName(*StringToGUID("00005005-0000-1000-8000-0002EE000001")), "Nokia OBEX PC Suite");

    EXPECT_EQ(NameToUUID("OBEX Object Push"), OBEXObjectPushServiceClass_UUID);
    EXPECT_EQ(NameToUUID("Serial Port"), SerialPortServiceClass_UUID);
    EXPECT_EQ(NameToUUID("SyncML Client"), *StringToGUID("{00000002-0000-1000-8000-0002EE000002}"));
    // A failed lookup returns the all-zero TGUID. Matching is case-sensitive, and "Unknown" has no
    // row.
    EXPECT_EQ(NameToUUID("obex object push"), TGUID{});  // case-sensitive
    EXPECT_EQ(NameToUUID("Unknown"), TGUID{});
    EXPECT_EQ(NameToUUID(""), TGUID{});
}

TEST(BFNames, GuidByteAndTextForms) {
    const TGUID g{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(GUIDToString(g), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
    // The SDP form is big-endian throughout. The native form stores the first three fields
    // little-endian, so Data1 0x01234567 becomes 67 45 23 01, while the last eight bytes stay as
    // they are.
    EXPECT_EQ(GUIDToSDPBytes(g), (TGUIDBytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,  //
                                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
    EXPECT_EQ(GUIDToNativeBytes(g), (TGUIDBytes{0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,  //
                                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
    EXPECT_EQ(SDPBytesToGUID(GUIDToSDPBytes(g)), g);
    EXPECT_EQ(NativeBytesToGUID(GUIDToNativeBytes(g)), g);
    // Braces are optional and lower-case digits are read.
    EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-fedc-ba9876543210}"), g);
    EXPECT_EQ(StringToGUID("01234567-89AB-CDEF-FEDC-BA9876543210"), g);
    // The short form takes the low 16 bits of Data1, so 0x01234567 gives 0x4567. Expanding that
    // again gives a different GUID, so shortening is lossy off the base UUID.
    EXPECT_EQ(GUIDToShortUUID(g), 0x4567);
    EXPECT_FALSE(CompareGUID(g, ShortUUIDToGUID(0x4567)));
    EXPECT_EQ(GUIDToString(ShortUUIDToGUID(0x0100)), "{00000100-0000-1000-8000-00805F9B34FB}");
    EXPECT_EQ(L2CAP_PROTOCOL_UUID, ShortUUIDToGUID(0x0100));

    // Rejected forms: one brace without its pair, parentheses, dashes in the wrong places, a
    // non-hex digit, one digit short, and a leading space.
    for (const char* bad : {"", "{01234567-89AB-CDEF-FEDC-BA9876543210", "01234567-89AB-CDEF-FEDC-BA9876543210}",
                            "(01234567-89AB-CDEF-FEDC-BA9876543210)", "{01234567-89AB-CDEF-FEDCBA98-76543210}",
                            "{0123456G-89AB-CDEF-FEDC-BA9876543210}", "{01234567-89AB-CDEF-FEDC-BA987654321}",
                            "{ 1234567-89AB-CDEF-FEDC-BA9876543210}"}) {
        EXPECT_FALSE(StringToGUID(bad).has_value()) << bad;
    }
}

TEST(BFNames, TransportTexts) {
    EXPECT_EQ(TransportName(atCOM), "COM port");
    // This text is the same one CheckTransport puts into EBFError in BFAPITest.
    EXPECT_EQ(TransportNotAvailableText(atBluetooth), "Bluetooth transport not available.");
    EXPECT_EQ(TransportNotAvailableText(atIrDA), "IrDA transport not available.");
}

}  // namespace
}  // namespace tavrin::bluetooth
