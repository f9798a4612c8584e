// The usage report: the query byte for byte, the minutes rounded, and the
// attempts against a scripted site - one request for "ok", three for
// anything else, one when the first request fails, and a silent site that
// cannot hold the caller beyond the bound.
#include <gtest/gtest.h>

#include <chrono>

#include "app/dataline/UsageReport.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::dataline {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

std::string Answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UsageReportTest, QueryAndMinutes) {
    TUsageCounts c;
    c.usbsucc = 3;
    c.usbfail = 1;
    c.bthsucc = 12;
    c.bthfail = 0;
    c.bthtout = 2;
    c.usetime = UseMinutes(89min + 36s);  // 89.6 minutes
    c.bthaddr = "(00:0A:3A:11:22:33)";
    EXPECT_EQ(c.usetime, 90);
    EXPECT_EQ(FeedbackUrl("http://site.example:8088", c),
              "http://site.example:8088/Core.php?control=ZuvoZivi&action=feedback&usbsucc=3&usbfail=1&bthsucc=12"
              "&bthfail=0&bthtout=2&usetime=90&bthaddr=(00:0A:3A:11:22:33)&resave1=&resave2=");
    EXPECT_EQ(FeedbackQuery({}),
              "Core.php?control=ZuvoZivi&action=feedback&usbsucc=0&usbfail=0&bthsucc=0&bthfail=0&bthtout=0"
              "&usetime=0&bthaddr=&resave1=&resave2=");
    for (auto [used, minutes] : {std::pair{29s, 0LL}, {30s, 1LL}, {89min + 29s, 89LL}, {24h, 1440LL}}) {
        EXPECT_EQ(UseMinutes(used), minutes);
    }
}

TEST(UsageReportTest, AttemptsFollowTheAnswers) {
    const TUsageCounts counts{1, 0, 2, 0, 0, 5, "(00:11:22:33:44:55)"};
    struct Case {
        const char* what;
        Script script;
        int requests;
        bool accepted;
    };
    const std::string line = "GET /" + FeedbackQuery(counts) + " HTTP/1.1\r\n";
    const Case cases[] = {
        {"ok at once", {Expect(line), ExpectHead(), Send(Answer("ok")), Close()}, 1, true},
        {"ok with a line end", {ExpectUntil(line), ExpectHead(), Send(Answer("ok\r\n")), Close()}, 1, true},
        {"anything else", {ExpectUntil(line), ExpectHead(), Send(Answer("failed")), Close()}, 3, false},
        {"server error first", {ExpectHead(), Send("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"), Close()}, 1,
         false},
    };
    for (const Case& c : cases) {
        ScriptedPeer site({c.script}, {.repeatLast = true});
        const TReportOutcome outcome = SendUsageReport(FeedbackUrl(site.Url(""), counts), 5000);
        EXPECT_TRUE(site.Finish()) << c.what << ": " << site.Failures();
        EXPECT_EQ(site.Accepted(), c.requests) << c.what;
        EXPECT_EQ(outcome.requests, c.requests) << c.what;
        EXPECT_EQ(outcome.accepted, c.accepted) << c.what;
        EXPECT_FALSE(outcome.timedOut) << c.what;
    }
}

TEST(UsageReportTest, ASilentSiteDoesNotHoldTheCaller) {
    ScriptedPeer site({{ExpectHead(), Stall()}}, {.repeatLast = true});
    const auto start = std::chrono::steady_clock::now();
    const TReportOutcome outcome = SendUsageReport(FeedbackUrl(site.Url(""), {}), 500);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.requests, 1);
    // A hang guard, not a speed check: without the bound this waits for
    // the peer's own guard (10 s).
    EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace tavrin::dataline
