// Helpers shared by the stack adapters: bounded text fields and addresses.
#include "bluetooth/BFStacks.h"

#include <cstring>

namespace tavrin::bluetooth::stacks {

std::string FixedText(const char* text, std::size_t size) {
    const void* nul = std::memchr(text, 0, size);
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
    return std::string(text, length);
}

namespace {
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string Utf16ToUtf8(const std::uint16_t* text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && text[i] != 0; ++i) {
        const std::uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

TBFBluetoothAddress AddressBytes(const std::uint8_t* bytes) {
    TBFBluetoothAddress address{};
    std::memcpy(address.data(), bytes, address.size());
    return address;
}

}  // namespace tavrin::bluetooth::stacks
