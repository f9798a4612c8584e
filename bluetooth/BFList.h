#pragma once
// TBFList<T>: an owning list of records, with the Count/Items reading the
// system's lists offer. Items are held by value, so a list frees what it
// holds with itself. An index outside 0..Count-1 throws std::out_of_range.
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrin::bluetooth {

template <class T>
class TBFList {
public:
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }

    const T& Items(std::size_t index) const { return items_.at(index); }
    T& Items(std::size_t index) { return items_.at(index); }
    const T& operator[](std::size_t index) const { return items_.at(index); }
    T& operator[](std::size_t index) { return items_.at(index); }

    // Appends an item and gives a reference to it, valid until the next Add.
    T& Add(T item = T{}) { return items_.emplace_back(std::move(item)); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

private:
    std::vector<T> items_;
};

}  // namespace tavrin::bluetooth
