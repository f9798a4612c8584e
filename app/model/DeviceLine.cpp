/*
 * Builds and parses the fixed-position lines of the Bluetooth device list: MakeDeviceLine writes
 * the kind digit, address and name, and DeviceItemOfLine reads a line back into a view item with a
 * caption and an icon.
 */
#include "app/model/DeviceLine.h"

namespace tavrin::model {

namespace {
constexpr std::size_t kAddressLength = 19;
constexpr std::size_t kNameStart = 1 + kAddressLength;
}  // namespace

char DeviceKindDigit(std::uint32_t classOfDevice) {
    // Only the major-class bits decide the digit: class 0x5A020C masks to 0x200 and gives '0'.
    switch (classOfDevice & 0x1F00u) {
        case 0x200: return '0';
        case 0x300: return '1';
        case 0x100: return '2';
        default: return '3';
    }
}

std::string MakeDeviceLine(std::uint32_t classOfDevice, const std::string& addressText,
                           const std::string& name) {
    std::string line(1, DeviceKindDigit(classOfDevice));
    line += addressText;
    line += name.empty() ? std::string("<Without name>") : name;
    // The name comes from the remote device: a line break in it must not
    // split the line in the device list file.
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

bool DeviceItemOfLine(std::string_view line, std::string_view devlockAddress, DeviceItem& item) {
    // A line of exactly 20 characters passes with an empty name; a shorter one gives no item.
    if (line.size() < kNameStart) return false;
    std::string_view address = line.substr(1, kAddressLength);
    std::string_view name = line.substr(kNameStart);
    char kind = line[0];
    item.iconIndex = kind >= '0' && kind <= '3' ? kind - '0' : 3;
    if (devlockAddress.find(address) != std::string_view::npos) item.iconIndex = 3;
    item.caption.assign(name);
    item.caption += "\r\n";
    item.caption += address;
    item.line.assign(line);
    return true;
}

}  // namespace tavrin::model
