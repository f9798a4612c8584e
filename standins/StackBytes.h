#pragma once
// Byte helpers the stand-in stack libraries share: UUIDs in the stacks'
// byte orders, UTF-16 names, and the raw SDP record of a world service.
// Header-only and free of platform/ and bluetooth/ code, since every library
// carries its own copy.
#include "stackabi/Utf16.h"
#include "standins/World.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::standins {

// The base UUID with `uuid16` as its first field, in the Windows in-memory
// (native) order: the three numeric fields least significant byte first.
inline std::array<std::uint8_t, 16> NativeUuidBytes(std::uint16_t uuid16) {
    return {static_cast<std::uint8_t>(uuid16), static_cast<std::uint8_t>(uuid16 >> 8), 0, 0, 0x00, 0x00, 0x00, 0x10,
            0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
}

// The low 16 bits of the first field of a native-order UUID.
inline std::uint16_t Uuid16OfNative(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

using tavrin::stackabi::Utf8ToUtf16;

// One SDP service record for a world service, as a stack returns it:
//   0x0000 handle, 0x0001 class id list (the service's UUID),
//   0x0004 protocol descriptor list ((L2CAP), (RFCOMM, channel)[, (OBEX)]),
//   0x0006 language base list (en, UTF-8, 0x0100), 0x0100 the name.
inline std::vector<std::uint8_t> SdpRecordOf(const WorldService& service, std::uint32_t handle) {
    std::vector<std::uint8_t> body;
    const auto u8 = [&](unsigned v) { body.push_back(static_cast<std::uint8_t>(v)); };
    const auto u16 = [&](unsigned v) { u8(v >> 8); u8(v & 0xFF); };
    const auto attribute = [&](unsigned id) { u8(0x09); u16(id); };
    attribute(0x0000);
    u8(0x0A);
    u16(handle >> 16);
    u16(handle & 0xFFFF);
    attribute(0x0001);
    u8(0x35); u8(3); u8(0x19); u16(service.uuid16);
    attribute(0x0004);
    const bool obex = service.uuid16 >= 0x1104 && service.uuid16 <= 0x1106;
    u8(0x35); u8(obex ? 17 : 12);
    u8(0x35); u8(3); u8(0x19); u16(0x0100);
    u8(0x35); u8(5); u8(0x19); u16(0x0003); u8(0x08); u8(static_cast<unsigned>(service.channel));
    if (obex) { u8(0x35); u8(3); u8(0x19); u16(0x0008); }
    attribute(0x0006);
    u8(0x35); u8(9); u8(0x09); u16(0x656E); u8(0x09); u16(106); u8(0x09); u16(0x0100);
    attribute(0x0100);
    const std::size_t nameLength = std::min<std::size_t>(service.name.size(), 255);
    u8(0x25); u8(static_cast<unsigned>(nameLength));
    body.insert(body.end(), service.name.begin(), service.name.begin() + static_cast<std::ptrdiff_t>(nameLength));

    // Sized up front: growing a 3-byte vector by insert() trips a false
    // out-of-bounds warning of GCC 12 at -O3.
    std::vector<std::uint8_t> record(3 + body.size());
    record[0] = 0x36;
    record[1] = static_cast<std::uint8_t>(body.size() >> 8);
    record[2] = static_cast<std::uint8_t>(body.size() & 0xFF);
    std::copy(body.begin(), body.end(), record.begin() + 3);
    return record;
}

}  // namespace tavrin::standins
