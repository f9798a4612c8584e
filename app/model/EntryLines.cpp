/*
 * Stores a list's lines in a deque beside a parallel deque of 32-bit hash keys of the lines with
 * ASCII letters lower-cased, and finds a line by comparing keys first and bytes only when a key
 * matches. Each mutator that changes a text or the count updates both deques in the same step, so
 * keys_[i] stays the key of lines_[i]. RowOf maps a line index to a view row by counting the
 * earlier lines that have one.
 */
#include "app/model/EntryLines.h"

#include <cstring>
#include <utility>

namespace tavrin::model {
namespace {

// Eight bytes at once with 'A'..'Z' turned into 'a'..'z'; bytes of 0x80 and
// above stay as they are.
std::uint64_t LowerAscii8(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    // Low seven bits plus 0x3F set a byte's top bit when they are 'A' or more, and plus 0x25 when
    // they are past 'Z'; each sum stays below 0x100, so no carry crosses into the next byte.
    // Example 'Q' (0x51): 0x90 and 0x76 leave upper at 0x80, which shifts to 0x20 and gives 0x71
    // 'q'.
    const std::uint64_t heptets = x & (0x7F * kOnes);
    const std::uint64_t atLeastA = heptets + (0x80 - 'A') * kOnes;
    const std::uint64_t aboveZ = heptets + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = atLeastA & ~aboveZ & ~x & (0x80 * kOnes);
    return x | (upper >> 2);
}

// Texts that SameTextNoCase calls equal get equal keys. Four bytes are
// plenty: a rare equal key only costs one byte-wise comparison.
std::uint32_t FoldKey(std::string_view text) {
    // The length is in the seed because the last word is zero-padded: "a" and "a\0" fill the same
    // word.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    auto mix = [&h](std::uint64_t word) {
        h = (h ^ LowerAscii8(word)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        mix(word);
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        mix(word);
    }
    return static_cast<std::uint32_t>(h ^ (h >> 29));
}

}  // namespace

bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    for (std::size_t i = 0, n = a.size(); i < n; ++i) {
        unsigned char x = p[i], y = q[i];
        if (x == y) continue;
        // Bytes that differ must be the two cases of one letter.
        unsigned char lower = x | 0x20;
        // The range check rejects pairs such as '@' and '`', which also differ only in bit 0x20,
        // and every byte of 0x80 and above, just as LowerAscii8 leaves those bytes unchanged.
        if (lower != (y | 0x20) || lower < 'a' || lower > 'z') return false;
    }
    return true;
}

void EntryLines::PushBack(SharedLine text, bool hasRow) {
    keys_.push_back(FoldKey(text));
    lines_.push_back({std::move(text), hasRow, {}});
}

void EntryLines::SetText(std::size_t i, SharedLine text) {
    keys_[i] = FoldKey(text);
    lines_[i].text = std::move(text);
    lines_[i].progress = SharedLine();
}

void EntryLines::Erase(std::size_t i) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
}

void EntryLines::Clear() {
    lines_.clear();
    keys_.clear();
}

void EntryLines::Swap(EntryLines& other) noexcept {
    lines_.swap(other.lines_);
    keys_.swap(other.keys_);
}

std::deque<ListLine> EntryLines::TakeAll() {
    std::deque<ListLine> taken;
    taken.swap(lines_);
    keys_.clear();
    return taken;
}

long EntryLines::Find(std::string_view text) const {
    const std::uint32_t key = FoldKey(text);
    long i = 0;
    for (auto k = keys_.begin(); k != keys_.end(); ++k, ++i)
        if (*k == key && SameTextNoCase(lines_[static_cast<std::size_t>(i)].text, text)) return i;
    return -1;
}

int EntryLines::RowOf(std::size_t i) const {
    int row = 0;
    for (std::size_t k = 0; k < i; ++k) row += lines_[k].hasRow ? 1 : 0;
    return row;
}

}  // namespace tavrin::model
