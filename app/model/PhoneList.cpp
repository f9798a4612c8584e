/*
 * Splits comma-joined phone key texts into lists and joins them back, comparing keys with
 * ASCII-only case folding. SplitPhoneList calls PhoneListHas on the keys gathered so far, so the
 * first spelling of a repeated key is the one kept.
 */
#include "app/model/PhoneList.h"

#include <algorithm>

#include "platform/Text.h"

namespace tavrin::model {

namespace {

bool SameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only A to Z are folded; other bytes, UTF-8 included, must match exactly.
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::vector<std::string> SplitPhoneList(std::string_view text) {
    std::vector<std::string> keys;
    while (true) {
        // Traced: "a, B ,,b" gives "a", then "B" (trimmed), skips the empty piece, and drops "b"
        // as a repeat of "B". A trailing comma leaves an empty last piece, which is skipped.
        const std::size_t comma = text.find(',');
        const std::string_view key = platform::Trim(text.substr(0, comma));
        if (!key.empty() && !PhoneListHas(keys, key)) keys.emplace_back(key);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return keys;
}

std::string JoinPhoneList(const std::vector<std::string>& keys) {
    // Keys are written as given, with no trimming or repeat check, and no comma after the last
    // one; an empty list gives "".
    std::string text;
    for (const std::string& key : keys) {
        if (!text.empty()) text += ',';
        text += key;
    }
    return text;
}

bool PhoneListHas(const std::vector<std::string>& keys, std::string_view key) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameKey(k, key); });
}

}  // namespace tavrin::model
