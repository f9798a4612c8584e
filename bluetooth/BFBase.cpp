// The components' hidden window and the wait for stack notifications.
#include "bluetooth/BFBase.h"

#include "bluetooth/BFAPI.h"
#include "platform/MessageLoop.h"

#include <chrono>

namespace tavrin::bluetooth {

// The window passes every message it receives to Dispatch. HandleMessage is reached only through
// Dispatch's range check and exception guard.
TBFBaseComponent::TBFBaseComponent()
    : window_([this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
          return Dispatch(msg, wParam, lParam);
      }) {}

TBFBaseComponent::~TBFBaseComponent() {
    // Stops the window, so no further messages are dispatched to this component through it.
    window_.Destroy();
}

std::intptr_t TBFBaseComponent::HandleMessage(std::uint32_t, std::uintptr_t, std::intptr_t) {
    return 0;
}

std::intptr_t TBFBaseComponent::Dispatch(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // Ids outside the stack range answer 0 without reaching the virtual handler.
    if (msg < kFirstStackMessage || msg > kLastStackMessage) return 0;
    try {
        return HandleMessage(msg, wParam, lParam);
    } catch (...) {
        // An escaping exception goes to the handler when one is set, and the message still answers
        // 0.
        if (onException_) onException_(std::current_exception());
        return 0;
    }
}

TBFToshibaSupport::TBFToshibaSupport()
    : window_([](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; }) {}

TBFNotification WaitForStackNotification(platform::WindowHandle window, std::uint32_t msg, std::uintptr_t endCode,
                                         std::uintptr_t errorCode, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The time left is recomputed on each pass, so consumed messages with another wParam do
        // not extend the wait. With timeoutMs 60000 and such a message at 20 s, the next wait gets
        // about 40000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {};
        platform::Message message;
        if (!platform::MessageLoop::WaitForMessage(window, msg, static_cast<int>(left), message)) return {};
        // Both the end code and the error code count as arrival; the caller tells them apart by
        // wParam.
        if (message.wParam == endCode || message.wParam == errorCode) return {true, message.wParam};
    }
}

}  // namespace tavrin::bluetooth
