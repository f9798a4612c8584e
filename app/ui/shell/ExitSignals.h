#pragma once
// Ways the program is told to end from outside its tray menu: SIGTERM,
// SIGINT and SIGHUP, and the desktop session ending. Each becomes the one
// signal exitRequested on the GUI thread, so the application runs the same
// exit sequence (settings and lists saved) as for "退出".
//
// The signal handler only writes the signal number into a pipe (a write is
// safe inside a handler); a QSocketNotifier on the other end emits the Qt
// signal from the event loop. At most one object may exist at a time.
#include <QObject>

#include <csignal>
#include <vector>

#include "platform/UniqueFd.h"

class QGuiApplication;
class QSocketNotifier;

namespace tavrin::ui {

class TExitSignals : public QObject {
    Q_OBJECT
public:
    explicit TExitSignals(const std::vector<int>& signalNumbers, QObject* parent = nullptr);
    // The previous handlers come back.
    ~TExitSignals() override;
    TExitSignals(const TExitSignals&) = delete;
    TExitSignals& operator=(const TExitSignals&) = delete;

    // The session ending: commitDataRequest (the session manager asks to
    // save) and aboutToQuit (the loop is ending for any other reason).
    void WatchSession(QGuiApplication& app);

    // The signal numbers installed.
    static std::vector<int> DefaultSignals();

signals:
    // `signalNumber` is 0 for the session ending.
    void exitRequested(int signalNumber);

private:
    void Drain();

    platform::UniqueFd readEnd_;   // the notifier watches it
    platform::UniqueFd writeEnd_;  // the signal handler writes one byte per signal
    QSocketNotifier* notifier_ = nullptr;
    struct Saved {
        int signalNumber;
        struct sigaction action;
    };
    std::vector<Saved> saved_;  // the handlers to put back
};

}  // namespace tavrin::ui
