/*
 * Tracks a send run to several phones: one cursor per phone into the current list, and one Record
 * per entry line naming its target phones and what each reported. Wants makes a record the first
 * time any phone meets a line and then answers for each phone. Report stores results until the
 * last target has answered, then SettleRecord computes the entry's final state and Spare1.
 * LineRemoved keeps the cursors in step as lines leave the list. SettleRest closes the records
 * that were still open when the run ended.
 */
#include "app/phone/SendLedger.h"

#include <limits>

#include "app/model/PhoneList.h"

namespace tavrin::phone {

TSendLedger::TSendLedger(std::vector<std::string> phones)
    : phones_(std::move(phones)), cursors_(phones_.size(), 0) {}

// The max value marks a finished walk: it is never <= a position, so later records never target
// this phone, and LineRemoved leaves it alone.
void TSendLedger::Done(std::size_t phone) { cursors_[phone] = std::numeric_limits<std::size_t>::max(); }

void TSendLedger::LineRemoved(std::size_t position) {
    for (std::size_t& cursor : cursors_) {
        // Only cursors past the removed line move back: cursors 2, 5 and max with position 3
        // become 2, 4 and max; a cursor equal to the position stays and now meets the line that
        // slid into it.
        if (cursor > position && cursor != std::numeric_limits<std::size_t>::max()) --cursor;
    }
}

TSendLedger::Record* TSendLedger::Find(const std::string& line) {
    for (Record& record : records_) {
        // Settled records are skipped, so a line met again after settling, such as one left in the
        // list as failed, gets a fresh record.
        if (!record.settled && record.line == line) return &record;
    }
    return nullptr;
}

bool TSendLedger::Wants(std::size_t phone, const std::string& line, const model::TFileInfo& entry,
                        std::size_t position) {
    Record* record = Find(line);
    if (record == nullptr) {
        Record fresh;
        fresh.line = line;
        fresh.entry = entry;
        fresh.lackedBefore = model::LackingPhones(entry);
        const std::size_t n = phones_.size();
        fresh.target.assign(n, 0);
        fresh.reported.assign(n, 0);
        fresh.got.assign(n, 0);
        // The chosen phones it lacks; all of them when it names none.
        bool named = false;
        // First pass: whether Spare1 names any chosen phone at all; when it names none, every
        // chosen phone counts as lacking the entry.
        for (std::size_t p = 0; p < n; ++p) named = named || model::PhoneListHas(fresh.lackedBefore, phones_[p]);
        for (std::size_t p = 0; p < n; ++p) {
            const bool lacks = !named || model::PhoneListHas(fresh.lackedBefore, phones_[p]);
            // Example: phones A and B, Spare1 naming only B, cursors A=0 and B=3, position 4:
            // named is true, A does not lack it and gets 0, B lacks it and its cursor 3 <= 4, so B
            // gets 1.
            fresh.target[p] = lacks && cursors_[p] <= position ? 1 : 0;
        }
        records_.push_back(std::move(fresh));
        // A deque keeps earlier records at fixed addresses on push_back, so pointers from Find
        // stay valid.
        record = &records_.back();
    }
    // After its report, a phone's Wants turns false for the same line.
    return record->target[phone] != 0 && record->reported[phone] == 0;
}

TSendLedger::Settle TSendLedger::Report(std::size_t phone, const std::string& line, bool got,
                                        model::TFileInfo& entry) {
    Record* record = Find(line);
    // This path also takes a second report from the same phone and a report from a phone that was
    // not a target.
    if (record == nullptr || record->target[phone] == 0 || record->reported[phone] != 0) {
        // Not one of ours (the run never handed it out): settled as a run
        // to one phone would, by this phone's result alone.
        entry.State = got ? model::stSent : model::stSendFailed;
        return got ? Settle::ToHistory : Settle::Failed;
    }
    record->reported[phone] = 1;
    record->got[phone] = got ? 1 : 0;
    for (std::size_t p = 0; p < phones_.size(); ++p) {
        // While any target is still silent the line stays as it is.
        if (record->target[p] != 0 && record->reported[p] == 0) return Settle::Pending;
    }
    return SettleRecord(*record, entry);
}

TSendLedger::Settle TSendLedger::SettleRecord(Record& record, model::TFileInfo& entry) {
    record.settled = true;
    // The entry as decoded at first sight is the base; whatever the caller passed in is
    // overwritten.
    entry = record.entry;
    std::vector<std::string> missed;  // targets without it
    bool anyGot = false;
    for (std::size_t p = 0; p < phones_.size(); ++p) {
        if (record.target[p] == 0) continue;
        if (record.got[p] != 0) {
            anyGot = true;
        } else {
            missed.push_back(phones_[p]);
        }
    }
    if (missed.empty()) {
        entry.State = model::stSent;
        entry.Spare1.clear();
        return Settle::ToHistory;
    }
    entry.State = model::stSendFailed;
    // Nobody got it in this run and Spare1 was empty before, so no phone has it.
    if (!anyGot && record.lackedBefore.empty()) {
        entry.Spare1.clear();  // no phone has it: it goes to whichever are chosen next
        return Settle::Failed;
    }
    // Those it lacked before and did not get now, then the targets that missed it.
    std::vector<std::string> lacking;
    for (const std::string& key : record.lackedBefore) {
        bool gotNow = false;
        for (std::size_t p = 0; p < phones_.size(); ++p) {
            // A key counts as received when some phone that got it in this run matches it under
            // PhoneListHas.
            if (record.got[p] != 0 && model::PhoneListHas({key}, phones_[p])) gotNow = true;
        }
        if (!gotNow) lacking.push_back(key);
    }
    for (const std::string& key : missed) {
        // Example: lackedBefore {C}, targets A and B, A got it and B missed it: C was not
        // received, so lacking is {C}, then B is added, giving {C, B}.
        if (!model::PhoneListHas(lacking, key)) lacking.push_back(key);
    }
    model::SetLackingPhones(entry, lacking);
    return Settle::Failed;
}

std::vector<TSendLedger::Unsettled> TSendLedger::SettleRest() {
    std::vector<Unsettled> out;
    for (Record& record : records_) {
        if (record.settled) continue;
        bool any = false;
        for (const char reported : record.reported) any = any || reported != 0;
        // A record nobody reported on is closed without being returned.
        if (!any) {
            record.settled = true;
            continue;
        }
        Unsettled item;
        item.line = record.line;
        // Targets that never reported still have got 0, so SettleRecord counts them as missed.
        item.settle = SettleRecord(record, item.entry);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace tavrin::phone
