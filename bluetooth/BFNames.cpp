/*
 * Turns stack codes into display text and back: a transport kind into its name, a 24-bit class of
 * device into a major and minor label, and service UUIDs into names and names into UUIDs. Both
 * tables are constant arrays read by a linear scan, so the first matching row wins and adding a
 * row needs no other change. Texts are built by Fill, which puts one word into a format's single
 * %s.
 */
#include "bluetooth/BFNames.h"

#include <array>

namespace tavrin::bluetooth {
namespace {

// One class-of-device row: the major class's format and the minor word that Fill puts into it. The
// key holds only major and minor bits, so a device's service-class bits never take part in the
// match.
struct ClassName {
    std::uint32_t key;  // major and minor class bits (mask 0x1FFC)
    const char* format;
    const char* minor;
};

constexpr const char kComputer[] = "Computer %s";
constexpr const char kPhone[] = "Phone %s";
constexpr const char kLap[] = "LAP %s";
constexpr const char kAv[] = "AV %s";
constexpr const char kPeripheral[] = "Peripheral %s";
constexpr const char kImage[] = "Image %s";

// Most keys step by 4 because the minor class sits in bits 2-7. LAP rows step by 0x20, and
// peripheral rows mix bits 6-7 with bits 2-5. For these rows only the exact combinations listed
// match, and other minor bits fall through to the unknown text.
constexpr ClassName kClassNames[] = {
    {0x100, kComputer, "Unclassified"},
    {0x104, kComputer, "Desktop"},
    {0x108, kComputer, "Server"},
    {0x10C, kComputer, "Laptop"},
    {0x110, kComputer, "Handheld"},
    {0x114, kComputer, "Palm Sized"},
    {0x118, kComputer, "Wearable"},
    {0x200, kPhone, "Unclassified"},
    {0x204, kPhone, "Cellular"},
    {0x208, kPhone, "Cordless"},
    {0x20C, kPhone, "Smartphone"},
    {0x210, kPhone, "Wired Modem"},
    {0x214, kPhone, "Common ISDN Access"},
    {0x218, kPhone, "SIM Card Reader"},
    {0x300, kLap, "Full"},
    {0x320, kLap, "17"},
    {0x340, kLap, "33"},
    {0x360, kLap, "50"},
    {0x380, kLap, "67"},
    {0x3A0, kLap, "83"},
    {0x3C0, kLap, "99"},
    {0x3E0, kLap, "No Service"},
    {0x400, kAv, "Unclassified"},
    {0x404, kAv, "Headset"},
    {0x408, kAv, "Hands Free"},
    {0x40C, kAv, "Head and Hand"},
    {0x410, kAv, "Microphone"},
    {0x414, kAv, "Loudspeaker"},
    {0x418, kAv, "Headphones"},
    {0x41C, kAv, "Portable Audio"},
    {0x420, kAv, "Car Audio"},
    {0x424, kAv, "Set Top Box"},
    {0x428, kAv, "HiFi Audio"},
    {0x42C, kAv, "VCR"},
    {0x430, kAv, "Video Camera"},
    {0x434, kAv, "CamCoder"},
    {0x438, kAv, "Video Monitor"},
    {0x43C, kAv, "Video Display and Loudspeaker"},
    {0x440, kAv, "Video Conference"},
    {0x448, kAv, "Game or Toy"},
    {0x500, kPeripheral, "Unclassified"},
    {0x504, kPeripheral, "Joystick"},
    {0x508, kPeripheral, "GamePad"},
    {0x50C, kPeripheral, "Remote Control"},
    {0x510, kPeripheral, "Sense"},
    {0x540, kPeripheral, "Keyboard"},
    {0x580, kPeripheral, "Point"},
    {0x5C0, kPeripheral, "Key or Point"},
    {0x610, kImage, "Display"},
    {0x620, kImage, "Camera"},
    {0x640, kImage, "Scanner"},
    {0x680, kImage, "Printer"},
};

// Puts `word` in place of the one "%s" of `format`.
std::string Fill(std::string_view format, std::string_view word) {
    // The format is copied first so the result owns its text. A format with no %s comes back
    // unchanged and `word` is ignored. Only the first %s is replaced: Fill("Phone %s", "Cordless")
    // gives "Phone Cordless".
    std::string text(format);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, word);
    return text;
}

// A short 16-bit UUID widened to a full GUID. Being constexpr is what lets kServiceNames be built
// as a constant table.
constexpr TGUID Short(std::uint16_t uuid16) { return ShortUUIDToGUID(uuid16); }

// The size is fixed at 55, and UUIDToName and NameToUUID scan the rows in this order. The last two
// rows hold full 128-bit GUIDs that are not built from a short UUID.
constexpr std::array<TUUIDString, 55> kServiceNames{{
    {"Service Discovery Server", Short(0x1000)},
    {"Browse Group Descriptor", Short(0x1001)},
    {"Public Browse Group", Short(0x1002)},
    {"Serial Port", Short(0x1101)},
    {"LAN Access Using PPP", Short(0x1102)},
    {"Dial-up Networking", Short(0x1103)},
    {"IrMC Sync", Short(0x1104)},
    {"OBEX Object Push", Short(0x1105)},
    {"OBEX File Transfer", Short(0x1106)},
    {"IrMC Sync Command", Short(0x1107)},
    {"Headset", Short(0x1108)},
    {"Cordless Telephony", Short(0x1109)},
    {"Audio Source", Short(0x110A)},
    {"Audio Sink", Short(0x110B)},
    {"AV Remote Control Target", Short(0x110C)},
    {"Advanced Audio Distribution", Short(0x110D)},
    {"AV Remote Control", Short(0x110E)},
    {"Video Conferencing", Short(0x110F)},
    {"Intercom", Short(0x1110)},
    {"Fax", Short(0x1111)},
    {"Headset Audio Gateway", Short(0x1112)},
    {"WAP", Short(0x1113)},
    {"WAP Client", Short(0x1114)},
    {"PANU", Short(0x1115)},
    {"NAP", Short(0x1116)},
    {"GN", Short(0x1117)},
    {"Direct Printing", Short(0x1118)},
    {"Reference Printing", Short(0x1119)},
    {"Imaging", Short(0x111A)},
    {"Imaging Responder", Short(0x111B)},
    {"Imaging Automatic Archive", Short(0x111C)},
    {"Imaging Reference Objects", Short(0x111D)},
    {"Hands Free", Short(0x111E)},
    {"Hands Free Audio Gateway", Short(0x111F)},
    {"Direct Printing Reference Objects", Short(0x1120)},
    {"Reflected UI", Short(0x1121)},
    {"Basic Printing", Short(0x1122)},
    {"Printing Status", Short(0x1123)},
    {"Human Interface Device", Short(0x1124)},
    {"Hardcopy Cable Replacement", Short(0x1125)},
    {"HCR Print", Short(0x1126)},
    {"HCR Scan", Short(0x1127)},
    {"Common ISDN Access", Short(0x1128)},
    {"Video Conferencing GW", Short(0x1129)},
    {"UDIMT", Short(0x112A)},
    {"UDITA", Short(0x112B)},
    {"Audio Video", Short(0x112C)},
    {"SIM Access", Short(0x112D)},
    {"PnP Information", Short(0x1200)},
    {"Generic Networking", Short(0x1201)},
    {"Generic File Transfer", Short(0x1202)},
    {"Generic Audio", Short(0x1203)},
    {"Generic Telephony", Short(0x1204)},
    {"Nokia OBEX PC Suite",
     TGUID{0x00005005, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01}}},
    {"SyncML Client",
     TGUID{0x00000002, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x02}}},
}};

}  // namespace

