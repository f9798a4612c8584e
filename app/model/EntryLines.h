#pragma once
// One entry list in memory: its lines in order, each with the flag "has a
// row in the view", and beside them a compact array of hashes of the lines
// with ASCII letters lower-cased. A search compares 4-byte hashes and reads
// only the line that matches, so even a long list is found fast.
//
// Memory: a line is one SharedLine block (its bytes and 8 more), shared with
// the rows the views make of it; with the handle, the row flag, the progress
// handle and the hash a line costs its length plus about 40 bytes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "app/model/SharedLine.h"

namespace tavrin::model {

struct ListLine {
    SharedLine text;
    bool hasRow = false;
    // A running download's last percentage ("40%"), in memory only, so that
    // a rebuild of the view shows it too; a new text clears it.
    SharedLine progress;
};

// Equal when only the case of ASCII letters differs.
bool SameTextNoCase(std::string_view a, std::string_view b);

class EntryLines {
public:
    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const std::deque<ListLine>& lines() const { return lines_; }
    const ListLine& operator[](std::size_t i) const { return lines_[i]; }

    void PushBack(SharedLine text, bool hasRow = false);
    void PushBack(std::string_view text, bool hasRow = false) { PushBack(SharedLine(text), hasRow); }
    // New text for line i; its row flag stays, its progress goes.
    void SetText(std::size_t i, SharedLine text);
    void SetProgress(std::size_t i, std::string_view progress) { lines_[i].progress = SharedLine(progress); }
    void SetHasRow(std::size_t i, bool hasRow) { lines_[i].hasRow = hasRow; }
    void Erase(std::size_t i);
    void Clear();
    void Swap(EntryLines& other) noexcept;
    // Moves every line out and leaves the list empty.
    std::deque<ListLine> TakeAll();

    // Index of the first line equal to `text` ignoring ASCII case, or -1.
    long Find(std::string_view text) const;
    // Index of the row of line i: one row per earlier line that has one.
    int RowOf(std::size_t i) const;

private:
    std::deque<ListLine> lines_;
    std::deque<std::uint32_t> keys_;  // keys_[i] belongs to lines_[i]
};

}  // namespace tavrin::model
