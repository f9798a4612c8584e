// The ledger of a send run to several phones: which chosen phones an entry
// goes to, when it is settled and what its line then says (state, the
// phones that still lack it), and the cursors when lines leave the list.
#include "app/phone/SendLedger.h"

#include <gtest/gtest.h>

#include "app/model/PhoneList.h"

namespace tavrin::phone {
namespace {

const std::vector<std::string> kABC{"(A)", "(B)", "(C)"};

struct LedgerCase {
    const char* name;
    std::string lackedBefore;  // the entry's Spare1 when the run meets it
    std::string targets;       // expected, one letter per phone: 'T' target, '.' not
    std::string results;       // per phone: 'y' got it, 'n' did not, '-' never reported (a stop)
    const char* settle;        // "history", "failed", "untouched"
    std::string lackedAfter;
};
void PrintTo(const LedgerCase& c, std::ostream* out) { *out << c.name; }

class Ledger : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(Ledger, SettlesAnEntryOnceEveryTargetReported) {
    const LedgerCase& c = GetParam();
    TSendLedger ledger(kABC);
    model::TFileInfo entry;
    entry.State = model::stWaiting;
    entry.Title = "x";
    entry.Spare1 = c.lackedBefore;
    const std::string line = model::EncodeEntry(entry);

    std::string targets;
    for (std::size_t p = 0; p < 3; ++p) targets += ledger.Wants(p, line, entry, 0) ? 'T' : '.';
    EXPECT_EQ(targets, c.targets);

    std::string settle = "untouched";
    model::TFileInfo out;
    for (std::size_t p = 0; p < 3; ++p) {
        if (c.results[p] == '-' || c.targets[p] != 'T') continue;
        const auto s = ledger.Report(p, line, c.results[p] == 'y', out);
        if (s == TSendLedger::Settle::Pending) {
            EXPECT_FALSE(ledger.Wants(p, line, entry, 0)) << "a phone reports once";
        }
        if (s == TSendLedger::Settle::ToHistory) settle = "history";
        if (s == TSendLedger::Settle::Failed) settle = "failed";
    }
    for (const auto& rest : ledger.SettleRest()) {
        EXPECT_EQ(rest.line, line);
        out = rest.entry;
        settle = rest.settle == TSendLedger::Settle::ToHistory ? "history" : "failed";
    }
    EXPECT_EQ(settle, c.settle);
    if (settle == "untouched") return;
    EXPECT_EQ(out.State, settle == "history" ? model::stSent : model::stSendFailed);
    EXPECT_EQ(out.Spare1, c.lackedAfter);
    EXPECT_EQ(out.Title, "x");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Ledger,
    ::testing::Values(
        LedgerCase{"allGetIt", "", "TTT", "yyy", "history", ""},
        LedgerCase{"oneDeclines", "", "TTT", "yny", "failed", "(B)"},
        LedgerCase{"noneGetsIt", "", "TTT", "nnn", "failed", ""},
        LedgerCase{"onlyTheLackingPhone", "(B)", ".T.", "-y-", "history", ""},
        LedgerCase{"lackingPhoneFailsAgain", "(B)", ".T.", "-n-", "failed", "(B)"},
        LedgerCase{"caseOfTheKeyIgnored", "(b)", ".T.", "-y-", "history", ""},
        // A phone it lacked that this run did not choose is not waited for.
        LedgerCase{"unchosenNotWaitedFor", "(B),(D)", ".T.", "-y-", "history", ""},
        LedgerCase{"unchosenStillNamed", "(B),(D)", ".T.", "-n-", "failed", "(B),(D)"},
        // None of the named phones chosen: all chosen ones get it.
        LedgerCase{"namesNoneChosen", "(D)", "TTT", "yyn", "failed", "(D),(C)"},
        LedgerCase{"stopAfterOne", "", "TTT", "y--", "failed", "(B),(C)"},
        LedgerCase{"stopBeforeAny", "", "TTT", "---", "untouched", ""}),
    [](const ::testing::TestParamInfo<LedgerCase>& info) { return std::string(info.param.name); });

TEST(LedgerCursors, ALineThatLeavesMovesTheCursorsBehindIt) {
    TSendLedger ledger(kABC);
    ledger.SetCursor(0, 2);
    ledger.SetCursor(1, 5);
    ledger.SetCursor(2, 1);
    ledger.LineRemoved(2);
    EXPECT_EQ(ledger.Cursor(0), 2u) << "the line that slid into its position is next";
    EXPECT_EQ(ledger.Cursor(1), 4u);
    EXPECT_EQ(ledger.Cursor(2), 1u);

    // A phone already past a line when the run meets it is not waited for.
    model::TFileInfo entry;
    entry.State = model::stWaiting;
    const std::string line = model::EncodeEntry(entry);
    ledger.Done(2);
    EXPECT_TRUE(ledger.Wants(0, line, entry, 4));
    EXPECT_FALSE(ledger.Wants(2, line, entry, 4));
    model::TFileInfo out;
    EXPECT_EQ(ledger.Report(0, line, true, out), TSendLedger::Settle::Pending) << "Bravo has yet to come";
    EXPECT_EQ(ledger.Report(1, line, true, out), TSendLedger::Settle::ToHistory);
}

TEST(PhoneList, ReadsOldSingleKeysAndJoinsWithCommas) {
    EXPECT_EQ(model::SplitPhoneList(""), std::vector<std::string>{});
    EXPECT_EQ(model::SplitPhoneList("(00:11:22:33:44:55)"), std::vector<std::string>{"(00:11:22:33:44:55)"});
    EXPECT_EQ(model::SplitPhoneList(" (A) ,,(B),(a)"), (std::vector<std::string>{"(A)", "(B)"}));
    EXPECT_EQ(model::JoinPhoneList({"(A)", "(B)"}), "(A),(B)");
    EXPECT_TRUE(model::PhoneListHas({"(aB)"}, "(Ab)"));
}

}  // namespace
}  // namespace tavrin::phone