std::string_view TransportName(TBFAPITransport transport) {
    // An enumerator without a case, or a value outside the enum, leaves the switch and gets
    // "Unknown".
    switch (transport) {
        case atBluetooth: return "Bluetooth";
        case atIrDA: return "IrDA";
        case atCOM: return "COM port";
    }
    return "Unknown";
}

std::string TransportNotAvailableText(TBFAPITransport transport) {
    // For atIrDA this gives "IrDA transport not available.".
    return Fill("%s transport not available.", TransportName(transport));
}

std::uint32_t SwapClassOfDevice(bool swap, std::uint32_t value) {
    // Without swap only the top byte is dropped: 0xFF5A020C becomes 0x5A020C.
    if (!swap) return value & 0xFFFFFF;
    // Bytes 0 and 2 trade places and byte 1 stays, so 0x0C025A becomes 0x5A020C. Bits above the
    // third byte are dropped.
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

std::string ClassOfDeviceName(std::uint32_t classOfDevice) {
    // Mask 0x1FFC keeps bits 2-12. A headset class 0x240404 gives key 0x0404 and so "AV Headset".
    const std::uint32_t key = classOfDevice & 0x1FFC;
    for (const ClassName& row : kClassNames) {
        if (row.key == key) return Fill(row.format, row.minor);
    }
    // When no row matches, the result is the fixed text "<Unknown> device class".
    return Fill("<%s> device class", "Unknown");
}

std::span<const TUUIDString> ServiceNames() { return kServiceNames; }

std::string_view UUIDToName(const TGUID& uuid) {
    // This is an exact GUID comparison, so a GUID listed twice would only ever give its first
    // name.
    for (const TUUIDString& row : kServiceNames) {
        if (row.GUID == uuid) return row.Name;
    }
    return "Unknown";
}

TGUID NameToUUID(std::string_view name) {
    for (const TUUIDString& row : kServiceNames) {
        // This is an exact, case-sensitive comparison of the whole name with no trimming. An
        // unknown name gives a value-initialized TGUID.
        if (row.Name == name) return row.GUID;
    }
    return TGUID{};
}

}  // namespace tavrin::bluetooth
