// How one SDP service record becomes a service (the Microsoft stack's
// lookup path): which UUID counts, where the channel comes from, and how the
// name is decoded.
#include "bluetooth/BFStacks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::bluetooth {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A record: handle attribute, then the given attributes (each already
// "0x09 id id value..."), all in one 0x35 sequence.
Bytes Record(const std::vector<Bytes>& attributes) {
    Bytes body{0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00};
    for (const auto& a : attributes) body.insert(body.end(), a.begin(), a.end());
    // The sequence header goes in front of the body. (Not the body appended to
    // a 2-byte vector: GCC 12 at -O2 and above wrongly reports -Warray-bounds
    // in the inlined std::vector::insert that grows it.)
    const auto length = static_cast<std::uint8_t>(body.size());
    body.insert(body.begin(), {0x35, length});
    return body;
}

const Bytes kClassPushOnly{0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05};
const Bytes kClassSerialThenPush{0x09, 0x00, 0x01, 0x35, 0x06, 0x19, 0x11, 0x01, 0x19, 0x11, 0x05};
const Bytes kClassSerialOnly{0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01};
const Bytes kClass32Bit{0x09, 0x00, 0x01, 0x35, 0x05, 0x1A, 0x12, 0x34, 0x11, 0x06};
const Bytes kClass128Bit{0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x10, 0x00,
                         0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
const Bytes kProfilePush{0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x05, 0x09, 0x01, 0x00};
const Bytes kProtocolsChannel9{0x09, 0x00, 0x04, 0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05,
                               0x19, 0x00, 0x03, 0x08, 0x09, 0x35, 0x03, 0x19, 0x00, 0x08};
const Bytes kProtocolsL2capOnly{0x09, 0x00, 0x04, 0x35, 0x08, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x10, 0x01};
const Bytes kNameUtf8{0x09, 0x01, 0x00, 0x25, 0x05, 'P', 'u', 's', 'h', 0x00};
const Bytes kLanguageUtf16{0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x03, 0xE8, 0x09, 0x01, 0x00};
const Bytes kNameUtf16{0x09, 0x01, 0x00, 0x25, 0x06, 0xDD, 0x84, 0x59, 0x72, 'A', 0x00};  // "蓝牙A"
const Bytes kComment{0x09, 0x01, 0x01, 0x25, 0x04, 'n', 'o', 't', 'e'};

struct Case {
    const char* name;
    std::vector<Bytes> attributes;
    bool made;
    std::uint16_t uuid16;
    std::uint8_t channel;
    std::string serviceName;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SDPServiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(SDPServiceTest, ReadsTheRecord) {
    const Case& c = GetParam();
    const Bytes bytes = Record(c.attributes);
    const TBFSDPParser parser(bytes);
    ASSERT_EQ(parser.Records().Count(), 1u);
    const auto service = stacks::ServiceFromSDPRecord(parser.Records()[0]);
    ASSERT_EQ(service.has_value(), c.made);
    if (!service) return;
    EXPECT_EQ(service->UUID16, c.uuid16);
    EXPECT_EQ(service->UUID, c.uuid16 == 0x1234 ? ShortUUIDToGUID(0x1106) : ShortUUIDToGUID(c.uuid16));
    EXPECT_EQ(service->Channel, c.channel);
    EXPECT_EQ(service->Name, c.serviceName);
}

INSTANTIATE_TEST_SUITE_P(
    Records, SDPServiceTest,
    ::testing::Values(
        Case{"PushWithChannel", {kClassPushOnly, kProtocolsChannel9, kNameUtf8}, true, 0x1105, 9, "Push"},
        Case{"SerialIsSkippedForTheNextClass", {kClassSerialThenPush}, true, 0x1105, 0, ""},
        Case{"SerialAloneIsKept", {kClassSerialOnly}, true, 0x1101, 0, ""},
        Case{"ProfileWinsOverClassList", {kClassSerialOnly, kProfilePush}, true, 0x1105, 0, ""},
        Case{"ThirtyTwoBitUuidKeepsItsLowHalf", {kClass32Bit}, true, 0x1106, 0, ""},
        Case{"OneTwentyEightBitUuid", {kClass128Bit}, true, 0x1105, 0, ""},
        Case{"TwoProtocolElementsGiveNoChannel", {kClassPushOnly, kProtocolsL2capOnly}, true, 0x1105, 0, ""},
        Case{"NonUtf8CharsetReadsUtf16", {kClassPushOnly, kLanguageUtf16, kNameUtf16}, true, 0x1105, 0, "蓝牙A"},
        Case{"NoClassNoService", {kProtocolsChannel9, kNameUtf8}, false, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SDPService, CommentIsRead) {
    const Bytes bytes = Record({kClassPushOnly, kComment});
    const TBFSDPParser parser(bytes);
    const auto service = stacks::ServiceFromSDPRecord(parser.Records()[0]);
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->Comment, "note");
}

}  // namespace
}  // namespace tavrin::bluetooth
