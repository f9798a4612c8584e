#pragma once
// The bookkeeping a send run to several phones shares between its phones:
// where each phone stands in the current list, and for each entry which of
// the chosen phones are to get it in this run and what each got.
//
// Every phone walks the current list itself, in list order, by position
// (its cursor), as a run to one phone does. An entry is met first by one of
// the phones; its record is made then, keyed by the entry's line, and names
// its targets: the chosen phones the entry still lacks (Spare1, see
// app/model/PhoneList.h; all chosen phones when it names none of them), and
// only those whose cursor has not passed the line yet. Each target reports
// once (got it, or not); the entry's line is left as it is until the last
// report, and only then is the entry settled, once:
//
// - every target got it: the entry goes to the history list in state 2 (the
//   phones it lacked before but this run did not choose are not waited for);
// - some did not: it stays in the current list in state 3; its Spare1 names
//   the phones that still lack it when some phone has it (now or from an
//   earlier run), and stays empty when no phone has it yet.
//
// A line that leaves the current list at position k moves every cursor
// behind it one step up, so no phone skips the line that slid into k.
//
// Not thread-safe on its own: the run calls it under the worker lock, the
// same hold in which it changes the list. Identical lines in the current
// list are one entry to the ledger.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "app/model/FileInfo.h"

namespace tavrin::phone {

class TSendLedger {
public:
    // The chosen phones' addresses, in the order of their phone numbers.
    explicit TSendLedger(std::vector<std::string> phones);

    std::size_t Phones() const { return phones_.size(); }
    const std::string& Address(std::size_t phone) const { return phones_[phone]; }

    std::size_t Cursor(std::size_t phone) const { return cursors_[phone]; }
    void SetCursor(std::size_t phone, std::size_t position) { cursors_[phone] = position; }
    // The phone's walk ended: it passes every line from now on.
    void Done(std::size_t phone);
    // The line at `position` left the current list.
    void LineRemoved(std::size_t position);

    // Phone `phone`, standing at `position` on `line` (decoded into
    // `entry`): true when it is to push the entry. Makes the entry's record
    // on first sight.
    bool Wants(std::size_t phone, const std::string& line, const model::TFileInfo& entry, std::size_t position);

    // What settling an entry means for its line.
    enum class Settle { Pending, ToHistory, Failed };
    // The phone's result for `line`. When it was the last target, `entry`
    // gets the state and Spare1 to write and the result says where the line
    // goes; Pending otherwise (the line stays as it is).
    Settle Report(std::size_t phone, const std::string& line, bool got, model::TFileInfo& entry);

    // At the end of the run: the entries some targets never reported on (a
    // stop, a phone that never got a session slot) - their line and the
    // entry settled as if those targets had not got it. Entries nobody
    // reported on are left out.
    struct Unsettled {
        std::string line;
        model::TFileInfo entry;
        Settle settle;
    };
    std::vector<Unsettled> SettleRest();

private:
    struct Record {
        std::string line;
        model::TFileInfo entry;
        std::vector<std::string> lackedBefore;  // Spare1 when the run met it
        std::vector<char> target, reported, got;
        bool settled = false;
    };
    Record* Find(const std::string& line);
    Settle SettleRecord(Record& record, model::TFileInfo& entry);

    std::vector<std::string> phones_;
    std::vector<std::size_t> cursors_;
    std::deque<Record> records_;  // stable addresses
};

}  // namespace tavrin::phone
