/*
 * Builds the OBEX requests Object Push sends, finds a response's Description text, turns response
 * codes into messages, and collects one packet from slices of bytes. The builders write 16-bit
 * big-endian totals with WriteUInt16 and refuse a first Put over 0xFFFF bytes. The Description
 * walk steps header by header with HeaderSize and stops at any header it cannot step over. The
 * assembler first asks for the three-byte code-and-length head, then aims at the length it read,
 * so a caller loops Missing, read and Feed until the state leaves Collecting, and calls Reset
 * before the next packet.
 */
#include "obex/OBEXPacket.h"

#include "platform/Text.h"
#include "stackabi/Utf16.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tavrin::obex {

namespace {

// The largest total a 16-bit length field can carry.
constexpr std::size_t kMaxPacket = 0xFFFF;

// One row of the table ResponseCodeText scans from the top.
struct CodeText {
    std::uint8_t code;
    std::string_view text;
};

// Codes without a row, 0xA0 to 0xA2 among them, get "Unknown Error" from ResponseCodeText.
constexpr CodeText kCodeTexts[] = {
    // Passes everywhere but as the answer to a final Put, where it means
    // the phone still waits for the object.
    {0x90, "Continue"},
    {0xA3, "Non Authoritative"},
    {0xA4, "No Content"},
    {0xA5, "Reset Content"},
    {0xA6, "Partial Content"},
    {0xB0, "Multiple Choises"},
    {0xB1, "Moved Permanently"},
    {0xB2, "Moved Temporary"},
    {0xB3, "See Other"},
    {0xB4, "Not Modified"},
    {0xB5, "Use Proxy"},
    {0xC0, "Bad Request"},
    {0xC1, "Unauthorized"},
    {0xC2, "Payment Required"},
    {0xC3, "Forbidden"},
    {0xC4, "Not Found"},
    {0xC5, "Method Not Allowed"},
    {0xC6, "Not Acceptable"},
    {0xC7, "Proxy Authentication Required"},
    {0xC8, "Request Time Out"},
    {0xC9, "Conflict"},
    {0xCA, "Gone"},
    {0xCB, "Length Required"},
    {0xCC, "Precondition Failed"},
    {0xCD, "Requested Entity Too Large"},
    {0xCE, "Request URL Too Large"},
    {0xCF, "Unsupported Media Type"},
    {0xD0, "Internal Server Error"},
    {0xD1, "Not Implemented"},
    {0xD2, "Bad Gateway"},
    {0xD3, "Service Unavailable"},
    {0xD4, "Gateway Time Out"},
    {0xD5, "HTTP Version Not Supported"},
    {0xE0, "Database Full"},
    {0xE1, "Database Locked"},
};

// UTF-16 big-endian text up to its first 0 unit (or the end) as UTF-8; an
// odd trailing byte is dropped, unpaired surrogates become U+FFFD.
std::string Utf16BEToUtf8(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Each byte pair becomes one unit; the condition i + 1 < size drops an odd trailing byte, so 5
    // bytes give the units at offsets 0 and 2.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) units += static_cast<char16_t>(ReadUInt16(bytes.data() + i));
    return stackabi::Utf16ToUtf8(units);
}

}  // namespace

TBFByteArray BuildConnect(std::uint16_t packetSize) {
    // Length 7 covers the opcode, the length, the version, flags 0 and the maximum packet size at
    // offset 5; packetSize 0x2000 gives 80 00 07 10 00 20 00.
    TBFByteArray p{kOpConnect, 0x00, 0x07, kOBEXVersion10, 0x00, 0, 0};
    WriteUInt16(p.data() + 5, packetSize);
    return p;
}

TBFByteArray BuildDisconnect() { return {kOpDisconnect, 0x00, 0x03}; }

TBFByteArray BuildAbort() { return {kOpAbort, 0x00, 0x03}; }

// The empty End-of-Body header counts only its own HI and length field, so its length is 3.
TBFByteArray BuildFinalPut() { return {kOpPutFinal, 0x00, 0x06, kHIEndOfBody, 0x00, 0x03}; }

std::string ObjectName(std::string_view name) {
    std::string decoded = stackabi::Utf16ToUtf8(stackabi::Utf8ToUtf16(name));
    const std::size_t separator = decoded.find_last_of("/\\");
    // Everything up to and including the last separator goes: "a/b\c.jpg" becomes "c.jpg", and a
    // name ending in a separator becomes empty.
    if (separator != std::string::npos) decoded.erase(0, separator + 1);
    return decoded;
}

TBFByteArray BuildFirstPut(std::string_view utf8Name, std::uint32_t objectSize) {
    std::u16string name = stackabi::Utf8ToUtf16(utf8Name);
    // An empty name becomes just the 0 terminator.
    if (name.empty() || name.back() != u'\0') name += u'\0';
    // Name header is HI, 2-byte length and 2 bytes per unit; the total adds the 3-byte head and
    // the 5-byte Length header. "a.txt" has 6 units with its 0, so nameHeader is 15 and total 23.
    const std::size_t nameHeader = 3 + 2 * name.size();
    const std::size_t total = 3 + 5 + nameHeader;
    // The check comes before the 16-bit casts below, so the lengths written are exact.
    if (total > kMaxPacket) throw std::length_error("OBEX object name too long");
    TBFByteArray p(total);
    p[0] = kOpPut;
    WriteUInt16(p.data() + 1, static_cast<std::uint16_t>(total));
    p[3] = kHILength;
    p[4] = static_cast<std::uint8_t>(objectSize >> 24);
    p[5] = static_cast<std::uint8_t>(objectSize >> 16);
    p[6] = static_cast<std::uint8_t>(objectSize >> 8);
    p[7] = static_cast<std::uint8_t>(objectSize);
    p[8] = kHIName;
    WriteUInt16(p.data() + 9, static_cast<std::uint16_t>(nameHeader));
    // The units start after the Name HI at 8 and its length at 9 and 10.
    std::size_t at = 11;
    for (char16_t unit : name) {
        WriteUInt16(p.data() + at, static_cast<std::uint16_t>(unit));
        at += 2;
    }
    return p;
}

