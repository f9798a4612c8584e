#pragma once
// Service UUIDs. A UUID is held as a GUID (three numeric fields and eight
// bytes); a 16-bit Bluetooth UUID n stands for the base UUID with its first
// field set to n: 0000nnnn-0000-1000-8000-00805F9B34FB.
//
// Byte forms differ by who speaks:
//   SDP order      the order of the text form: each numeric field most
//                  significant byte first, then the eight bytes as they stand
//                  (SDP records, the Toshiba stack's 128-bit UUIDs)
//   native order   the Windows in-memory layout: the three numeric fields
//                  least significant byte first (stack records that embed a
//                  GUID, such as Widcomm's service entries)
//
// Like the address conversions these are members of TBFAPI in the design,
// use none of its state, and are free functions here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::bluetooth {

struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::array<std::uint8_t, 8> D4{};

    // Field-wise equality is byte-wise equality of the 16 bytes.
    constexpr bool operator==(const TGUID&) const = default;
};

using TGUIDBytes = std::array<std::uint8_t, 16>;

inline constexpr TGUID kBluetoothBaseUUID{
    0x00000000, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

constexpr TGUID ShortUUIDToGUID(std::uint16_t uuid16) {
    TGUID guid = kBluetoothBaseUUID;
    guid.D1 = uuid16;
    return guid;
}

// The low 16 bits of the first field, whatever the rest holds.
constexpr std::uint16_t GUIDToShortUUID(const TGUID& guid) {
    return static_cast<std::uint16_t>(guid.D1 & 0xFFFF);
}

constexpr bool CompareGUID(const TGUID& a, const TGUID& b) { return a == b; }

// Named 16-bit UUIDs and their GUIDs.
inline constexpr std::uint16_t L2CAP_PROTOCOL_UUID16 = 0x0100;
inline constexpr std::uint16_t SerialPortServiceClass_UUID16 = 0x1101;
inline constexpr std::uint16_t OBEXObjectPushServiceClass_UUID16 = 0x1105;
inline constexpr TGUID L2CAP_PROTOCOL_UUID = ShortUUIDToGUID(L2CAP_PROTOCOL_UUID16);
inline constexpr TGUID SerialPortServiceClass_UUID = ShortUUIDToGUID(SerialPortServiceClass_UUID16);
inline constexpr TGUID OBEXObjectPushServiceClass_UUID = ShortUUIDToGUID(OBEXObjectPushServiceClass_UUID16);

TGUIDBytes GUIDToSDPBytes(const TGUID& guid);
TGUID SDPBytesToGUID(const TGUIDBytes& bytes);
TGUIDBytes GUIDToNativeBytes(const TGUID& guid);
TGUID NativeBytesToGUID(const TGUIDBytes& bytes);

// "{0000110A-0000-1000-8000-00805F9B34FB}": braced, upper-case.
std::string GUIDToString(const TGUID& guid);
// Reads the 36-character form with or without braces, digits of either
// case; anything else (wrong length, a missing dash, a non-hex digit, one
// brace only) gives std::nullopt.
std::optional<TGUID> StringToGUID(std::string_view text);

}  // namespace tavrin::bluetooth
