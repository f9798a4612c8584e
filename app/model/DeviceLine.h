#pragma once
// Lines of the Bluetooth device list ("BtDevList.btd") and the items of the
// device view. Fixed layout by character position:
//   1       kind digit: '0' phone, '1' network access point, '2' computer,
//           '3' any other class
//   2..20   the 19-character address "(00:11:22:33:44:55)"
//   21..    the device name, or "<Without name>"
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::model {

// Kind digit of a class of device: its major class (cod & 0x1F00) 0x200 is
// '0', 0x300 '1', 0x100 '2', anything else '3'.
char DeviceKindDigit(std::uint32_t classOfDevice);

// The device line: kind digit + address text + name ("<Without name>" when
// the name is empty). CR and LF in the texts become spaces.
std::string MakeDeviceLine(std::uint32_t classOfDevice, const std::string& addressText,
                           const std::string& name);

struct DeviceItem {
    std::string caption;   // name + CRLF + address
    int iconIndex = 3;     // the kind digit, or 3 for the locked phone
    std::string line;      // the device line it shows

    bool operator==(const DeviceItem&) const = default;
};

// The view item of a device line. The icon is the kind digit; a device
// whose (non-empty) address occurs inside `devlockAddress` gets 3, the
// locked-phone icon. A first character that is not '0'..'3' gives 3 ("other").
// A line shorter than 20 characters cannot hold an address; it gets no item
// (returns false), just as an entry line that does not decode gets no row.
bool DeviceItemOfLine(std::string_view line, std::string_view devlockAddress, DeviceItem& item);

}  // namespace tavrin::model
