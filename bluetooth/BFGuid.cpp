/*
 * Converts a GUID between its struct form, 16 bytes in SDP order, 16 bytes in native order and
 * braced text. SDP bytes are built field by field, most significant byte first. Native bytes are
 * the SDP bytes with each numeric field's bytes reversed. Both text directions pass through SDP
 * order, so the text shows the field values as written.
 */
#include "bluetooth/BFGuid.h"

#include <utility>
#include "platform/Hex.h"

namespace tavrin::bluetooth {
namespace {

using platform::HexValue;
// Upper-case digits, so GUIDToString always prints letters in upper case.
constexpr const char* kHexDigits = platform::kUpperHexDigits;

// Writes `count` bytes of `value`, most significant first.
void PutBigEndian(std::uint8_t* out, std::uint32_t value, int count) {
    // Fills from the last byte backwards: value 0x1101 with count 2 gives out[0] = 0x11 and out[1]
    // = 0x01. Bits above count bytes are dropped.
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::uint32_t GetBigEndian(const std::uint8_t* in, int count) {
    std::uint32_t value = 0;
    // The inverse of PutBigEndian: bytes 11 01 with count 2 give 0x1101.
    for (int i = 0; i < count; ++i) value = (value << 8) | in[i];
    return value;
}

}  // namespace

TGUIDBytes GUIDToSDPBytes(const TGUID& guid) {
    TGUIDBytes bytes{};
    // D1, D2 and D3 take bytes 0..3, 4..5 and 6..7; the eight D4 bytes follow unchanged.
    PutBigEndian(&bytes[0], guid.D1, 4);
    PutBigEndian(&bytes[4], guid.D2, 2);
    PutBigEndian(&bytes[6], guid.D3, 2);
    for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = guid.D4[i];
    return bytes;
}

TGUID SDPBytesToGUID(const TGUIDBytes& bytes) {
    TGUID guid;
    guid.D1 = GetBigEndian(&bytes[0], 4);
    guid.D2 = static_cast<std::uint16_t>(GetBigEndian(&bytes[4], 2));
    guid.D3 = static_cast<std::uint16_t>(GetBigEndian(&bytes[6], 2));
    for (std::size_t i = 0; i < 8; ++i) guid.D4[i] = bytes[8 + i];
    return guid;
}

TGUIDBytes GUIDToNativeBytes(const TGUID& guid) {
    TGUIDBytes bytes = GUIDToSDPBytes(guid);
    // Only the numeric fields change: D1 = 0x0000110A, which is 00 00 11 0A in SDP order, becomes
    // 0A 11 00 00. The D4 bytes stay as they are.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
    return bytes;
}

TGUID NativeBytesToGUID(const TGUIDBytes& bytes) {
    // The swap of the three numeric fields is its own inverse.
    TGUIDBytes sdp = bytes;
    std::swap(sdp[0], sdp[3]);
    std::swap(sdp[1], sdp[2]);
    std::swap(sdp[4], sdp[5]);
    std::swap(sdp[6], sdp[7]);
    return SDPBytesToGUID(sdp);
}

std::string GUIDToString(const TGUID& guid) {
    const TGUIDBytes bytes = GUIDToSDPBytes(guid);
    std::string text = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    text += '}';
    return text;
}

std::optional<TGUID> StringToGUID(std::string_view text) {
    // A 38-character text must have a brace at both ends and is cut to its inner 36. Any other
    // length, such as 37 with one brace, fails the check below.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    TGUIDBytes bytes{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            // 32 digits and 4 dashes make exactly 36 characters, so pos and pos + 1 stay inside
            // the text.
            if (text[pos] != '-') return std::nullopt;
            ++pos;
        }
        const int hi = HexValue(text[pos]);
        const int lo = HexValue(text[pos + 1]);
        // A negative value marks a character that is not a hex digit.
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    // Bytes read in text order are SDP order.
    return SDPBytesToGUID(bytes);
}

}  // namespace tavrin::bluetooth
