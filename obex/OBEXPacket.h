#pragma once
// The OBEX packet codec, apart from any I/O: the requests Object Push sends,
// the header walk over a response, the response-code texts, and an assembler
// that collects one packet from slices of a byte stream.
//
// Wire format: opcode or response code (1 byte), total length (2 bytes,
// big-endian, the three bytes included), headers. A header's identifier
// (HI) gives its form by its two top bits: 00 Unicode text and 01 bytes
// (16-bit length at HI+1 counting HI and the length field), 10 a one-byte
// value (2 bytes in all), 11 a four-byte value (5 bytes in all).
#include "bluetooth/BFByteArray.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::obex {

using bluetooth::TBFByteArray;

inline constexpr std::uint8_t kOpConnect = 0x80;
inline constexpr std::uint8_t kOpDisconnect = 0x81;
inline constexpr std::uint8_t kOpPut = 0x02;
inline constexpr std::uint8_t kOpPutFinal = 0x82;
inline constexpr std::uint8_t kOpAbort = 0xFF;

inline constexpr std::uint8_t kHIName = 0x01;
inline constexpr std::uint8_t kHIDescription = 0x05;
inline constexpr std::uint8_t kHIBody = 0x48;
inline constexpr std::uint8_t kHIEndOfBody = 0x49;
inline constexpr std::uint8_t kHILength = 0xC3;

inline constexpr std::uint8_t kResponseContinue = 0x90;

inline constexpr std::uint8_t kOBEXVersion10 = 0x10;
// Bytes before the data of a Put with a Body header.
inline constexpr std::size_t kDataPutOverhead = 6;
// The smallest packet that is a packet: code and length.
inline constexpr std::size_t kPacketHeaderSize = 3;
// Offset of the first header of a Connect response / of other responses.
inline constexpr std::uint16_t kConnectHeaderStart = 7;
inline constexpr std::uint16_t kHeaderStart = 3;

// 80 00 07 10 00 <packetSize>.
TBFByteArray BuildConnect(std::uint16_t packetSize);
// 81 00 03.
TBFByteArray BuildDisconnect();
// FF 00 03.
TBFByteArray BuildAbort();
// 82 00 06 49 00 03.
TBFByteArray BuildFinalPut();
// The name an object goes out under for `name`: decoded as UTF-8 (a byte
// that is not part of a well-formed sequence becomes U+FFFD) and without
// anything up to its last slash or backslash, so a phone is never given a
// folder to follow.
std::string ObjectName(std::string_view name);
// 02, length, C3 and the object size, 01 and the Name header (the name in
// UTF-16 big-endian ending in one 0 unit; a name that already ends in a 0
// character gets no second one). Names too long for one packet are refused
// with std::length_error.
TBFByteArray BuildFirstPut(std::string_view utf8Name, std::uint32_t objectSize);
// Writes the Put opcode, total length and Body header for `dataBytes` bytes
// of data that already sit at packet[6...].
void FinishDataPut(std::uint8_t* packet, std::uint16_t dataBytes);

// The 16-bit big-endian number at `p`.
inline std::uint16_t ReadUInt16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void WriteUInt16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// The bytes the header at `header` occupies by its form, or nullopt when not
// even its length field is there. The result may be below 3 or past the end
// for a malformed header; callers decide.
std::optional<std::size_t> HeaderSize(std::span<const std::uint8_t> header);

// 0x90, 0xA0, 0xA1 and 0xA2 pass.
bool ResponsePasses(std::uint8_t code);
// "Forbidden" for 0xC3, "Continue" for 0x90 ...; "Unknown Error" for codes
// without a text.
std::string_view ResponseCodeText(std::uint8_t code);
// The Description header's text of a response, walked from `headerStart`;
// empty when there is none. The walk never reads past the packet and ends
// at a header whose length is below 3 or runs past the end.
std::string ResponseDescription(std::span<const std::uint8_t> packet, std::size_t headerStart);
// The failure message of a response:
// "OBEX Error: ($C3) Forbidden" + "\n\r" + description.
std::string ResponseErrorText(std::span<const std::uint8_t> packet, std::size_t headerStart);
std::string ResponseErrorText(std::uint8_t code, std::string_view description);

// Collects one OBEX packet from slices of bytes. Feed takes at most what the
// packet still misses and says how much it took; Missing says how many bytes
// to ask for next (3 until the length is known).
class TOBEXPacketAssembler {
public:
    enum class State { Collecting, Complete, BadLength };

    void Reset();
    std::size_t Feed(std::span<const std::uint8_t> bytes);
    std::size_t Missing() const;
    State Status() const { return state_; }
    const TBFByteArray& Packet() const { return packet_; }
    TBFByteArray& Packet() { return packet_; }

private:
    TBFByteArray packet_;
    std::size_t expected_ = kPacketHeaderSize;
    State state_ = State::Collecting;
};

}  // namespace tavrin::obex
