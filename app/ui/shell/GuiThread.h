#pragma once
// Work handed from a worker thread to the GUI thread, the one way every
// controller does it: workers never touch a widget, they post a call to the
// controller object that lives on the GUI thread.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace tavrin::ui {

// Runs `f` later on `owner`'s thread (queued); callable from any thread.
template <class F>
void PostTo(QObject& owner, F&& f) {
    QMetaObject::invokeMethod(&owner, std::forward<F>(f), Qt::QueuedConnection);
}

// Runs `ask` (a question to the user) on `owner`'s thread and waits for its
// answer; on that thread itself it is asked at once. While waiting,
// `abandon` is looked at every `sliceMs`: when it says so the wait ends with
// false (a closing program answers No for the user) and the answer that
// comes later is dropped.
inline bool AskOnGuiThread(QObject& owner, std::function<bool()> ask, const std::function<bool()>& abandon,
                           int sliceMs = 20) {
    if (QThread::currentThread() == owner.thread()) return ask();
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    PostTo(owner, [answer, ask = std::move(ask)] { answer->set_value(ask()); });
    while (future.wait_for(std::chrono::milliseconds(sliceMs)) != std::future_status::ready) {
        if (abandon()) return false;
    }
    return future.get();
}

}  // namespace tavrin::ui
