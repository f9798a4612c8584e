#pragma once
// An immutable text shared by reference. A list holds each of its lines as
// one, and every row a view makes of a line holds the same bytes, so a line
// is kept once however many views show it. One heap block per text (a
// reference count, the size, the bytes); the handle is one pointer, and the
// empty text has no block. Copies share the block; the text never changes
// (a changed line is a new SharedLine). Handles may be copied and dropped on
// any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::model {

class SharedLine {
public:
    SharedLine() noexcept = default;
    explicit SharedLine(std::string_view text);
    SharedLine(const SharedLine& other) noexcept : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedLine(SharedLine&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedLine& operator=(SharedLine other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedLine() { Release(); }

    std::string_view view() const noexcept {
        // The empty text still points at bytes (C functions take no null).
        return block_ ? std::string_view(Bytes(block_), block_->size) : std::string_view("", 0);
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return block_ == nullptr; }
    // Whether both hold the very same block (not just equal bytes).
    bool SameBlock(const SharedLine& other) const noexcept { return block_ == other.block_; }

    friend bool operator==(const SharedLine& a, const SharedLine& b) noexcept { return a.view() == b.view(); }

private:
    struct Block {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
    };
    static const char* Bytes(const Block* b) noexcept { return reinterpret_cast<const char*>(b + 1); }
    void Release() noexcept;

    Block* block_ = nullptr;
};

}  // namespace tavrin::model
