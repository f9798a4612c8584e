#pragma once
// Turning the stored Last-Modified value into the text the component shows
// as year-month-day hours:minutes:seconds.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin::download {

// The local date and time in our short-date-and-long-time form:
// "YYYY-M-D HH:MM:SS" (month and day without a leading zero, like the dates
// taken from HTTP headers; a two-digit time like theirs), e.g.
// "2024-1-2 03:04:05".
std::string FormatDateTime(const std::tm& local);
std::string LocalNowText();

// From the trimmed value:
// - an HTTP date ending in "GMT" ("Wed, 15 Nov 1995 06:25:24 GMT", also the
//   older "Wednesday, 15-Nov-95 06:25:24 GMT") gives year-month-day time
//   with numbers without leading zeros ("1995-11-15 06:25:24"); an unknown
//   month name counts as January;
// - "FTP " + the 14 digits of an MDTM answer gives "YYYY-MM-DD hh:mm:ss";
// - anything else, an empty value or a value that does not have one of
//   these forms gives nowText().
std::string NormalizeDate(std::string_view lastModified,
                          const std::function<std::string()>& nowText = LocalNowText);

}  // namespace tavrin::download
