// UTF-8 to UTF-16: every byte that is not part of a well-formed sequence
// becomes U+FFFD on its own, and the bytes after it are read afresh, the same
// rule ToValidUtf8 follows for text files.
#include "platform/Text.h"
#include "stackabi/Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::platform {
namespace {

using stackabi::Utf16ToUtf8;
using stackabi::Utf8ToUtf16;

TEST(Utf8ToUtf16, MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"well-formed", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"a\u00E9\u4E2D\U0001F600"},
        {"lead byte followed by ASCII", "caf\xE9.mp3", u"caf\uFFFD.mp3"},
        {"overlong slash", "..\xC0\xAF..\xC0\xAF" "evil.txt", u"..\uFFFD\uFFFD..\uFFFD\uFFFDevil.txt"},
        {"overlong three-byte slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four-byte slash", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"no lead byte at all", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
        {"cut off at the end", "x\xE4\xB8", u"x\uFFFD\uFFFD"},
        {"cut off by the next character", "\xF0\x9F\x98" "a", u"\uFFFD\uFFFD\uFFFDa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        // One rule for names sent to phones and for text written to files.
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.utf8)), ToValidUtf8(c.utf8)) << c.what;
    }
}

}  // namespace
}  // namespace tavrin::platform
