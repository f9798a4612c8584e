// The transfer engine: address, local file, connecting, socket
// notifications, the HTTP exchange and closing. The FTP data connection is
// in zkDownClsFtp.cpp.
#include "download/zkDownCls.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "download/DateText.h"
#include "download/ErrorCodes.h"
#include "download/Messages.h"
#include "download/Url.h"
#include "platform/SocketSelect.h"
#include "platform/Text.h"

namespace tavrin::download {

namespace {

constexpr std::uint16_t kControlEvents =
    platform::FD_READ | platform::FD_WRITE | platform::FD_CONNECT | platform::FD_CLOSE;

// The longest answer to CONNECT the engine reads.
constexpr size_t kMaxTunnelReply = 16384;

// The status code of a header text: the word after the first space.
int StatusCodeOf(const std::string& header) {
    const size_t space = header.find(' ');
    if (space == std::string::npos) return 0;
    int code = 0;
    for (size_t i = space + 1; i < header.size() && i < space + 4; ++i) {
        if (header[i] < '0' || header[i] > '9') return 0;
        code = code * 10 + (header[i] - '0');
    }
    return code;
}

}  // namespace

// ------------------------------------------------------------ HTTP reader sink

class TzkDownCls::HttpSide final : public IHttpResponseSink {
public:
    explicit HttpSide(TzkDownCls& engine) : e_(engine) {}

    bool WriteBody(const char* data, size_t size) override {
        e_.Touch();
        return e_.file_.Write(data, size);
    }
    bool RestartBody() override { return e_.file_.Restart(); }
    void Message(const std::string& text, int type) override {
        if (type == 2) e_.lastStatus_ = StatusCodeOf(text);
        e_.Message(text, type);
    }
    void Progress(int64_t position) override { e_.Progress(position); }
    void Complete() override { e_.ReportComplete(); }
    void Redirect(const std::string& url) override {
        // The old connection is detached; its socket is closed once the
        // owner's restart has made the new one (or by CloseAll).
        e_.file_.Close();
        e_.linked_ = false;
        e_.DropTls();
        HardCloseSocket(e_.redirectedSocket_);
        e_.redirectedSocket_ = std::exchange(e_.controlSocket_, kNoSocket);
        if (e_.redirectedSocket_ != kNoSocket) platform::AsyncSelect(e_.window_, e_.redirectedSocket_, 0, 0);
        e_.controlOut_.Clear();
        e_.events_.push_back({EngineEvent{EngineEvent::Kind::Redirect, 0, url, 0, {}}});
    }
    void Error(const DownloadError& error) override { e_.Error(error); }

private:
    TzkDownCls& e_;
};

// ------------------------------------------------------------ FTP dialogue sink

class TzkDownCls::FtpSide final : public FtpSink {
public:
    explicit FtpSide(TzkDownCls& engine) : e_(engine) {}

