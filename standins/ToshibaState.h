#pragma once
// The Toshiba stand-in's state that both of its files read (Toshiba.cpp:
// start-up, devices and SDP; ToshibaComm.cpp: virtual COM ports), kept in a
// unit of its own (ToshibaState.cpp) that includes neither, so the two
// files depend on it and never on each other: whether the stack is open
// and ready, and the blocks BtMemAlloc handed out (BtMemAlloc and BtMemFree
// are defined there too).
#include <cstddef>
#include <optional>

namespace tavrin::standins {

// BtOpenAPI succeeded and the world called the stack ready then; BtCloseAPI
// ends it.
bool ToshibaStackReady();
void SetToshibaStackReady(bool ready);

// The blocks BtMemAlloc handed out and their sizes (a list call that
// reallocates a caller's block keeps the record right). Thread-safe.
std::optional<std::size_t> ToshibaBlockSize(const void* memory);
void RememberToshibaBlock(void* memory, std::size_t size);
void ForgetToshibaBlock(const void* memory);

}  // namespace tavrin::standins
