#pragma once
// Drives the GUI thread's platform mailbox from the Qt event loop: windows
// made on the GUI thread (the authenticator, a send run's Object Push
// client) get their messages - PIN requests a stack thread sends and waits
// for, a reader's data and peer-close notices - while Qt runs.
#include <QObject>

class QSocketNotifier;

namespace tavrin::ui {

class TMessagePump : public QObject {
    Q_OBJECT
public:
    // Watches the calling thread's mailbox; make it on the GUI thread.
    explicit TMessagePump(QObject* parent = nullptr);

private:
    QSocketNotifier* notifier_;
};

}  // namespace tavrin::ui
