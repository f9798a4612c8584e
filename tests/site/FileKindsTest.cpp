// Phone file suffixes.
#include "site/FileKinds.h"

#include <gtest/gtest.h>

namespace tavrin::site {
namespace {

TEST(PhoneFileSuffix, TableHasItsFixedOrder) {
    ASSERT_EQ(kPhoneFileSuffixes.size(), 41u);
    EXPECT_EQ(kPhoneFileSuffixes.front(), ".mp2");
    EXPECT_EQ(kPhoneFileSuffixes[13], ".rm");
    EXPECT_EQ(kPhoneFileSuffixes[21], "sisx");
    EXPECT_EQ(kPhoneFileSuffixes.back(), "mpkg");
    for (std::string_view s : kPhoneFileSuffixes) {
        if (s == ".rm") continue;
        EXPECT_TRUE(IsPhoneFileSuffix("http://127.0.0.1/f" + std::string(s))) << s;
    }
}

TEST(PhoneFileSuffix, LastFourCharactersIgnoringCase) {
    struct Case {
        const char* text;
        bool phoneFile;
    } cases[] = {
        {"http://127.0.0.1/a/RING.MP3", true},
        {"http://127.0.0.1/a/app.sisx", true},
        {"http://127.0.0.1/a/app.SisX", true},
        {"pkg.mpkg", true},
        {".jar", true},
        {"http://127.0.0.1/a/movie.rm", false},  // ".rm" never equals four characters
        {".rm", false},
        {"mp3", false},
        {"", false},
        {"http://127.0.0.1/a/ring.mp3?id=5", false},
        {"http://127.0.0.1/a/page.html", false},
        {"http://127.0.0.1/a/x.mp3 ", false},
        {"ring．mp3", false},  // a full-width dot is no dot
    };
    for (const Case& c : cases) EXPECT_EQ(IsPhoneFileSuffix(c.text), c.phoneFile) << c.text;
}

}  // namespace
}  // namespace tavrin::site
