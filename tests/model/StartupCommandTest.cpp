// The command line of a start and the single-instance hand-over payload.
#include "app/model/StartupCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::model {
namespace {

using Args = std::vector<std::string>;

TEST(StartupCommand, FirstStartArgumentCases) {
    struct Case {
        const char* name;
        Args args;
        std::optional<std::string> pending;
        bool allowUpdateCheck;
    };
    const Case cases[] = {
        {"no argument", {}, std::nullopt, true},
        {"one argument with the leading 1", {"1zuvozivi:bdown&durl=x"}, "zuvozivi:bdown&durl=x", true},
        {"only the 1", {"1"}, "", true},
        {"one argument without the 1", {"zuvozivi:bdown"}, std::nullopt, true},
        {"empty argument", {""}, std::nullopt, true},
        {"the desktop session's start", {"--autostart"}, std::nullopt, true},
        {"two arguments", {"1a", "b"}, std::nullopt, false},
        {"three arguments joined", {"1zuvozivi:btext", "hello", "world"}, "zuvozivi:btext hello world", true},
        {"three arguments, first without 1", {"a", "1b", "c"}, std::nullopt, true},
        {"four arguments keep empty ones", {"1x", "", "y", "z"}, "x  y z", true},
    };
    for (const Case& c : cases) {
        const TStartupCommand got = CommandFromArguments(c.args);
        EXPECT_EQ(got.pending, c.pending) << c.name;
        EXPECT_EQ(got.allowUpdateCheck, c.allowUpdateCheck) << c.name;
    }
}

TEST(StartupCommand, OnlyExactlyOneArgumentIsHandedOver) {
    EXPECT_FALSE(ShouldHandOver({}));
    EXPECT_TRUE(ShouldHandOver({"1x"}));
    EXPECT_TRUE(ShouldHandOver({"x"}));  // the receiver decides what it means
    EXPECT_FALSE(ShouldHandOver({"--autostart"}));  // the session start: a copy runs already
    EXPECT_FALSE(ShouldHandOver({"1x", "y"}));
    EXPECT_FALSE(ShouldHandOver({"1x", "y", "z"}));
}

TEST(StartupCommand, PayloadIsOnePlusArgumentNulTerminated) {
    const std::string payload = EncodeHandOver("1zuvozivi:binfo http://a/");
    EXPECT_EQ(payload, std::string("11zuvozivi:binfo http://a/\0", 27));
    EXPECT_EQ(payload.size(), std::string("1zuvozivi:binfo http://a/").size() + 2);
}

// Both ways into a running program must give the same pending command for
// the same argument: a first start with it, and a second start handing it
// over.
TEST(StartupCommand, FirstStartAndHandOverAgree) {
    const char* arguments[] = {"1zuvozivi:bdown&durl=http://h/a.mp3", "1", "11x", "zuvozivi:bdown",
                               "", "1中文 标题"};
    for (const char* argument : arguments) {
        const auto direct = CommandFromArguments({argument}).pending;
        const auto handedOver = PendingCommandFromHandOver(EncodeHandOver(argument));
        EXPECT_EQ(direct, handedOver) << argument;
    }
    EXPECT_EQ(PendingCommandFromHandOver(EncodeHandOver("11x")), "1x");
}

TEST(StartupCommand, ReceiverReadsUpToTheFirstNulAndIgnoresOtherTexts) {
    struct Case {
        std::string payload;
        std::optional<std::string> argument;
    };
    const Case cases[] = {
        {std::string("1abc\0", 5), "abc"},
        {"1abc", "abc"},                                // no terminator: the whole text
        {std::string("1ab\0cd\0", 7), "ab"},            // stops at the first NUL
        {std::string("\0" "1abc", 5), std::nullopt},    // empty text
        {"", std::nullopt},
        {"0abc", std::nullopt},
        {"abc", std::nullopt},
        {std::string("1\0", 2), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArgumentFromHandOver(c.payload), c.argument) << c.payload.size();
    }
}

}  // namespace
}  // namespace tavrin::model
