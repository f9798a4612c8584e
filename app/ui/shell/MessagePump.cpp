/*
 * Dispatches the platform mailbox's pending messages each time its wake-up descriptor becomes
 * readable in the Qt event loop.
 */
#include "app/ui/shell/MessagePump.h"

#include <QSocketNotifier>

#include "platform/MessageLoop.h"

namespace tavrin::ui {

TMessagePump::TMessagePump(QObject* parent) : QObject(parent) {
    notifier_ = new QSocketNotifier(platform::MessageLoop::WakeupFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] { platform::MessageLoop::DispatchPending(); });
}

}  // namespace tavrin::ui
