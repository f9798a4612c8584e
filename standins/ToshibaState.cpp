// The Toshiba stand-in's shared state (ToshibaState.h), and the memory
// calls BtMemAlloc (left out of the broken copy) and BtMemFree.
#include "standins/ToshibaState.h"

#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFStackRecords.h"
#include "standins/Standin.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;

namespace {

// Atomic, so ToshibaStackReady can be read from any thread without taking g_blocksLock.
std::atomic<bool> g_ready{false};
std::mutex g_blocksLock;
std::map<const void*, std::size_t> g_blocks;  // BtMemAlloc's blocks and their sizes

}  // namespace

bool tavrin::standins::ToshibaStackReady() {
    return g_ready.load();
}

void tavrin::standins::SetToshibaStackReady(bool ready) {
    g_ready = ready;
}

// Gives nullopt for a pointer BtMemAlloc never handed out or one already forgotten, so callers can
// tell such blocks apart from recorded ones.
std::optional<std::size_t> tavrin::standins::ToshibaBlockSize(const void* memory) {
    std::lock_guard guard(g_blocksLock);
    const auto block = g_blocks.find(memory);
    if (block == g_blocks.end()) return std::nullopt;
    return block->second;
}

void tavrin::standins::RememberToshibaBlock(void* memory, std::size_t size) {
    std::lock_guard guard(g_blocksLock);
    // operator[] overwrites, so remembering an address again replaces its old size.
    g_blocks[memory] = size;
}

void tavrin::standins::ForgetToshibaBlock(const void* memory) {
    std::lock_guard guard(g_blocksLock);
    // Erasing an unknown or null pointer changes nothing.
    g_blocks.erase(memory);
}

#ifndef TAVRIN_STANDIN_BROKEN
TAVRIN_STANDIN_EXPORT void* BtMemAlloc(BFDword size, BFDword flags) {
    Log(Call("BtMemAlloc", std::to_string(size) + "," + std::to_string(flags)));
    // Zero and anything over 16 * 1024 * 1024 = 16777216 bytes give nullptr without allocating;
    // calloc zero-fills the block.
    if (size == 0 || size > 16 * 1024 * 1024) return nullptr;
    void* memory = std::calloc(1, size);
    if (memory == nullptr) return nullptr;
    tavrin::standins::RememberToshibaBlock(memory, size);
    return memory;
}
static_assert(std::is_same_v<decltype(BtMemAlloc), PFN_BtMemAlloc>);
#endif

TAVRIN_STANDIN_EXPORT void BtMemFree(void* memory) {
    Log(Call("BtMemFree"));
    // Forgetting before free means a later BtMemAlloc that gets this same address back cannot have
    // its fresh record erased here.
    tavrin::standins::ForgetToshibaBlock(memory);
    std::free(memory);
}
static_assert(std::is_same_v<decltype(BtMemFree), PFN_BtMemFree>);
