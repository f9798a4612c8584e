// One running copy per user.
#include "app/ui/shell/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/model/StartupCommand.h"

namespace tavrin::ui {
namespace {

constexpr char kReceipt = '\x01';

// A socket file we may talk to: ours, or none at all.
bool OwnedByUs(const QString& path) {
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return true;
    return st.st_uid == ::getuid();
}

}  // namespace

TSingleInstance::TSingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

TSingleInstance::~TSingleInstance() {
    if (server_ != nullptr) server_->close();  // removes the socket file
    // lockFd_ goes after this body: closing it releases the lock.
}

QString TSingleInstance::DefaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/tavrin-instance");
    }
    return QDir::tempPath() + QStringLiteral("/tavrin-instance-%1").arg(::getuid());
}

TSingleInstance::Role TSingleInstance::Claim(int waitMs) {
    const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
    lockFd_.reset(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat st{};
    if (lockFd_ && (::fstat(lockFd_.get(), &st) != 0 || st.st_uid != ::getuid())) lockFd_.reset();
    const bool locked = lockFd_ && ::flock(lockFd_.get(), LOCK_EX | LOCK_NB) == 0;
    if (locked) {
        if (Listen()) return Role::First;
        // A socket file is there although no copy holds the lock: talk to it
        // before taking it over, in case a copy without the lock serves it.
        if (ConnectOnce(std::min(waitMs, 1000))) return Role::Second;
        if (!OwnedByUs(socketPath_)) return Role::Unavailable;
        QLocalServer::removeServer(socketPath_);
        return Listen() ? Role::First : Role::Unavailable;
    }
    if (lockFd_) {
        lockFd_.reset();
    } else if (ConnectOnce(std::min(waitMs, 1000))) {
        return Role::Second;  // no lock file possible: the socket decides
    } else if (Listen()) {
        return Role::First;
    }
    // Another copy holds the lock; it may still be starting up.
    const int stepMs = 100;
    for (int waited = 0; waited <= waitMs; waited += stepMs) {
        if (ConnectOnce(stepMs)) return Role::Second;
        QThread::msleep(stepMs);
    }
    return Role::Unavailable;
}

bool TSingleInstance::ConnectOnce(int waitMs) {
    if (!OwnedByUs(socketPath_)) return false;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath_);
    if (!socket->waitForConnected(waitMs)) return false;
    peer_ = std::move(socket);
    return true;
}

bool TSingleInstance::Listen() {
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) {
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timer->start(kReceiveTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, [socket] { socket->deleteLater(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer] {
            if (!timer->isActive()) return;
            buffer->append(socket->readAll());
            const qsizetype nul = buffer->indexOf('\0');
            if (nul >= 0) {
                timer->stop();
                Finish(socket, buffer->left(nul + 1));
            } else if (static_cast<std::size_t>(buffer->size()) > model::kMaxHandOverBytes) {
                timer->stop();
                socket->abort();  // no argument is this long
            }
        });
    }
}

void TSingleInstance::Finish(QLocalSocket* socket, const QByteArray& payload) {
    // The handler only stores the command; it never waits.
    if (handler_) handler_(payload);
    socket->write(&kReceipt, 1);
    socket->disconnectFromServer();
}

bool TSingleInstance::HandOver(const QByteArray& payload, int waitMs) {
    if (!peer_) return false;
    if (payload.isEmpty()) {
        peer_->disconnectFromServer();
        return true;
    }
    peer_->write(payload);
    if (!peer_->waitForBytesWritten(waitMs)) return false;
    // Wait for the receipt; the running copy confirms once it stored the
    // command, as a synchronous message would return.
    while (peer_->bytesAvailable() == 0) {
        if (!peer_->waitForReadyRead(waitMs)) return false;
    }
    return peer_->read(1) == QByteArray(1, kReceipt);
}

}  // namespace tavrin::ui
