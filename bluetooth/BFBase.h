#pragma once
// TBFBaseComponent: the base of the library's components. It owns a hidden
// message window on the thread that creates it; threads and stacks address
// the component by that window. Messages 4024..4123 go to the component's
// HandleMessage; any other message gets the default answer 0.
//
// TBFToshibaSupport: a private hidden window (same rules, no handlers) that a
// Toshiba adapter registers with the stack as the target of its completion
// messages and then waits on.
#include "platform/MessageWindow.h"

#include <cstdint>
#include <exception>
#include <functional>

namespace tavrin::bluetooth {

class TBFBaseComponent {
public:
    // An exception that escapes a message handler: the application's central
    // handler. Without one the exception is dropped, as a window procedure
    // must not let it through to the message loop.
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    TBFBaseComponent();
    virtual ~TBFBaseComponent();
    TBFBaseComponent(const TBFBaseComponent&) = delete;
    TBFBaseComponent& operator=(const TBFBaseComponent&) = delete;

    platform::WindowHandle Window() const { return window_.Handle(); }
    void SetExceptionHandler(ExceptionHandler handler) { onException_ = std::move(handler); }

protected:
    // Handles one message of 4024..4123; the result is the message result.
    // Unhandled ids answer 0.
    virtual std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
    // Destroys the window early (a derived destructor that must stop
    // messages before its own members go).
    void DestroyWindow() { window_.Destroy(); }

private:
    std::intptr_t Dispatch(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    ExceptionHandler onException_;
    platform::MessageWindow window_;
};

class TBFToshibaSupport {
public:
    TBFToshibaSupport();
    platform::WindowHandle Window() const { return window_.Handle(); }

private:
    platform::MessageWindow window_;
};

// Waits on `window` (owned by the calling thread) for message `msg` whose
// wParam is `endCode` or `errorCode`, removing every message of that id it
// sees; others of that id are discarded, other ids stay queued. The stack
// defines no limit; we give up after `timeoutMs` so a completion that never
// comes cannot hang the caller. `arrived` is false on time-out.
struct TBFNotification {
    bool arrived = false;
    std::uintptr_t wParam = 0;
};
TBFNotification WaitForStackNotification(platform::WindowHandle window, std::uint32_t msg, std::uintptr_t endCode,
                                         std::uintptr_t errorCode, int timeoutMs);

}  // namespace tavrin::bluetooth
