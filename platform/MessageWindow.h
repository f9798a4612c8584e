#pragma once
// Hidden message windows: the Windows "window handle + window procedure"
// pattern, without a display.
//
// A window is a mailbox address owned by the thread that created it. Its
// handler runs only on that thread:
// - PostMessage queues a message from any thread and returns at once; the
//   owner handles the queue in first-in first-out order when it waits or
//   processes its messages (see MessageLoop.h).
// - SendMessage runs the handler and returns its result. From the owner
//   thread it calls the handler at once; from another thread it blocks until
//   the owner has handled it. A blocked sender keeps handling messages sent
//   to its own windows, so two threads sending to each other cannot
//   deadlock. When the window is destroyed or its thread ends before the
//   message is handled, the sender gets 0 instead of waiting forever.
// - A handle is a number that is never reused: a handle to a destroyed
//   window is recognised as such, and posting or sending to it just fails.
// - Destroying a window drops its queued messages, its timers and its socket
//   notifications. When the thread that owns a window ends, its windows die
//   with it.
#include <cstdint>
#include <functional>

namespace tavrin::platform {

// A window's handle; 0 is no window.
using WindowHandle = std::uintptr_t;

// Message numbers with the meaning the Windows ones had.
inline constexpr std::uint32_t kWmTimer = 0x0113;  // wParam = timer id
inline constexpr std::uint32_t kWmUser = 0x0400;   // first private message

struct Message {
    WindowHandle window = 0;
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// The window procedure: message, wParam, lParam -> result.
using MessageHandler = std::function<std::intptr_t(std::uint32_t, std::uintptr_t, std::intptr_t)>;

// A window owned by the thread that constructs it, destroyed with the
// object. Destroying it from another thread while its handler runs on the
// owner thread waits until the handler has returned (serving messages sent
// to the destroying thread meanwhile), so the handler never outlives what
// it refers to.
class MessageWindow {
public:
    // Throws std::invalid_argument for an empty handler, SystemError when the
    // thread's mailbox cannot be set up.
    explicit MessageWindow(MessageHandler handler);
    ~MessageWindow();

    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    MessageWindow(MessageWindow&& other) noexcept;
    MessageWindow& operator=(MessageWindow&& other) noexcept;

    WindowHandle Handle() const noexcept { return handle_; }
    // Destroys the window now; later calls do nothing.
    void Destroy() noexcept;

private:
    WindowHandle handle_ = 0;
};

// True while the handle names a live window.
bool IsWindow(WindowHandle window);
// True when the window is alive and owned by the calling thread.
bool IsOwnedByCurrentThread(WindowHandle window);

// Queues a message; false when the window is dead or its thread's queue
// already holds 10,000 messages.
bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam = 0,
                 std::intptr_t lParam = 0);

// Runs the handler on the owner thread and returns its result; 0 when the
// window is dead, is destroyed or loses its thread before handling it.
std::intptr_t SendMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam = 0,
                          std::intptr_t lParam = 0);

// As SendMessage, but gives up after timeoutMs (negative: no limit). True
// with the handler's result in *result when it was handled in time; false
// (and *result = 0) otherwise. A message that timed out after the owner had
// started it still completes there; only its result is dropped.
bool SendMessageTimeout(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                        std::intptr_t lParam, int timeoutMs, std::intptr_t* result);

}  // namespace tavrin::platform