void FinishDataPut(std::uint8_t* packet, std::uint16_t dataBytes) {
    // Opcode, length, Body HI and Body length take 6 bytes; the Body length counts everything but
    // the 3-byte head, so 1000 data bytes give total 1006 and Body length 1003.
    const auto total = static_cast<std::uint16_t>(dataBytes + kDataPutOverhead);
    packet[0] = kOpPut;
    WriteUInt16(packet + 1, total);
    packet[3] = kHIBody;
    WriteUInt16(packet + 4, static_cast<std::uint16_t>(total - 3));
}

std::optional<std::size_t> HeaderSize(std::span<const std::uint8_t> header) {
    if (header.empty()) return std::nullopt;
    // The top two bits of the HI pick the form: Name 0x01 and Body 0x48 carry a length at bytes 1
    // and 2, Length 0xC3 takes 5 bytes.
    switch (header[0] >> 6) {
        case 0:
        case 1:
            // Fewer than 3 bytes means the length field itself is cut off.
            if (header.size() < 3) return std::nullopt;
            return ReadUInt16(header.data() + 1);
        case 2:
            return 2;
        default:
            return 5;
    }
}

// Continue and the three success codes pass; anything else is a failure to report.
bool ResponsePasses(std::uint8_t code) { return code == 0x90 || code == 0xA0 || code == 0xA1 || code == 0xA2; }

std::string_view ResponseCodeText(std::uint8_t code) {
    for (const CodeText& row : kCodeTexts) {
        if (row.code == code) return row.text;
    }
    return "Unknown Error";
}

std::string ResponseDescription(std::span<const std::uint8_t> packet, std::size_t headerStart) {
    std::size_t at = headerStart;
    while (at < packet.size()) {
        const auto rest = packet.subspan(at);
        const std::optional<std::size_t> size = HeaderSize(rest);
        if (!size) break;  // a length field cut off by the packet's end
        if (rest[0] == kHIDescription) {
            // Only the text that is really there: a length past the end is
            // cut at the end, one below 3 gives no text.
            const std::size_t end = std::min(*size, rest.size());
            // A Description of length 9 yields 6 bytes, three UTF-16 units, of text.
            if (end <= 3) return {};
            return Utf16BEToUtf8(rest.subspan(3, end - 3));
        }
        // A variable header shorter than its own HI and length field would
        // never move the walk on; it ends it instead.
        if (*size < 3 && (rest[0] >> 6) < 2) break;
        // Fixed forms always advance by 2 or 5, so only variable headers need the guard above.
        at += *size;
    }
    return {};
}

std::string ResponseErrorText(std::span<const std::uint8_t> packet, std::size_t headerStart) {
    // An empty packet reports code 00, "Unknown Error", with no description.
    return ResponseErrorText(packet.empty() ? 0 : packet[0], ResponseDescription(packet, headerStart));
}

std::string ResponseErrorText(std::uint8_t code, std::string_view description) {
    // Two hex digits and the terminator always fit a uint8_t; 0xC3 gives "OBEX Error: ($C3)
    // Forbidden\n\r" then the description.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", code);
    std::string text = "OBEX Error: ($";
    text += hex;
    text += ") ";
    text += ResponseCodeText(code);
    text += "\n\r";
    text += description;
    return text;
}

void TOBEXPacketAssembler::Reset() {
    packet_.clear();
    // Back to waiting for the three-byte head of the next packet.
    expected_ = kPacketHeaderSize;
    state_ = State::Collecting;
}

std::size_t TOBEXPacketAssembler::Missing() const {
    // Before the length is known this is 3 minus what arrived, then the length minus what arrived;
    // 0 once Complete or BadLength.
    return state_ == State::Collecting ? expected_ - packet_.size() : 0;
}

std::size_t TOBEXPacketAssembler::Feed(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    // A second round happens only when the head was just completed, so the rest of the same slice
    // goes on into the body.
    while (state_ == State::Collecting && taken < bytes.size()) {
        const std::size_t n = std::min(Missing(), bytes.size() - taken);
        packet_.insert(packet_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(taken),
                       bytes.begin() + static_cast<std::ptrdiff_t>(taken + n));
        taken += n;
        // The slice ran out before the target was reached.
        if (packet_.size() < expected_) break;
        if (expected_ == kPacketHeaderSize) {
            const std::size_t length = ReadUInt16(packet_.data() + 1);
            // A declared length below 3 cannot even cover its head; BadLength stops all further
            // taking.
            if (length < kPacketHeaderSize) {
                state_ = State::BadLength;
                break;
            }
            // Head A0 00 05 sets the target to 5, so two more bytes are owed; a length of exactly
            // 3 completes at once below.
            expected_ = length;
            packet_.reserve(length);
        }
        if (packet_.size() == expected_) state_ = State::Complete;
    }
    // Bytes past the packet's end are not taken; the caller sees a count below the slice size.
    return taken;
}

}  // namespace tavrin::obex
