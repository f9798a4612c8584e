#pragma once
// Window timers with the meaning of SetTimer/KillTimer: a timer belongs to a
// window and is identified by the window and an id of the caller's choice.
// When it is due, the window's owner thread receives kWmTimer with
// wParam = the id (lParam 0) in its message loop.
// - Setting an id that is already set restarts it with the new interval.
// - Ticks are not stacked up: while one tick of a timer is still waiting in
//   the queue, no second one is added, and ticks missed while the thread
//   was busy are not made up.
// - Killing or restarting a timer also drops its tick that is still queued,
//   so no tick arrives after KillTimer returns.
// - Intervals below 10 ms count as 10 ms.
// Timers run on the steady clock, so changing the wall clock moves nothing.
#include <cstdint>

#include "platform/MessageWindow.h"

namespace tavrin::platform {

inline constexpr int kMinimumTimerIntervalMs = 10;

// False when the window is dead.
bool SetTimer(WindowHandle window, std::uintptr_t id, int intervalMs);
// False when no such timer was set.
bool KillTimer(WindowHandle window, std::uintptr_t id);

}  // namespace tavrin::platform
