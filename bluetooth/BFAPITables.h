#pragma once
// The binder: a stack library's entry points looked up by the names of its
// table (stackabi/BFStackNames.h) and called through the function-pointer
// types of stackabi/. The stand-in libraries are built against the same
// stackabi/ headers, so the two sides cannot drift apart: a stand-in whose
// export does not match the type the binder calls it through does not
// compile.
#include "platform/Library.h"
#include "stackabi/BFStackNames.h"

#include <array>
#include <cstddef>

namespace tavrin::bluetooth {

// The function pointers of one library, filled by name. E is the library's
// name enum.
template <typename E>
class TBFEntryTable {
public:
    static constexpr std::size_t kCount = stackabi::kFnCount<E>;

    explicit constexpr TBFEntryTable(const std::array<const char*, kCount>& names) : names_(names) {}

    // All or nothing: true when every name resolved; otherwise the table is
    // left zeroed.
    bool BindAll(const platform::Library& library) {
        for (std::size_t i = 0; i < kCount; ++i) {
            entries_[i] = library.Symbol(names_[i]);
            if (entries_[i] == nullptr) {
                Clear();
                return false;
            }
        }
        return true;
    }
    // Each name on its own: a missing name stays null.
    void BindEach(const platform::Library& library) {
        for (std::size_t i = 0; i < kCount; ++i) entries_[i] = library.Symbol(names_[i]);
    }
    void Clear() { entries_.fill(nullptr); }

    void* Entry(E fn) const { return entries_[static_cast<std::size_t>(fn)]; }
    // Typed entry: table.Get<PFN_BT_InitializeLibrary>(BlueSoleilFn::BT_InitializeLibrary).
    template <typename Fn>
    Fn* Get(E fn) const {
        return reinterpret_cast<Fn*>(Entry(fn));
    }
    bool Empty() const {
        for (void* entry : entries_) {
            if (entry != nullptr) return false;
        }
        return true;
    }

private:
    std::array<const char*, kCount> names_;
    std::array<void*, kCount> entries_{};
};

}  // namespace tavrin::bluetooth
