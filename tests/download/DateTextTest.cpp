/*
 * Checks that NormalizeDate turns HTTP date headers and FTP timestamps into "year-month-day
 * hh:mm:ss" text, and falls back to a clock when the input does not parse. The table injects a
 * clock that returns "NOW", so each fallback shows plainly in the expected column. The second test
 * checks FormatDateTime directly and the shape of the default local-time fallback.
 */
#include "download/DateText.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavrin::download {
namespace {

TEST(NormalizeDate, Table) {
    const auto now = [] { return std::string("NOW"); };
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"Wed, 15 Nov 1995 06:25:24 GMT", "1995-11-15 06:25:24"},
        {"  Sun, 05 Jan 2003 23:00:09 gmt  ", "2003-1-5 23:00:09"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-6 08:49:37"},
        {"Tuesday, 06-Jan-15 08:49:37 GMT", "2015-1-6 08:49:37"},
        {"Wed, 15 Xyz 1995 06:25:24 GMT", "1995-1-15 06:25:24"},  // unknown month counts as January
        {"FTP 20240102030405", "2024-01-02 03:04:05"},
        {"ftp 20240102030405.123", "2024-01-02 03:04:05"},
        {"FTP 2024010203", "NOW"},
        {"FTP 2024010203040X", "NOW"},
        {"Sun Nov  6 08:49:37 1994", "NOW"},
        {"Wed 15 Nov 1995 06:25:24 GMT", "NOW"},
        {"Wed, xx Nov 1995 06:25:24 GMT", "NOW"},
        {"Wed, 15 Nov 1995 6.25 GMT", "NOW"},
        {", GMT", "NOW"},
        {"GMT", "NOW"},
        {"", "NOW"},
        {"garbage", "NOW"},
    };
    // The input is printed in quotes on failure so that leading and trailing spaces stay visible.
    for (const auto& c : kCases) EXPECT_EQ(NormalizeDate(c.in, now), c.out) << '"' << c.in << '"';
}

TEST(NormalizeDate, LocalFormWithoutLeadingZerosInTheDate) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024-1; the date parts are not
    // padded but the time parts are.
    EXPECT_EQ(FormatDateTime(t), "2024-1-2 03:04:05");
    // Without an injected clock the local time comes in the same form.
    const std::string now = NormalizeDate("garbage");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char extra = 0;
    // The trailing %c must find nothing after the seconds, so the count is exactly 6 only when the
    // text ends there.
    EXPECT_EQ(std::sscanf(now.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &extra), 6) << now;
    // "hh:mm:ss" is 8 characters, so the ninth character from the end is a space only if the hour
    // has two digits.
    EXPECT_EQ(now.substr(now.size() - 9, 1), " ") << now;  // two-digit hours
}

}  // namespace
}  // namespace tavrin::download
