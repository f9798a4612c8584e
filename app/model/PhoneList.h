#pragma once
// Lists of phones in one text: the lock of the Bluetooth page (Config.ini's
// DevlockAddress) and the phones an entry still lacks (its Spare1 field).
//
// The text is the phones' keys (normally the 19-character address
// "(00:11:22:33:44:55)") joined by ",". A text without a comma is a list of
// one, so an old single DevlockAddress reads as one locked phone, and a
// program that takes the last 19 characters of the text still finds a phone.
// The device view's rule "the address occurs inside DevlockAddress" marks
// every locked phone's row unchanged.
//
// An entry's Spare1 was always written empty, so older lines read as "lacks
// nothing recorded": the entry goes to whichever phones the next send run
// has. A send run to several phones writes it only for an entry that some
// phones have and others not (state 3); the entry keeps its fifteen fields,
// no TAB, CR or LF appears, and the line stays readable by every reader of
// the list files. Spare2 and Spare3 stay unused.
#include <string>
#include <string_view>
#include <vector>

#include "app/model/FileInfo.h"

namespace tavrin::model {

// The keys of a list text in order: each trimmed, empty ones and repeats
// (compared without regard to letter case) left out.
std::vector<std::string> SplitPhoneList(std::string_view text);
std::string JoinPhoneList(const std::vector<std::string>& keys);
// Whether `key` is one of the list's keys (letter case ignored).
bool PhoneListHas(const std::vector<std::string>& keys, std::string_view key);

// The phones the entry still lacks (empty: none recorded).
inline std::vector<std::string> LackingPhones(const TFileInfo& entry) { return SplitPhoneList(entry.Spare1); }
inline void SetLackingPhones(TFileInfo& entry, const std::vector<std::string>& keys) {
    entry.Spare1 = JoinPhoneList(keys);
}

}  // namespace tavrin::model
