#pragma once
// Bluetooth and IrDA device addresses in their byte, number and text forms.
//
// These conversions belong to the stack-access object (TBFAPI) in the
// system's design, but they use none of its state; they are free functions
// here, and TBFAPI forwards to them.
//
// Forms:
//   bytes   6 bytes, least significant first (byte 0 is the least significant)
//   number  the six bytes in the low 48 bits of a 64-bit value, high 16 zero
//   text    "(55:44:33:22:11:00)": 19 characters, most significant pair
//           first, upper-case; the empty address is "(00:00:00:00:00:00)"
//   IrDA    "(01:02:03:04)": 13 characters, four pairs, the first pair the
//           most significant byte of the 32-bit device id
//
// Malformed texts never give a made-up address: the text conversions accept
// exactly the forms above (hexadecimal digits of either case) and raise
// EBFError "Invalid Bluetooth address format." / "Invalid IrDA address
// format." for anything else; the Try... variants give std::nullopt instead.
// (Addresses reach the conversions from the address checks and from our own
// formatting, so nothing relies on looser parsing.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::bluetooth {

using TBFBluetoothAddress = std::array<std::uint8_t, 6>;

inline constexpr std::string_view kEmptyBluetoothAddress = "(00:00:00:00:00:00)";
inline constexpr std::string_view kEmptyIrDAAddress = "(00:00:00:00)";

// "Invalid %s address format." filled with the transport's name.
std::string InvalidAddressFormatText(std::string_view transportName);

// The shape check the address properties run on assignment: length 19,
// "(" first, ":" at positions 4, 7, 10, 13, 16 (1-based), ")" last, and every
// character one of "():0123456789ABCDEFabcdef". A bracket or colon in a
// digit position passes here and is refused by StringToBluetoothAddress.
// Raises EBFError "Invalid Bluetooth address format.".
void CheckBluetoothAddress(std::string_view text);
// The same check for IrDA texts: length 13, ":" at 4, 7, 10.
// Raises EBFError "Invalid IrDA address format.".
void CheckIrDAAddress(std::string_view text);

std::string BluetoothAddressToString(const TBFBluetoothAddress& address);
std::optional<TBFBluetoothAddress> TryStringToBluetoothAddress(std::string_view text);
// Raises EBFError "Invalid Bluetooth address format." for a malformed text.
TBFBluetoothAddress StringToBluetoothAddress(std::string_view text);

std::uint64_t BluetoothAddressToInt64(const TBFBluetoothAddress& address);
// The low 48 bits; the high 16 bits are ignored.
TBFBluetoothAddress Int64ToBluetoothAddress(std::uint64_t value);

// The bytes in the opposite order (most significant first), as the Toshiba
// stack keeps them. Its own inverse.
TBFBluetoothAddress ReverseBluetoothAddress(const TBFBluetoothAddress& address);

std::string IrDAAddressToString(std::uint32_t deviceId);
std::optional<std::uint32_t> TryIrDAAddressToInt(std::string_view text);
// Raises EBFError "Invalid IrDA address format." for a malformed text.
std::uint32_t IrDAAddressToInt(std::string_view text);

}  // namespace tavrin::bluetooth
