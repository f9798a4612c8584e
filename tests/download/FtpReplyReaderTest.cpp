#include "download/FtpReplyReader.h"

#include "download/FtpReplyFields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

namespace tavrin::download {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> ReadAll(std::string_view stream) {
    FtpReplyReader reader;
    std::vector<std::string> replies;
    EXPECT_TRUE(reader.Feed(stream, replies));
    return replies;
}

// ---- framing ---------------------------------------------------------------

struct FramingCase {
    const char* name;
    std::string stream;
    std::vector<std::string> replies;
};

const FramingCase kFraming[] = {
    {"single line", "220 ready\r\n", {"220 ready\r\n"}},
    {"bare LF becomes CR LF", "220 a\n331 b\n", {"220 a\r\n", "331 b\r\n"}},
    {"multi-line is one reply", "220-a\r\n220-b\r\n220 c\r\n", {"220-a\r\n220-b\r\n220 c\r\n"}},
    {"inner lines may look like replies",
     "211-Features:\r\n 220 not the end\r\n331 other code\r\n2110 longer code\r\n211 End\r\n",
     {"211-Features:\r\n 220 not the end\r\n331 other code\r\n2110 longer code\r\n211 End\r\n"}},
    {"closing line with the code alone", "220-a\r\n220\r\n331 b\r\n", {"220-a\r\n220\r\n", "331 b\r\n"}},
    {"blank lines between replies are dropped", "\r\n \t\r\n220 x\r\n\n", {"220 x\r\n"}},
    {"blank line inside a multi-line reply stays", "220-a\r\n\r\n220 b\r\n", {"220-a\r\n\r\n220 b\r\n"}},
    {"text without a code is a reply of its own", "hello\r\n220 x\r\n", {"hello\r\n", "220 x\r\n"}},
    {"unfinished line waits", "220 x\r\n331 part", {"220 x\r\n"}},
    {"unfinished multi-line waits", "220-a\r\n220-b\r\n", {}},
    {"stray CR inside a line is text", "220 a\rb\r\n", {"220 a\rb\r\n"}},
};

TEST(FtpReplyReader, FramesRepliesTheSameForEverySlicing) {
    for (const FramingCase& c : kFraming) {
        EXPECT_EQ(ReadAll(c.stream), c.replies) << c.name;
        // Byte by byte, and cut at every pair of positions.
        FtpReplyReader bytewise;
        std::vector<std::string> got;
        for (char ch : c.stream) bytewise.Feed(std::string_view(&ch, 1), got);
        EXPECT_EQ(got, c.replies) << c.name << " (byte by byte)";
        for (std::size_t i = 0; i <= c.stream.size(); ++i) {
            for (std::size_t j = i; j <= c.stream.size(); ++j) {
                FtpReplyReader reader;
                got.clear();
                std::string_view s(c.stream);
                reader.Feed(s.substr(0, i), got);
                reader.Feed(s.substr(i, j - i), got);
                reader.Feed(s.substr(j), got);
                ASSERT_EQ(got, c.replies) << c.name << " cut at " << i << "," << j;
            }
        }
    }
}

// ---- size bound ------------------------------------------------------------

TEST(FtpReplyReader, AReplyOfExactlyTheBoundIsDelivered) {
    const std::string line = "220 " + std::string(FtpReplyReader::kMaxReplySize - 6, 'x');
    const std::vector<std::string> replies = ReadAll(line + "\r\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), FtpReplyReader::kMaxReplySize);
}

TEST(FtpReplyReader, AnOversizedReplyFailsTheReaderForGood) {
    struct Case {
        const char* name;
        std::string stream;
    };
    const std::string filler(FtpReplyReader::kMaxReplySize, 'x');
    const Case cases[] = {
        {"endless line", "220 ok\r\n331 " + filler},
        {"long finished line", "220 ok\r\n331 " + filler + "\r\n"},
        {"endless multi-line reply", "220 ok\r\n331-a\r\n" + [] {
             std::string many;
             while (many.size() <= FtpReplyReader::kMaxReplySize) many += "more text\r\n";
             return many;
         }()},
    };
    for (const Case& c : cases) {
        FtpReplyReader reader;
        std::vector<std::string> replies;
        EXPECT_FALSE(reader.Feed(c.stream, replies)) << c.name;
        EXPECT_THAT(replies, ElementsAre("220 ok\r\n")) << c.name;  // what came before is kept
        EXPECT_TRUE(reader.Failed());
        replies.clear();
        EXPECT_FALSE(reader.Feed("226 done\r\n", replies)) << c.name;
        EXPECT_THAT(replies, IsEmpty()) << c.name;
    }
}

// ---- values in replies -----------------------------------------------------

TEST(FtpReplyFields, ReplyCodeIsTheLeadingNumberAndNeverOverflows) {
    const struct {
        std::string reply;
        int code;
    } cases[] = {
        {"220 ready\r\n", 220},
        {"530-Login incorrect\r\n530 bye\r\n", 530},
        {"hello 220\r\n", 0},
        {"", 0},
        {" 220 leading blank", 0},
        {"2147483647 x", INT_MAX},
        {"2147483648 x", INT_MAX},
        {std::string(5000, '9') + " x", INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(FtpReplyCode(c.reply), c.code) << c.reply.substr(0, 40);
}

TEST(FtpReplyFields, LeadingNumberRefusesWhatDoesNotFit) {
    EXPECT_EQ(LeadingNumber("12345\r\n"), 12345);
    EXPECT_EQ(LeadingNumber("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(LeadingNumber("9223372036854775808"), std::nullopt);
    EXPECT_EQ(LeadingNumber("-5"), std::nullopt);
    EXPECT_EQ(LeadingNumber(""), std::nullopt);
}

TEST(FtpReplyFields, PassiveAddressIsReadOnlyWhenComplete) {
    const struct {
        std::string reply;
        std::string host;  // "" = refused
        uint16_t port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80).\r\n", "127.0.0.1", 50000},
        {"227 Entering Passive Mode (10, 0, 0, 9, 19, 137)\r\n", "10.0.0.9", 5001},
        {"227 Entering Passive Mode 192,168,1,2,0,21\r\n", "192.168.1.2", 21},
        {"227 =255,255,255,255,255,255\r\n", "255.255.255.255", 65535},
        {"227 Entering Passive Mode\r\n", "", 0},
        {"227 Entering Passive Mode (127,0,0,1,4)\r\n", "", 0},
        {"227 Entering Passive Mode (127,0,0,256,4,1)\r\n", "", 0},
        {"227 Entering Passive Mode (127,0,0,1,4,1000)\r\n", "", 0},
        {"227 Entering Passive Mode (127,0,0,1,0,0)\r\n", "", 0},
        {"227 Entering Passive Mode (127,0,0,1,4,1,7)\r\n", "", 0},
        {"227 Entering Passive Mode (127,0,0,1,4,\r\n1)\r\n", "", 0},
        {"227 Entering Passive Mode (127,,0,1,4,1)\r\n", "", 0},
        {"227 Entering Passive Mode 1,2,3,4,5,6,7\r\n", "", 0},
        {"200 (127,0,0,1,4,1)\r\n", "", 0},
    };
    for (const auto& c : cases) {
        const std::optional<PassiveAddress> address = ParsePassiveReply(c.reply);
        if (c.host.empty()) {
            EXPECT_FALSE(address.has_value()) << c.reply;
            continue;
        }
        ASSERT_TRUE(address.has_value()) << c.reply;
        EXPECT_EQ(address->host, c.host) << c.reply;
        EXPECT_EQ(address->port, c.port) << c.reply;
    }
}

TEST(FtpReplyFields, OpeningReplyLengthComesFromTheBytesGroup) {
    const struct {
        std::string reply;
        std::optional<int64_t> length;
    } cases[] = {
        {"150 Opening BINARY mode data connection for a.jar (12345 bytes).\r\n", 12345},
        {"150 Opening BINARY mode data connection for a (1).jar (12345 bytes).\r\n", 12345},
        {"150 Opening data connection for (2).jar (1 byte)\r\n", 1},
        {"125 Data connection already open (7 Bytes)\r\n", 7},
        {"150 Opening BINARY mode data connection for a (1).jar\r\n", std::nullopt},
        {"150 Opening BINARY mode data connection.\r\n", std::nullopt},
        {"150 x (99999999999999999999 bytes)\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OpeningReplyLength(c.reply), c.length) << c.reply;
}

}  // namespace
}  // namespace tavrin::download
