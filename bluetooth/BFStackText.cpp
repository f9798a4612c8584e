// Helpers shared by the stack adapters: bounded text fields and addresses.
#include "bluetooth/BFStacks.h"
#include "stackabi/Utf16.h"

#include <cstring>

namespace tavrin::bluetooth::stacks {

// Reads a fixed-size field up to its first NUL, or all `size` bytes if it has none. For example,
// "ab\0cd" with size 5 gives "ab".
std::string FixedText(const char* text, std::size_t size) {
    const void* nul = std::memchr(text, 0, size);
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
    return std::string(text, length);
}


std::string Utf16ToUtf8(const std::uint16_t* text, std::size_t count) {
    std::u16string units(count, u'\0');
    // Copying stops at the first zero unit or after `count` units. The remaining units stay zero.
    for (std::size_t i = 0; i < count && text[i] != 0; ++i) units[i] = static_cast<char16_t>(text[i]);
    return stackabi::Utf16ToUtf8(units);
}

// `bytes` must hold at least as many bytes as an address. They are copied in the given order,
// without reversing.
TBFBluetoothAddress AddressBytes(const std::uint8_t* bytes) {
    TBFBluetoothAddress address{};
    std::memcpy(address.data(), bytes, address.size());
    return address;
}

}  // namespace tavrin::bluetooth::stacks
