#pragma once
// One running copy per user. The first start holds a lock file and serves a
// local socket; a later start finds the socket, hands its argument over
// (the payload "1" + argument + NUL) and ends.
//
// Both live in the user's private runtime folder ($XDG_RUNTIME_DIR), else
// in the temporary folder under a name carrying the user id; the socket is
// reachable by its owner only, and a socket file that belongs to another
// user is never talked to. A socket left behind by a copy that died is
// removed only after its lock is free and nobody answers on it.
//
// The running copy reads hand-overs from the event loop and never waits on
// a sender; a sender that stalls is dropped after a time limit. The waits of
// a starting copy are bounded too.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "platform/UniqueFd.h"

class QLocalServer;
class QLocalSocket;

namespace tavrin::ui {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,        // this process is the running copy and serves hand-overs
        Second,       // another copy runs; HandOver, then end
        Unavailable,  // a copy holds the lock but does not answer; end
    };
    // Receives each hand-over's payload as sent (up to its NUL).
    using Handler = std::function<void(const QByteArray& payload)>;

    // `socketPath`: where the socket lives; the lock file is beside it with
    // ".lock" appended.
    explicit TSingleInstance(QString socketPath, QObject* parent = nullptr);
    ~TSingleInstance() override;

    static QString DefaultSocketPath();

    // Decides this process's role. A copy that holds the lock but is still
    // starting gets up to `waitMs` to answer.
    Role Claim(int waitMs = 5000);
    // Second copy: sends `payload` (nothing when empty) and waits at most
    // `waitMs` for the running copy to confirm it was taken. True when it was.
    bool HandOver(const QByteArray& payload, int waitMs = 5000);
    void SetHandler(Handler handler) { handler_ = std::move(handler); }

    // A hand-over whose sender stays silent longer than this is dropped.
    static constexpr int kReceiveTimeoutMs = 10000;

private:
    bool Listen();
    bool ConnectOnce(int waitMs);
    void Accept();
    void Finish(QLocalSocket* socket, const QByteArray& payload);

    QString socketPath_;
    platform::UniqueFd lockFd_;  // the lock file, locked while this copy is the first
    QLocalServer* server_ = nullptr;
    std::unique_ptr<QLocalSocket> peer_;  // the running copy, for a second start
    Handler handler_;
};

}  // namespace tavrin::ui
