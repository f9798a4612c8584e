#pragma once
// The usage report sent once at exit: how many files went out by data line
// and by Bluetooth and how each attempt ended, the minutes of use and the
// local radio's address, in one HTTP GET to the site's Core.php. Nothing
// is stored; nothing is shown to the user.
//
// The request goes through our own download engine on a thread of its
// own, at most three times (again while the answer is not "ok"; an error
// of the first request ends the report, an error of a later one ends that
// attempt). The whole report is bounded: when the bound runs out the
// transfer is closed and the caller goes on, so an unreachable or silent
// site never holds the exit.
#include <chrono>
#include <cstdint>
#include <string>

namespace tavrin::dataline {

struct TUsageCounts {
    std::uint32_t usbsucc = 0;
    std::uint32_t usbfail = 0;
    std::uint32_t bthsucc = 0;
    std::uint32_t bthfail = 0;
    std::uint32_t bthtout = 0;
    long long usetime = 0;  // minutes
    std::string bthaddr;    // as stored, at most 19 characters, not escaped
};

// Minutes of use rounded to the nearest whole minute (a half rounds up).
long long UseMinutes(std::chrono::steady_clock::duration used);

// "Core.php?control=ZuvoZivi&action=feedback&usbsucc=..&resave2="
std::string FeedbackQuery(const TUsageCounts& counts);
// The site's address ("http://host[:port]/", a missing "/" added) + the query.
std::string FeedbackUrl(const std::string& siteAddress, const TUsageCounts& counts);

inline constexpr int kMaxReportAttempts = 3;
inline constexpr int kDefaultReportBoundMs = 3000;

struct TReportOutcome {
    int requests = 0;       // requests started
    bool accepted = false;  // one answer was "ok"
    bool timedOut = false;  // the bound ran out
};

// Sends the report to `url`; returns within about `boundMs`.
TReportOutcome SendUsageReport(const std::string& url, int boundMs = kDefaultReportBoundMs);

}  // namespace tavrin::dataline
