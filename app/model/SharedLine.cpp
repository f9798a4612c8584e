#include "app/model/SharedLine.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavrin::model {

SharedLine::SharedLine(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("line too long");
    void* memory = ::operator new(sizeof(Block) + text.size());
    block_ = new (memory) Block{{1}, static_cast<std::uint32_t>(text.size())};
    std::memcpy(reinterpret_cast<char*>(block_ + 1), text.data(), text.size());
}

void SharedLine::Release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
    block_ = nullptr;
}

}  // namespace tavrin::model
