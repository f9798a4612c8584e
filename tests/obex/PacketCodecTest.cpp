// The OBEX codec without I/O: the exact request bytes, the header walk over
// well-formed and malformed responses, and packet assembly from slices.
#include "obex/OBEXPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::obex {
namespace {

using Bytes = TBFByteArray;

TEST(OBEXRequests, FixedRequestsHaveTheirExactBytes) {
    EXPECT_EQ(BuildConnect(512), (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0x02, 0x00}));
    EXPECT_EQ(BuildConnect(0xFFFF), (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(BuildDisconnect(), (Bytes{0x81, 0x00, 0x03}));
    EXPECT_EQ(BuildAbort(), (Bytes{0xFF, 0x00, 0x03}));
    EXPECT_EQ(BuildFinalPut(), (Bytes{0x82, 0x00, 0x06, 0x49, 0x00, 0x03}));
}

TEST(OBEXRequests, FirstPutCarriesLengthAndNullTerminatedName) {
    const Bytes put = BuildFirstPut("photo.jpg", 1000);
    Bytes expected{0x02, 0x00, 31, 0xC3, 0x00, 0x00, 0x03, 0xE8, 0x01, 0x00, 23};
    for (char c : std::string("photo.jpg")) {
        expected.push_back(0);
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(put, expected);
}

TEST(OBEXRequests, NameTextCases) {
    struct Case {
        std::string name;
        Bytes nameHeader;  // from the Name HI on
    };
    const std::vector<Case> cases = {
        // An empty name still carries its terminator.
        {"", {0x01, 0x00, 0x05, 0x00, 0x00}},
        // A name that already ends in a 0 character gets no second one.
        {std::string("a\0", 2), {0x01, 0x00, 0x07, 0x00, 'a', 0x00, 0x00}},
        // Chinese text and a character outside the basic plane (a pair).
        {"\xE5\x9B\xBE", {0x01, 0x00, 0x07, 0x56, 0xFE, 0x00, 0x00}},
        {"\xF0\x9F\x98\x80", {0x01, 0x00, 0x09, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const Bytes put = BuildFirstPut(c.name, 0);
        ASSERT_GE(put.size(), 8u);
        EXPECT_EQ(Bytes(put.begin() + 8, put.end()), c.nameHeader) << c.name;
        EXPECT_EQ(ReadUInt16(put.data() + 1), put.size());
    }
    EXPECT_THROW(BuildFirstPut(std::string(40000, 'x'), 0), std::length_error);
}

TEST(OBEXRequests, DataPutHeaderCountsItsData) {
    Bytes packet(512);
    FinishDataPut(packet.data(), 506);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 6), (Bytes{0x02, 0x02, 0x00, 0x48, 0x01, 0xFD}));
}

TEST(OBEXResponses, PassingCodes) {
    for (int code = 0; code < 256; ++code) {
        const bool passes = code == 0x90 || code == 0xA0 || code == 0xA1 || code == 0xA2;
        EXPECT_EQ(ResponsePasses(static_cast<std::uint8_t>(code)), passes) << code;
    }
}

// The response code and the packet length put in front of the headers. (Not
// appended to a 3-byte vector: GCC 12 at -O2 and above wrongly reports
// -Warray-bounds in the inlined std::vector::insert that grows it.)
Bytes Packet(std::uint8_t code, Bytes headers) {
    const auto length = static_cast<std::uint16_t>(3 + headers.size());
    headers.insert(headers.begin(), {code, 0, 0});
    WriteUInt16(headers.data() + 1, length);
    return headers;
}

TEST(OBEXResponses, ErrorTextAndDescriptionWalk) {
    const Bytes description{0x05, 0x00, 0x0B, 0x00, 'F', 0x00, 'u', 0x00, 'l', 0x00, 0x00};
    struct Case {
        const char* what;
        Bytes packet;
        std::size_t headerStart;
        std::string text;
    };
    std::vector<Case> cases = {
        {"forbidden, no headers", Packet(0xC3, {}), 3, "OBEX Error: ($C3) Forbidden\n\r"},
        {"not found with description", Packet(0xC4, description), 3, "OBEX Error: ($C4) Not Found\n\rFul"},
        {"one-byte header stepped over", Packet(0xC0, [&] {
             Bytes h{0x97, 0x01};
             h.insert(h.end(), description.begin(), description.end());
             return h;
         }()),
         3, "OBEX Error: ($C0) Bad Request\n\rFul"},
        {"four-byte and byte-sequence headers stepped over", Packet(0xD0, [&] {
             Bytes h{0xC3, 0, 0, 0, 9, 0x42, 0x00, 0x05, 'x', 'y'};
             h.insert(h.end(), description.begin(), description.end());
             return h;
         }()),
         3, "OBEX Error: ($D0) Internal Server Error\n\rFul"},
        {"code without final bit", Packet(0x43, {}), 3, "OBEX Error: ($43) Unknown Error\n\r"},
        {"unlisted code", Packet(0xE2, {}), 3, "OBEX Error: ($E2) Unknown Error\n\r"},
        {"connect response headers start at 7",
         [&] {
             Bytes p = Packet(0xC1, {0x10, 0x00, 0x02, 0x00});
             p.insert(p.end(), description.begin(), description.end());
             WriteUInt16(p.data() + 1, static_cast<std::uint16_t>(p.size()));
             return p;
         }(),
         7, "OBEX Error: ($C1) Unauthorized\n\rFul"},
        // Malformed: the walk ends at the packet's end and never loops.
        {"description length below 3", Packet(0xC3, {0x05, 0x00, 0x01, 0x00, 'x'}), 3,
         "OBEX Error: ($C3) Forbidden\n\r"},
        {"description past the end", Packet(0xC3, {0x05, 0x01, 0x00, 0x00, 'h', 0x00, 'i'}), 3,
         "OBEX Error: ($C3) Forbidden\n\rhi"},
        {"zero-length variable header before description", Packet(0xC3, [&] {
             Bytes h{0x42, 0x00, 0x00};
             h.insert(h.end(), description.begin(), description.end());
             return h;
         }()),
         3, "OBEX Error: ($C3) Forbidden\n\r"},
        {"length field cut off", Packet(0xC3, {0x42, 0x00}), 3, "OBEX Error: ($C3) Forbidden\n\r"},
        {"four-byte header cut off", Packet(0xC3, {0xC3, 0x00}), 3, "OBEX Error: ($C3) Forbidden\n\r"},
        {"odd text byte dropped", Packet(0xC3, {0x05, 0x00, 0x06, 0x00, 'a', 'b'}), 3,
         "OBEX Error: ($C3) Forbidden\n\ra"},
        {"header start past the end", Packet(0xC3, {}), 40, "OBEX Error: ($C3) Forbidden\n\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResponseErrorText(c.packet, c.headerStart), c.text) << c.what;
    }
}

TEST(OBEXResponses, EveryListedCodeHasItsText) {
    EXPECT_EQ(ResponseCodeText(0xA3), "Non Authoritative");
    EXPECT_EQ(ResponseCodeText(0xB0), "Multiple Choises");
    EXPECT_EQ(ResponseCodeText(0xC7), "Proxy Authentication Required");
    EXPECT_EQ(ResponseCodeText(0xD5), "HTTP Version Not Supported");
    EXPECT_EQ(ResponseCodeText(0xE1), "Database Locked");
    EXPECT_EQ(ResponseCodeText(0xA0), "Unknown Error");
}

TEST(OBEXAssembler, CollectsAPacketFromAnySlicing) {
    const Bytes packet = Packet(0xA0, {0x05, 0x00, 0x05, 0x00, 0x00, 0xCB, 1, 2, 3, 4});
    Bytes stream = packet;
    stream.push_back(0x90);  // the start of the next packet, which must stay
    for (std::size_t slice = 1; slice <= stream.size(); ++slice) {
        TOBEXPacketAssembler assembler;
        std::size_t at = 0;
        while (assembler.Status() == TOBEXPacketAssembler::State::Collecting && at < stream.size()) {
            const std::size_t n = std::min({slice, stream.size() - at, assembler.Missing()});
            at += assembler.Feed(std::span<const std::uint8_t>(stream.data() + at, n));
        }
        EXPECT_EQ(assembler.Status(), TOBEXPacketAssembler::State::Complete) << slice;
        EXPECT_EQ(assembler.Packet(), packet) << slice;
        EXPECT_EQ(at, packet.size()) << slice;
    }
}

TEST(OBEXAssembler, RefusesLengthsBelowThreeAndTakesNoMore) {
    for (std::uint16_t length : {0, 1, 2}) {
        TOBEXPacketAssembler assembler;
        const Bytes bytes{0xA0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0xA0};
        EXPECT_EQ(assembler.Feed(bytes), 3u);
        EXPECT_EQ(assembler.Status(), TOBEXPacketAssembler::State::BadLength);
        EXPECT_EQ(assembler.Missing(), 0u);
    }
    TOBEXPacketAssembler assembler;
    EXPECT_EQ(assembler.Feed(Bytes{0xA0, 0x00}), 2u);
    EXPECT_EQ(assembler.Missing(), 1u);
    EXPECT_EQ(assembler.Feed(Bytes{0x03, 0xFF}), 1u);
    EXPECT_EQ(assembler.Status(), TOBEXPacketAssembler::State::Complete);
}

}  // namespace
}  // namespace tavrin::obex
