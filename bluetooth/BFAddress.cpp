/*
 * Converts Bluetooth and IrDA addresses between their byte, number and text forms. HasAddressShape
 * checks the bracket-and-colon layout, ReadPairs turns a checked text into bytes, and PairsText
 * writes bytes back as text. Bluetooth bytes are least significant first while the text is most
 * significant first, so both Bluetooth text conversions go through ReverseBluetoothAddress. Each
 * throwing conversion wraps its Try variant and raises EBFError when that gives nullopt.
 */
#include "bluetooth/BFAddress.h"

#include "bluetooth/BFError.h"
#include "platform/Hex.h"

namespace tavrin::bluetooth {
namespace {

using platform::HexValue;
// Digits are written from this upper-case table, so formatted addresses are always upper-case.
constexpr const char* kHexDigits = platform::kUpperHexDigits;

// Shape of "(hh:hh:...:hh)" with `pairs` pairs: brackets and colons in
// place and every character from the address alphabet. Digit positions may
// still hold a bracket or colon; ReadPairs refuses those.
bool HasAddressShape(std::string_view text, std::size_t pairs) {
    // Each pair takes two digits plus one separator or bracket, and one more bracket closes the
    // text: 6 pairs need 19 characters, 4 pairs need 13.
    if (text.size() != pairs * 3 + 1) return false;
    if (text.front() != '(' || text.back() != ')') return false;
    for (std::size_t i = 1; i < pairs; ++i) {
        // Colons sit at indexes 3, 6, …; the loop starts at 1 because no colon comes before the
        // first pair.
        if (text[i * 3] != ':') return false;
    }
    for (char c : text) {
        if (c != '(' && c != ')' && c != ':' && HexValue(c) < 0) return false;
    }
    return true;
}

// The pairs of a well-shaped text, most significant first.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ReadPairs(std::string_view text) {
    if (!HasAddressShape(text, N)) return std::nullopt;
    std::array<std::uint8_t, N> pairs{};
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = HexValue(text[1 + i * 3]);
        const int lo = HexValue(text[2 + i * 3]);
        // A bracket or colon standing in a digit position passed the shape check and is refused
        // here.
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example, "A5" gives 10 * 16 + 5 = 165.
        pairs[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return pairs;
}

std::string PairsText(const std::uint8_t* mostSignificantFirst, std::size_t count) {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ':';
        // High nibble first, then the low one: 0x0A becomes "0A".
        text += kHexDigits[mostSignificantFirst[i] >> 4];
        text += kHexDigits[mostSignificantFirst[i] & 0x0F];
    }
    text += ')';
    return text;
}

}  // namespace

std::string InvalidAddressFormatText(std::string_view transportName) {
    return "Invalid " + std::string(transportName) + " address format.";
}

void CheckBluetoothAddress(std::string_view text) {
    if (!HasAddressShape(text, 6)) throw EBFError(InvalidAddressFormatText("Bluetooth"));
}

void CheckIrDAAddress(std::string_view text) {
    if (!HasAddressShape(text, 4)) throw EBFError(InvalidAddressFormatText("IrDA"));
}

std::string BluetoothAddressToString(const TBFBluetoothAddress& address) {
    // Byte 5 is the most significant, so after reversing it is written first.
    const TBFBluetoothAddress reversed = ReverseBluetoothAddress(address);
    return PairsText(reversed.data(), reversed.size());
}

std::optional<TBFBluetoothAddress> TryStringToBluetoothAddress(std::string_view text) {
    const auto pairs = ReadPairs<6>(text);
    if (!pairs) return std::nullopt;
    return ReverseBluetoothAddress(*pairs);
}

TBFBluetoothAddress StringToBluetoothAddress(std::string_view text) {
    const auto address = TryStringToBluetoothAddress(text);
    if (!address) throw EBFError(InvalidAddressFormatText("Bluetooth"));
    return *address;
}

std::uint64_t BluetoothAddressToInt64(const TBFBluetoothAddress& address) {
    std::uint64_t value = 0;
    // Walks from byte 5 down to byte 0, so byte 0 ends up in the low 8 bits and the top 16 bits
    // stay zero.
    for (std::size_t i = address.size(); i-- > 0;) value = (value << 8) | address[i];
    return value;
}

TBFBluetoothAddress Int64ToBluetoothAddress(std::uint64_t value) {
    TBFBluetoothAddress address{};
    for (std::uint8_t& b : address) {
        // Only six bytes are taken, so bits 48 to 63 of the value are dropped.
        b = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return address;
}

TBFBluetoothAddress ReverseBluetoothAddress(const TBFBluetoothAddress& address) {
    TBFBluetoothAddress reversed{};
    for (std::size_t i = 0; i < address.size(); ++i) reversed[i] = address[address.size() - 1 - i];
    return reversed;
}

std::string IrDAAddressToString(std::uint32_t deviceId) {
    // The most significant byte comes first: 0x01020304 becomes "(01:02:03:04)".
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(deviceId >> 24), static_cast<std::uint8_t>(deviceId >> 16),
        static_cast<std::uint8_t>(deviceId >> 8), static_cast<std::uint8_t>(deviceId)};
    return PairsText(bytes, 4);
}

std::optional<std::uint32_t> TryIrDAAddressToInt(std::string_view text) {
    const auto pairs = ReadPairs<4>(text);
    if (!pairs) return std::nullopt;
    std::uint32_t value = 0;
    // The first pair read becomes the most significant byte.
    for (std::uint8_t b : *pairs) value = (value << 8) | b;
    return value;
}

std::uint32_t IrDAAddressToInt(std::string_view text) {
    const auto value = TryIrDAAddressToInt(text);
    if (!value) throw EBFError(InvalidAddressFormatText("IrDA"));
    return *value;
}

}  // namespace tavrin::bluetooth
