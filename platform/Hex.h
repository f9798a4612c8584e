#pragma once
// Hexadecimal digits, shared by every text form the program parses or
// writes (addresses, UUIDs, chunk sizes, escaped paths).
namespace tavrin::platform {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Value of one hexadecimal digit of either case, or -1.
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace tavrin::platform
