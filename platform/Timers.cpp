/*
 * Passes window timers to the mailbox of the thread that owns the window, under the window table's
 * lock, so a window that no longer exists fails at once.
 */
#include "platform/Timers.h"

#include <algorithm>
#include <chrono>

#include "platform/ThreadMailbox.h"

namespace tavrin::platform {

bool SetTimer(WindowHandle window, std::uintptr_t id, int intervalMs) {
    // A request of 3 ms, 0 or a negative value reaches the owner as 10 ms.
    const auto interval = std::chrono::milliseconds(std::max(intervalMs, kMinimumTimerIntervalMs));
    return detail::WindowTable::Instance().WithOwner(
        window, [&](detail::ThreadMailbox& owner) { return owner.SetTimer(window, id, interval); });
}

bool KillTimer(WindowHandle window, std::uintptr_t id) {
    return detail::WindowTable::Instance().WithOwner(
        window, [&](detail::ThreadMailbox& owner) { return owner.KillTimer(window, id); });
}

}  // namespace tavrin::platform