    void SendCommand(const std::string& command) override {
        e_.Touch();
        e_.QueueControl(command + "\r\n");
    }
    void Message(const std::string& text, int type) override { e_.Message(text, type); }
    void Error(const DownloadError& error) override { e_.Error(error); }
    int OpenListen(int portBase) override { return e_.OpenListen(portBase); }
    bool ConnectData(const std::string& host, uint16_t port) override { return e_.ConnectData(host, port); }
    void CloseData() override { e_.CloseData(); }
    void CloseAll() override { e_.CloseSockets(); }
    void RewindFile() override {
        if (!e_.file_.Restart()) {
            e_.CloseSockets();
            e_.Error(DownloadError::Engine(kErrWriteFailed, MsgKey::WriteFailed));
        }
    }
    void Complete() override {
        // An empty file is complete too: the owner hears of its (final)
        // size before the completion, as after a block of data.
        e_.Progress(e_.transfer_.Position);
        e_.ReportComplete();
    }
    void Closed() override { e_.Notify(EngineEvent::Kind::Closed); }

private:
    TzkDownCls& e_;
};

// --------------------------------------------------------------------- engine

TzkDownCls::TzkDownCls(const DownloadSettings& settings, platform::WindowHandle window, ICookieJar* cookies)
    : settings_(settings),
      window_(window),
      cookies_(cookies),
      http_(std::make_unique<HttpSide>(*this)),
      ftp_(std::make_unique<FtpSide>(*this)) {}

TzkDownCls::~TzkDownCls() { CloseSockets(); }

void TzkDownCls::Message(const std::string& text, int type) {
    events_.push_back({EngineEvent{EngineEvent::Kind::Message, type, text, 0, {}}});
}

void TzkDownCls::Error(DownloadError error) {
    events_.push_back({EngineEvent{EngineEvent::Kind::Error, 0, {}, 0, std::move(error)}});
}

void TzkDownCls::Progress(int64_t position) {
    events_.push_back({EngineEvent{EngineEvent::Kind::Progress, 0, {}, position, {}}});
}

void TzkDownCls::Notify(EngineEvent::Kind kind) { events_.push_back({EngineEvent{kind, 0, {}, 0, {}}}); }

void TzkDownCls::ReportComplete() {
    // A fresh copy begun when the transfer had to start over takes the
    // local file's place only now that it is whole.
    if (!file_.Commit()) {
        CloseSockets();
        Error(DownloadError::Engine(kErrWriteFailed, MsgKey::WriteFailed));
        return;
    }
    Notify(EngineEvent::Kind::Complete);
}

std::optional<EngineEvent> TzkDownCls::NextEvent() {
    while (!events_.empty()) {
        Queued next = std::move(events_.front());
        events_.pop_front();
        if (!next.SendRequest) return std::move(next.Event);
        // The owner has taken every event before the request and has not
        // closed the connection meanwhile.
        if (controlSocket_ != kNoSocket) SendRequest();
    }
    return std::nullopt;
}

char* TzkDownCls::Block() {
    // One block buffer, reused for every receive, so a body is never held
    // in memory beyond one block.
    if (block_.size() < kDataBlockSize) block_.resize(kDataBlockSize);
    return block_.data();
}

void TzkDownCls::StartDownload(const std::string& url, const std::string& localFile, bool keepPosition,
                               int64_t startPos) {
    // A running transfer of this engine is abandoned, and what it had still
    // to say with it.
    events_.clear();
    file_.Close();
    CloseSockets();
    Touch();

    const DownloadSettings& s = settings_;
    const UrlCredentials credentials =
        target_ ? UrlCredentials{target_->HttpUserName, target_->HttpPassword, target_->FtpUserName,
                                 target_->FtpPassword}
                : UrlCredentials{s.HttpUserName, s.HttpPassword, s.FtpUserName, s.FtpPassword};
    auto parsed = ParseUrl(url, credentials);
    if (parsed && target_) {
        // A redirect: credentials never follow it to another server, and an
        // https:// answer that sends us to http:// gets no Authorization
        // (it would cross the network in the clear).
        const bool otherServer =
            !platform::EqualsNoCase(parsed->Server, target_->Server) || parsed->Port != target_->Port;
        if (otherServer) parsed = ParseUrl(url);
        if (parsed && (otherServer || (target_->IsHttps && !parsed->IsHttps))) parsed->UseHttpUser = false;
    }
    // An FTP server is asked for the decoded path (through a proxy the
    // address goes as it is).
    const auto ftpPath = parsed && parsed->IsFtp && !s.UseProxy ? FtpPathFromUrlPath(parsed->Path) : std::nullopt;
    if (!parsed || (parsed->IsFtp && !s.UseProxy && !ftpPath)) {
        Error(DownloadError::Engine(kErrInvalidAddress, MsgKey::InvalidAddress));
        return;
    }
    target_ = std::move(*parsed);
    localFile_ = localFile;
    // An ftp:// address goes to a proxy as an HTTP request.
    isFtp_ = target_->IsFtp && !s.UseProxy;

    if (startPos < 0) startPos = 0;
    transfer_.ContentFilename = target_->ContentFilename;
    transfer_.CurrentURL = url;
    transfer_.Position = startPos;
    transfer_.FileLength = -1;
    transfer_.StartOffset = startPos;
    lastStatus_ = 0;
    keepPosition_ = keepPosition;
    localAddress_.clear();
    peerAddress_.clear();
    reader_.reset();
    dialogue_.reset();
    if (isFtp_) {
        dialogue_ = std::make_unique<FtpDialogue>(s, FtpLogin{target_->FtpUserName, target_->FtpPassword, *ftpPath},
                                                  transfer_, *ftp_);
    } else {
        reader_ = std::make_unique<HttpResponseReader>(transfer_, *http_, s.LanguageID);
    }

    if (!file_.Open(localFile_, keepPosition, startPos)) {
        // Fetching into a file that cannot be opened would only lose the data.
        Error(DownloadError::Engine(kErrWriteFailed, MsgKey::WriteFailed));
        return;
    }
    Connect();
}

void TzkDownCls::Connect() {
    const DownloadSettings& s = settings_;
    Touch();
    const std::string& host = s.UseProxy ? s.ProxyServer : Server();
    const auto port = static_cast<uint16_t>(s.UseProxy ? s.ProxyPort : target_->Port);

    Message(MessageText(s.UseProxy ? MsgKey::ResolvingProxy : MsgKey::ResolvingServer, s.LanguageID, host), 0);
    const ResolvedAddress resolved = ResolveIPv4(host);
    if (resolved.error != 0) {
        Error(DownloadError::Socket(resolved.error,
                                    s.UseProxy ? MsgKey::ProxyResolveFailed : MsgKey::ServerResolveFailed, host));
        return;
    }
    Message(MessageText(s.UseProxy ? MsgKey::ProxyResolved : MsgKey::ServerResolved, s.LanguageID, host,
                        DottedText(resolved.address)),
            0);

    Message(MessageText(MsgKey::CreatingSocket, s.LanguageID), 0);
    int fd = NewStreamSocket();
    if (fd < 0) {
        Error(DownloadError::Socket(errno, MsgKey::SocketFailed));
        return;
    }
    // The connection a redirect left can go now that this one has its number.
    HardCloseSocket(redirectedSocket_);
    if (const int rc = platform::AsyncSelect(window_, fd, kSocketMessage, kControlEvents); rc != 0) {
        HardCloseSocket(fd);
        Error(DownloadError::Socket(rc, MsgKey::SelectFailed));
        return;
    }
    controlSocket_ = fd;
    controlOut_.Clear();

    Message(MessageText(MsgKey::Connecting, s.LanguageID, Server()), 0);
    if (const int rc = StartConnect(fd, resolved.address, port); rc != 0) {
        HardCloseSocket(controlSocket_);
        Error(DownloadError::Socket(rc, MsgKey::ConnectFailed, Server()));
        return;
    }
    Touch();
}

void TzkDownCls::CloseAll() {
    events_.clear();
    CloseSockets();
}

void TzkDownCls::CloseSockets() {
    DropTls();
    HardCloseSocket(controlSocket_);
    HardCloseSocket(dataSocket_);
    HardCloseSocket(listenSocket_);
    HardCloseSocket(redirectedSocket_);
    controlOut_.Clear();
    file_.Close();
    linked_ = false;
    dataLinked_ = false;
}

void TzkDownCls::DropTls() {
    // close_notify goes out (as far as the socket takes it now) before the
    // socket is closed, so the server sees a clean end.
    if (tls_ && controlSocket_ != kNoSocket) tls_->Shutdown();
    tls_.reset();
    link_ = Link::Plain;
    tunnelReply_.clear();
}

void TzkDownCls::HandleSocketMessage(int socket, std::uint16_t event, int error) {
    if (socket == kNoSocket) return;

    if (socket == controlSocket_) {
        switch (event) {
            case platform::FD_CONNECT: OnControlConnected(error); break;
            case platform::FD_READ:
                if (error != 0) Error(DownloadError::Socket(error, MsgKey::SystemError));
                if (socket != controlSocket_) break;
                switch (link_) {
                    case Link::Plain: ReadControl(); break;
                    case Link::Tunnel: ReadTunnelReply(); break;
                    case Link::Handshake: ContinueHandshake(); break;
                    case Link::Secure: ReadSecure(); break;
                }
                break;
            case platform::FD_WRITE:
                if (link_ == Link::Handshake) {
                    ContinueHandshake();
                } else {
                    FlushControl();
                    // A TLS read that had to write first goes on now.
                    if (link_ == Link::Secure && socket == controlSocket_) ReadSecure();
                }
                break;
            case platform::FD_CLOSE: OnSocketClosed(socket, error); break;
            default: break;
        }
    } else if (socket == dataSocket_) {
        switch (event) {
            case platform::FD_CONNECT: OnDataConnected(error); break;
            case platform::FD_READ:
                if (error != 0) Error(DownloadError::Socket(error, MsgKey::SystemError));
                if (socket == dataSocket_) ReadData();
                break;
            case platform::FD_CLOSE: OnSocketClosed(socket, error); break;
            default: break;
        }
    } else if (socket == listenSocket_ && event == platform::FD_ACCEPT) {
        AcceptData();
    }
    // Anything else is a notification for a socket this engine has closed.
}

void TzkDownCls::OnControlConnected(int error) {
    if (error != 0) {
        HardCloseSocket(controlSocket_);
        Error(DownloadError::Socket(error, MsgKey::ConnectFailedWithReason, Server()));
        return;
    }
    linked_ = true;
    Touch();
    if (isFtp_ && localAddress_.empty()) {
        int localPort = 0;
        LocalEndOf(controlSocket_, localAddress_, localPort);
        PeerAddressOf(controlSocket_, peerAddress_);
        if (dialogue_) dialogue_->OnConnected(localAddress_, localPort, peerAddress_);
    }
    if (!isFtp_ && target_->IsHttps) {
        // The owner hears of the connection once it is secured.
        if (settings_.UseProxy) {
            link_ = Link::Tunnel;
            tunnelReply_.clear();
            const std::string authority = Server() + ":" + std::to_string(target_->Port);
            Message(MessageText(MsgKey::Tunnelling, settings_.LanguageID, authority), 0);
            const std::string request = BuildConnectRequest(settings_, *target_);
            Message(request.substr(0, request.size() - 4), 1);
            QueueControl(request);
        } else {
            StartTls();
        }
        return;
    }
    Notify(EngineEvent::Kind::Connected);
    // FTP waits for the server's greeting; HTTP asks once the owner has
    // heard of the connection (and has not closed it).
    if (!isFtp_) events_.push_back({EngineEvent{}, true});
}

void TzkDownCls::ReadTunnelReply() {
    Touch();
    char buffer[2048];
    ssize_t n;
    do {
        n = ::recv(controlSocket_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;  // the end follows as FD_CLOSE
    tunnelReply_.append(buffer, static_cast<size_t>(n));
    const size_t end = tunnelReply_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (tunnelReply_.size() > kMaxTunnelReply) {
            CloseSockets();
            Error(DownloadError::Engine(kErrBadResponse, MsgKey::BadResponse));
        }
        return;
    }
    const std::string header = tunnelReply_.substr(0, end);
    // A tunnel's first bytes come from the server, after our hello: anything
    // after the proxy's 2xx header would be taken for them. (A refusal may
    // carry a body; it is not read.)
    const bool extra = tunnelReply_.size() > end + 4;
    Message(header, 2);
    const int status = header.starts_with("HTTP/1.") ? StatusCodeOf(header) : 0;
    lastStatus_ = status;
    if (status < 100 || (extra && status / 100 == 2)) {
        CloseSockets();
        Error(DownloadError::Engine(kErrBadResponse, MsgKey::BadResponse));
        return;
    }
    if (status / 100 != 2) {
        const size_t lineEnd = header.find("\r\n");
        const std::string statusLine = header.substr(0, lineEnd);
        const size_t reason = statusLine.find(' ', statusLine.find(' ') + 1);
        CloseSockets();
        Error(DownloadError::HttpStatus(status, MsgKey::PeerText,
                                        reason == std::string::npos ? statusLine : statusLine.substr(reason + 1)));
        return;
    }
    tunnelReply_.clear();
    StartTls();
}

void TzkDownCls::StartTls() {
    if (!tlsContext_ || tlsContext_->ExtraCaFile() != settings_.ExtraCaFile) {
        std::string problem;
        tlsContext_ = TlsContext::Create(settings_.ExtraCaFile, problem);
        if (!tlsContext_) {
            CloseSockets();
            Message(problem, 0);
            Error(DownloadError::Engine(kErrTlsHandshake, MsgKey::TlsHandshakeFailed, Server()));
            return;
        }
    }
    Message(MessageText(MsgKey::TlsHandshaking, settings_.LanguageID, Server()), 0);
    tls_ = std::make_unique<TlsChannel>(tlsContext_, controlSocket_, Server());
    link_ = Link::Handshake;
    ContinueHandshake();
}

void TzkDownCls::ContinueHandshake() {
    Touch();
    switch (tls_->Handshake()) {
        case TlsStatus::Done:
            link_ = Link::Secure;
            Message(MessageText(MsgKey::TlsEstablished, settings_.LanguageID, Server(), tls_->Description()), 0);
            Notify(EngineEvent::Kind::Connected);
            events_.push_back({EngineEvent{}, true});
            break;
        case TlsStatus::WantWrite: platform::ReenableSelect(controlSocket_, platform::FD_WRITE); break;
        case TlsStatus::WantRead: break;  // the next FD_READ goes on
        default: FailTls(); break;
    }
}

void TzkDownCls::FailTls() {
    DownloadError failure = tls_->Failure();
    if (!tls_->Detail().empty()) Message(tls_->Detail(), 0);
    CloseSockets();
    Error(std::move(failure));
}

void TzkDownCls::ReadSecure() {
    Touch();
    char* block = Block();
    // One read gives at most one record; the reader gets a block of them
    // at a time. A step reads one block, as on a plain connection, and the
    // socket's next FD_READ brings the rest; but what OpenSSL has already
    // taken from the socket raises no notification, so that is read now.
    while (tls_ && controlSocket_ != kNoSocket) {
        size_t filled = 0;
        TlsIo io;
        do {
            io = tls_->Read(block + filled, kDataBlockSize - filled);
            if (io.status == TlsStatus::Done) filled += io.bytes;
        } while (io.status == TlsStatus::Done && filled < kDataBlockSize);
        if (filled > 0 && reader_) {
            reader_->Feed(block, filled);
            // The reader may have closed or redirected the connection.
            if (!tls_ || controlSocket_ == kNoSocket) return;
        }
        switch (io.status) {
            case TlsStatus::Done:
                if (tls_->HasBuffered()) continue;
                break;
            case TlsStatus::WantRead: break;
            case TlsStatus::WantWrite: platform::ReenableSelect(controlSocket_, platform::FD_WRITE); break;
            case TlsStatus::Closed:
                // The stream's end, with or without close_notify: the
                // connection is over whatever the socket says later.
                HardCloseSocket(controlSocket_);
                OnControlClosed();
                return;
            case TlsStatus::Failed: FailTls(); return;
        }
        break;
    }
    if (tls_ && !controlOut_.Empty()) FlushSecure();
}

void TzkDownCls::FlushSecure() {
    while (tls_ && !controlOut_.Empty()) {
        const std::string_view pending = controlOut_.Pending();
        const TlsIo io = tls_->Write(pending.data(), pending.size());
        switch (io.status) {
            case TlsStatus::Done: controlOut_.Consume(io.bytes); continue;
            case TlsStatus::WantWrite: platform::ReenableSelect(controlSocket_, platform::FD_WRITE); return;
            case TlsStatus::WantRead: return;  // ReadSecure sends the rest
            default: FailTls(); return;
        }
    }
}

void TzkDownCls::SendRequest() {
    std::optional<HttpRequestText> request =
        BuildHttpRequest(settings_, *target_, transfer_.StartOffset, cookies_, LocalToday());
    if (!request) {
        // Nothing is sent: a request cut to fit would ask for something else.
        CloseSockets();
        Error(DownloadError::Engine(kErrInvalidAddress, MsgKey::RequestTooLong));
        return;
    }
    QueueControl(request->Text);
    Message(request->LogText, 1);
}

void TzkDownCls::QueueControl(std::string_view bytes) {
    controlOut_.Append(bytes);
    FlushControl();
}

void TzkDownCls::FlushControl() {
    if (controlSocket_ == kNoSocket || controlOut_.Empty()) return;
    Touch();
    if (link_ == Link::Secure) {
        FlushSecure();
        return;
    }
    const int rc = controlOut_.Flush(controlSocket_);
    if (rc == EAGAIN) {
        // The rest goes out when the socket can take it again.
        platform::ReenableSelect(controlSocket_, platform::FD_WRITE);
    } else if (rc != 0) {
        Error(DownloadError::Socket(rc, MsgKey::SystemError));
    }
}

void TzkDownCls::ReadControl() {
    Touch();
    // An FTP control read has its own small buffer: the data connection's
    // reads use the big one.
    if (isFtp_ && controlBlock_.size() < kControlBlockSize) controlBlock_.resize(kControlBlockSize);
    const size_t limit = isFtp_ ? kControlBlockSize : kDataBlockSize;
    char* block = isFtp_ ? controlBlock_.data() : Block();
    ssize_t n;
    do {
        n = ::recv(controlSocket_, block, limit, 0);
    } while (n < 0 && errno == EINTR);
    // Nothing read: the end or a failure of the connection follows as FD_CLOSE.
    if (n <= 0) return;
    if (isFtp_) {
        if (dialogue_) dialogue_->OnControlData(std::string_view(block, static_cast<size_t>(n)));
    } else {
        if (reader_) reader_->Feed(block, static_cast<size_t>(n));
    }
}

void TzkDownCls::OnSocketClosed(int socket, int error) {
    // The close comes after every notification of data that arrived before
    // it, so nothing of this connection is left to read.
    if (error != 0) Error(DownloadError::Socket(error, MsgKey::SystemError));
    if (socket == controlSocket_ && link_ == Link::Handshake) {
        // The server ended the connection during the handshake: OpenSSL
        // reads what it sent last (an alert, or plain text) and names it.
        if (tls_->Handshake() == TlsStatus::Failed) {
            FailTls();
        } else {
            CloseSockets();
            Error(DownloadError::Engine(kErrTlsHandshake, MsgKey::TlsHandshakeFailed, Server()));
        }
        return;
    }
    if (socket == controlSocket_ && link_ == Link::Tunnel) {
        CloseSockets();
        Error(DownloadError::Engine(kErrBadResponse, MsgKey::BadResponse));
        return;
    }
    if (socket == controlSocket_ && link_ == Link::Secure && error == 0) {
        // Whatever the socket still held is read first; that ends the
        // connection too.
        ReadSecure();
        if (controlSocket_ == kNoSocket) return;
    }
    if (socket == controlSocket_) {
        HardCloseSocket(controlSocket_);
        OnControlClosed();
    } else {
        HardCloseSocket(dataSocket_);
        OnDataClosed();
    }
}

void TzkDownCls::OnControlClosed() {
    if (isFtp_ && dialogue_) {
        // The dialogue keeps the data connection open while it still brings
        // bytes; an FTP transfer never completes by this event.
        linked_ = false;
        dialogue_->OnControlClosed();
        return;
    }
    bool complete = !isFtp_ && reader_ && reader_->CompleteOnClose();
    // Over TLS a body that only the end of the connection ends is whole only
    // when the server said so with close_notify: an end without it may be
    // an attacker cutting the stream.
    if (complete && tls_ && !tls_->PeerClosedCleanly() && !reader_->Finished()) complete = false;
    CloseSockets();
    Notify(EngineEvent::Kind::Closed);
    if (complete) ReportComplete();
}

std::string TzkDownCls::NormalizeDate() const { return download::NormalizeDate(transfer_.LastModified); }

int TzkDownCls::FtpState() const { return dialogue_ ? dialogue_->FtpState() : 0; }
bool TzkDownCls::TypeISent() const { return dialogue_ && dialogue_->TypeISent(); }
bool TzkDownCls::Resumable() const { return dialogue_ && dialogue_->Resumable(); }
std::string TzkDownCls::DataHost() const { return dialogue_ ? dialogue_->DataHost() : std::string(); }
uint16_t TzkDownCls::DataPort() const { return dialogue_ ? dialogue_->DataPort() : 21; }
int TzkDownCls::ListenPortBase() const { return dialogue_ ? dialogue_->ListenPortBase() : settings_.ListenPort; }

}  // namespace tavrin::download
