// The transfer engine's FTP data connection: the PORT listening socket, the
// PASV connect, reading the data into the local file and its end. The
// control dialogue itself is FtpDialogue.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

#include "download/ErrorCodes.h"
#include "download/Messages.h"
#include "download/zkDownCls.h"
#include "platform/SocketSelect.h"

namespace tavrin::download {

namespace {

// ConnectData registers these events. AcceptData registers only read and close, because the socket
// it accepts is already connected.
constexpr std::uint16_t kDataEvents = platform::FD_READ | platform::FD_CONNECT | platform::FD_CLOSE;

}  // namespace

int TzkDownCls::OpenListen(int portBase) {
    HardCloseSocket(listenSocket_);
    if (localAddress_.empty()) {
        int ignored = 0;
        // The address is worked out only while localAddress_ is empty; later calls on this engine
        // reuse it.
        if (controlSocket_ == kNoSocket || !LocalEndOf(controlSocket_, localAddress_, ignored)) {
            localAddress_ = "127.0.0.1";
        }
    }
    int fd = NewStreamSocket();
    if (fd < 0) {
        Error(DownloadError::Socket(errno, MsgKey::SocketFailed));
        return -1;
    }
    if (const int rc = platform::AsyncSelect(window_, fd, kSocketMessage, platform::FD_ACCEPT); rc != 0) {
        HardCloseSocket(fd);
        Error(DownloadError::Socket(rc, MsgKey::SelectFailed));
        return -1;
    }
    // Only the address the server reached us on is offered: the port is not
    // opened on every interface of the machine.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // If the stored address is not IPv4 text, the bind falls back to every interface.
    if (::inet_pton(AF_INET, localAddress_.c_str(), &local.sin_addr) != 1) local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Starts as EADDRINUSE so that a portBase above 65535, where no port is tried, still reports
    // an address-in-use failure.
    int error = EADDRINUSE;
    for (int port = portBase < 1 ? 1 : portBase; port <= 65535; ++port) {
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            error = errno;
            // A port that is taken or not permitted moves the search to the next one. Any other
            // bind failure ends the search.
            if (error == EADDRINUSE || error == EACCES) continue;
            break;
        }
        if (::listen(fd, 1) != 0) {
            error = errno;
            break;
        }
        listenSocket_ = fd;
        return port;
    }
    HardCloseSocket(fd);
    Error(DownloadError::Socket(error, MsgKey::SocketFailed));
    return -1;
}

// The host must be numeric IPv4 text; a name is reported as host not found, without a lookup. On
// success the connect is still pending, and its result arrives through OnDataConnected.
bool TzkDownCls::ConnectData(const std::string& host, uint16_t port) {
    HardCloseSocket(dataSocket_);
    dataLinked_ = false;
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) {
        Error(DownloadError::Socket(kErrHostNotFound, MsgKey::ConnectFailed, host));
        return false;
    }
    int fd = NewStreamSocket();
    if (fd < 0) {
        Error(DownloadError::Socket(errno, MsgKey::SocketFailed));
        return false;
    }
    if (const int rc = platform::AsyncSelect(window_, fd, kSocketMessage, kDataEvents); rc != 0) {
        HardCloseSocket(fd);
        Error(DownloadError::Socket(rc, MsgKey::SelectFailed));
        return false;
    }
    if (const int rc = StartConnect(fd, address, port); rc != 0) {
        HardCloseSocket(fd);
        Error(DownloadError::Socket(rc, MsgKey::ConnectFailed, host));
        return false;
    }
    // dataLinked_ stays false until the connect notification reports success.
    dataSocket_ = fd;
    Touch();
    return true;
}

void TzkDownCls::CloseData() {
    HardCloseSocket(dataSocket_);
    HardCloseSocket(listenSocket_);
    dataLinked_ = false;
}

// error comes from the connect notification; nonzero closes the data socket and reports the
// failure against DataHost().
void TzkDownCls::OnDataConnected(int error) {
    if (error != 0) {
        HardCloseSocket(dataSocket_);
        Error(DownloadError::Socket(error, MsgKey::ConnectFailedWithReason, DataHost()));
        return;
    }
    Touch();
    dataLinked_ = true;
    if (dialogue_) dialogue_->OnDataConnected();
}

// Runs when the listening socket has a pending connection. EAGAIN means none is waiting yet, so it
// returns quietly.
void TzkDownCls::AcceptData() {
    int fd;
    do {
        fd = ::accept4(listenSocket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        const int error = errno;
        Error(DownloadError::Socket(error, MsgKey::AcceptFailed, Server()));
        return;
    }
    if (const int rc = platform::AsyncSelect(window_, fd, kSocketMessage, platform::FD_READ | platform::FD_CLOSE);
        rc != 0) {
        HardCloseSocket(fd);
        Error(DownloadError::Socket(rc, MsgKey::SelectFailed));
        return;
    }
    // The accepted socket replaces any previous data socket. The listener is closed after this one
    // connection, matching its backlog of 1.
    HardCloseSocket(dataSocket_);
    dataSocket_ = fd;
    HardCloseSocket(listenSocket_);
    Touch();
    dataLinked_ = true;
    if (dialogue_) dialogue_->OnDataConnected();
}

void TzkDownCls::ReadData() {
    Touch();
    char* block = Block();
    ssize_t n;
    do {
        n = ::recv(dataSocket_, block, kDataBlockSize, 0);
    } while (n < 0 && errno == EINTR);
    // A zero or failed receive writes nothing and leaves Position unchanged.
    if (n <= 0) return;  // the end of the connection follows as FD_CLOSE
    if (!file_.Write(block, static_cast<size_t>(n))) {
        // Later blocks would land at the wrong offset: the transfer ends here
        // with the bytes before the failed block in place.
        CloseSockets();
        Error(DownloadError::Engine(kErrWriteFailed, MsgKey::WriteFailed));
        return;
    }
    // Position advances only by bytes the file accepted.
    transfer_.Position += n;
    Progress(transfer_.Position);
}

// With a dialogue, the FTP side decides what follows the end of the data; without one, every
// socket is closed.
void TzkDownCls::OnDataClosed() {
    dataLinked_ = false;
    if (dialogue_) {
        dialogue_->OnDataClosed();
    } else {
        CloseSockets();
    }
}

}  // namespace tavrin::download
