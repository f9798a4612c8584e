/*
 * Implements window lifetime and message delivery on top of the shared WindowTable. Constructing a
 * window registers its handler under the calling thread's mailbox, and destruction or
 * move-assignment hands the handle back to the table. Posting goes straight to the table. Sending
 * looks up the owner first: on the owner thread it calls the handler directly; otherwise it queues
 * a SendRecord and waits, serving messages sent to the caller, until the record is done or the
 * time-out ends. The C entry points wrap the same calls and turn any exception into 0.
 */
#include "platform/MessageWindow.h"

#include <stdexcept>
#include <utility>

#include "platform/ThreadMailbox.h"
#include "stackabi/tavrin_msg.h"

namespace tavrin::platform {

using detail::CurrentMailbox;
using detail::SendRecord;
using detail::WindowTable;

MessageWindow::MessageWindow(MessageHandler handler) {
    if (!handler) throw std::invalid_argument("A message window needs a handler");
    // Binding to CurrentMailbox here is what makes the constructing thread the owner.
    handle_ = WindowTable::Instance().Add(CurrentMailbox(), std::move(handler));
}

MessageWindow::~MessageWindow() { Destroy(); }

// The source is left holding 0, so its destructor's Destroy does nothing.
MessageWindow::MessageWindow(MessageWindow&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)) {}

MessageWindow& MessageWindow::operator=(MessageWindow&& other) noexcept {
    if (this != &other) {
        // The window this object held dies before it takes over the other one's handle.
        Destroy();
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void MessageWindow::Destroy() noexcept {
    // exchange clears handle_ before the table call, so a repeated Destroy is a no-op.
    if (handle_ != 0) WindowTable::Instance().Destroy(std::exchange(handle_, 0));
}

bool IsWindow(WindowHandle window) { return WindowTable::Instance().OwnerOf(window) != nullptr; }

bool IsOwnedByCurrentThread(WindowHandle window) {
    const auto owner = WindowTable::Instance().OwnerOf(window);
    return owner && owner->IsCurrentThread();
}

bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return WindowTable::Instance().Post(Message{window, msg, wParam, lParam});
}

std::intptr_t SendMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    std::intptr_t result = 0;
    // -1 means no time limit; the delivered flag is dropped, so a failed send returns the 0 that
    // result was set to.
    SendMessageTimeout(window, msg, wParam, lParam, -1, &result);
    return result;
}

bool SendMessageTimeout(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                        std::intptr_t lParam, int timeoutMs, std::intptr_t* result) {
    std::intptr_t ignored = 0;
    // Binding a reference lets every path below write the result without checking for null.
    std::intptr_t& out = result != nullptr ? *result : ignored;
    out = 0;
    auto& table = WindowTable::Instance();
    const Message message{window, msg, wParam, lParam};
    const auto owner = table.OwnerOf(window);
    if (!owner) return false;
    // On the owner thread no queue and no wait are used.
    if (owner->IsCurrentThread()) {
        const auto outcome = table.Call(message);
        out = outcome.result;
        return outcome.delivered;
    }

    const auto self = CurrentMailbox();
    // Shared ownership keeps the record valid for the owner thread even after this sender has
    // given up and returned.
    auto record = std::make_shared<SendRecord>();
    record->message = message;
    record->sender = self;
    if (!table.QueueSend(record)) return false;
    const bool done = self->WaitServingSends(
        [&record] { return record->done.load(std::memory_order_acquire); }, timeoutMs);
    if (!done) {
        // Still queued: withdraw it. Already running: it finishes over
        // there and its result is dropped.
        if (owner->CancelSend(record.get()) || !record->done.load(std::memory_order_acquire)) return false;
    }
    out = record->result;
    return record->delivered;
}

}  // namespace tavrin::platform

// The C entry points for loaded libraries. No exception may cross them.

extern "C" int tavrin_post_message(uintptr_t hwnd, unsigned msg, uintptr_t wparam, intptr_t lparam) {
    // Any exception becomes 0, the same value as a failed post.
    try {
        return tavrin::platform::PostMessage(hwnd, msg, wparam, lparam) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" intptr_t tavrin_send_message(uintptr_t hwnd, unsigned msg, uintptr_t wparam, intptr_t lparam) {
    try {
        return tavrin::platform::SendMessage(hwnd, msg, wparam, lparam);
    } catch (...) {
        return 0;
    }
}

extern "C" int tavrin_is_window(uintptr_t hwnd) {
    try {
        return tavrin::platform::IsWindow(hwnd) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
