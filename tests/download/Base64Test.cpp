#include "download/Base64.h"

#include <gtest/gtest.h>

namespace tavrin::download {
namespace {

TEST(Base64, Rfc4648VectorsAndHighBytes) {
    const struct {
        std::string in;
        const char* out;
    } kCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},  // the last two alphabet letters and a NUL
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
        EXPECT_EQ(Base64Decode(c.out), c.in) << c.out;
    }
}

// Decoding never fails: what is not of the alphabet is skipped, "=" ends the
// data, and a short last group gives the whole bytes it holds.
TEST(Base64, DecodesLenientlyWhatIsNotCleanBase64) {
    const struct {
        const char* in;
        std::string out;
    } kCases[] = {
        {"Zm9v\r\nYmFy", "foobar"},  // a line break inside
        {" Zm 9v ", "foo"},
        {"Zm9", "fo"},                 // padding left off
        {"Zg", "f"},
        {"Z", ""},                     // a lone letter holds no whole byte
        {"Zm9v=YmFy", "foo"},          // "=" ends the data
        {"Zm9v!!*", "foo"},
        {"!!!", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(Base64Decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrin::download
