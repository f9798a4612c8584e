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
    for (const auto& c : kCases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrin::download
