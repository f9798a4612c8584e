// The transfer engine: address, local file, connecting, socket
// notifications, the HTTP exchange and closing. The FTP data connection is
// in zkDownClsFtp.cpp.
#include "download/zkDownCls.h"

#include <sys/socket.h>

#include <cerrno>

#include "download/DateText.h"
#include "download/ErrorCodes.h"
#include "download/Messages.h"
#include "download/Url.h"
#include "platform/MessageLoop.h"
#include "platform/SocketSelect.h"

namespace tavrin::download {

namespace {

constexpr std::uint16_t kControlEvents =
    platform::FD_READ | platform::FD_WRITE | platform::FD_CONNECT | platform::FD_CLOSE;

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
    void Progress(int64_t position) override {
        if (e_.ProgressProc) e_.ProgressProc(position);
    }
    void Complete() override { e_.ReportComplete(); }
    void Redirect(const std::string& url) override {
        // The old connection is detached first: the owner starts the new one
        // from inside RedirectProc, and only then is the old socket closed, so
        // the new socket cannot get the old one's number while notifications
        // for that may still be queued.
        e_.file_.Close();
        e_.linked_ = false;
        int old = e_.controlSocket_;
        if (old != kNoSocket) platform::AsyncSelect(e_.Window, old, 0, 0);
        e_.controlSocket_ = kNoSocket;
        e_.controlOut_.Clear();
        std::string target = url;
        if (e_.RedirectProc) e_.RedirectProc(target);
        HardCloseSocket(old);
    }
    void Error(int code, const std::string& text) override { e_.Error(code, text); }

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
    void Error(int code, const std::string& text) override { e_.Error(code, text); }
    int OpenListen(int portBase) override { return e_.OpenListen(portBase); }
    bool ConnectData(const std::string& host, uint16_t port) override { return e_.ConnectData(host, port); }
    void CloseData() override { e_.CloseData(); }
    void CloseAll() override { e_.CloseAll(); }
    void RewindFile() override {
        if (!e_.file_.Restart()) {
            e_.CloseAll();
            e_.Error(kErrWriteFailed, MessageText(MsgKey::WriteFailed, e_.LanguageID));
        }
    }
    void Complete() override {
        // An empty file is complete too: the owner hears of its (final)
        // size before the completion, as after a block of data.
        const uint64_t epoch = e_.epoch_;
        if (e_.ProgressProc) e_.ProgressProc(e_.transfer_.Position);
        if (epoch == e_.epoch_) e_.ReportComplete();
    }
    void Closed() override {
        if (e_.ClosedProc) e_.ClosedProc();
    }

private:
    TzkDownCls& e_;
};

// --------------------------------------------------------------------- engine

TzkDownCls::TzkDownCls(ICookieJar* cookies)
    : cookies_(cookies),
      http_(std::make_unique<HttpSide>(*this)),
      ftp_(std::make_unique<FtpSide>(*this)) {}

TzkDownCls::~TzkDownCls() { CloseAll(); }

// The reader or dialogue of the previous start may be on the call stack
// (a redirect restarts from inside the reader): it is kept until the
// notification being handled has returned.
void TzkDownCls::Retire() {
    if (busy_ > 0) {
        if (reader_) retiredReaders_.push_back(std::move(reader_));
        if (dialogue_) retiredDialogues_.push_back(std::move(dialogue_));
    }
    reader_.reset();
    dialogue_.reset();
}

void TzkDownCls::Message(const std::string& text, int type) {
    if (MessageProc) MessageProc(text, type);
}

void TzkDownCls::Error(int code, const std::string& text) {
    if (ErrorProc) ErrorProc(code, text);
}

void TzkDownCls::ReportComplete() {
    // A fresh copy begun when the transfer had to start over takes the
    // local file's place only now that it is whole.
    if (!file_.Commit()) {
        CloseAll();
        Error(kErrWriteFailed, MessageText(MsgKey::WriteFailed, LanguageID));
        return;
    }
    if (CompleteProc) CompleteProc();
}

char* TzkDownCls::Block() {
    // One block buffer, reused for every receive, so a body is never held
    // in memory beyond one block.
    if (block_.size() < kDataBlockSize) block_.resize(kDataBlockSize);
    return block_.data();
}

void TzkDownCls::StartDownload(const std::string& url, const std::string& localFile, bool keepPosition,
                               int64_t startPos) {
    const auto parsed = ParseUrl(url, UrlCredentials{HttpUserName, HttpPassword, FtpUserName, FtpPassword});
    // An FTP server is asked for the decoded path (through a proxy the
    // address goes as it is).
    const auto ftpPath = parsed && parsed->IsFtp && !UseProxy ? FtpPathFromUrlPath(parsed->Path) : std::nullopt;
    if (!parsed || (parsed->IsFtp && !UseProxy && !ftpPath)) {
        Error(kErrInvalidAddress, MessageText(MsgKey::InvalidAddress, LanguageID));
        return;
    }
    IsFtp = parsed->IsFtp;
    SchemePrefix = parsed->SchemePrefix;
    Server = parsed->Server;
    Port = parsed->Port;
    Path = parsed->Path;
    UseHttpUser = parsed->UseHttpUser;
    HttpUserName = parsed->HttpUserName;
    HttpPassword = parsed->HttpPassword;
    FtpUserName = parsed->FtpUserName;
    FtpPassword = parsed->FtpPassword;
    LocalFile = localFile;

    // A running transfer of this engine is abandoned.
    file_.Close();
    if (linked_ || controlSocket_ != kNoSocket || dataSocket_ != kNoSocket || listenSocket_ != kNoSocket) CloseAll();
    ++epoch_;
    Touch();

    if (startPos < 0) startPos = 0;
    transfer_.ContentFilename = parsed->ContentFilename;
    transfer_.CurrentURL = url;
    transfer_.Position = startPos;
    transfer_.FileLength = -1;
    transfer_.StartOffset = startPos;
    lastStatus_ = 0;
    if (UseProxy) {
        // An ftp:// address goes to the proxy as an HTTP request.
        IsFtp = false;
    }
    keepPosition_ = keepPosition;
    localAddress_.clear();
    peerAddress_.clear();
    Retire();
    if (IsFtp) {
        FtpSettings settings;
        settings.FtpUserName = FtpUserName;
        settings.FtpPassword = FtpPassword;
        settings.Path = *ftpPath;
        settings.UsePortMode = UsePortMode;
        settings.ListenPortBase = ListenPortBase;
        settings.LanguageId = LanguageID;
        dialogue_ = std::make_unique<FtpDialogue>(std::move(settings), transfer_, *ftp_);
    } else {
        // The reader takes its texts' language when made.
        reader_ = std::make_unique<HttpResponseReader>(transfer_, *http_, LanguageID);
    }

    if (!file_.Open(LocalFile, keepPosition, startPos)) {
        // Fetching into a file that cannot be opened would only lose the data.
        Error(kErrWriteFailed, MessageText(MsgKey::WriteFailed, LanguageID));
        return;
    }
    Connect();
}

void TzkDownCls::Connect() {
    const uint64_t epoch = epoch_;
    Touch();
    const std::string& host = UseProxy ? ProxyServer : Server;
    const uint16_t port = UseProxy ? ProxyPort : Port;

    Message(MessageText(UseProxy ? MsgKey::ResolvingProxy : MsgKey::ResolvingServer, LanguageID, host), 0);
    if (epoch != epoch_) return;
    const ResolvedAddress resolved = ResolveIPv4(host);
    if (resolved.error != 0) {
        Error(resolved.error,
              MessageText(UseProxy ? MsgKey::ProxyResolveFailed : MsgKey::ServerResolveFailed, LanguageID, host));
        return;
    }
    Message(MessageText(UseProxy ? MsgKey::ProxyResolved : MsgKey::ServerResolved, LanguageID, host,
                        DottedText(resolved.address)),
            0);
    if (epoch != epoch_) return;

    Message(MessageText(MsgKey::CreatingSocket, LanguageID), 0);
    if (epoch != epoch_) return;
    int fd = NewStreamSocket();
    if (fd < 0) {
        Error(errno, MessageText(MsgKey::SocketFailed, LanguageID));
        return;
    }
    if (const int rc = platform::AsyncSelect(Window, fd, kSocketMessage, kControlEvents); rc != 0) {
        HardCloseSocket(fd);
        Error(rc, MessageText(MsgKey::SelectFailed, LanguageID));
        return;
    }
    controlSocket_ = fd;
    controlOut_.Clear();

    Message(MessageText(MsgKey::Connecting, LanguageID, Server), 0);
    if (epoch != epoch_ || controlSocket_ != fd) return;
    if (const int rc = StartConnect(fd, resolved.address, port); rc != 0) {
        HardCloseSocket(controlSocket_);
        Error(rc, MessageText(MsgKey::ConnectFailed, LanguageID, Server));
        return;
    }
    Touch();
}

void TzkDownCls::CloseAll() {
    ++epoch_;
    HardCloseSocket(controlSocket_);
    HardCloseSocket(dataSocket_);
    HardCloseSocket(listenSocket_);
    controlOut_.Clear();
    file_.Close();
    linked_ = false;
    dataLinked_ = false;
}

void TzkDownCls::HandleSocketMessage(int socket, std::uint16_t event, int error) {
    if (socket == kNoSocket) return;
    struct Busy {
        TzkDownCls& e;
        explicit Busy(TzkDownCls& engine) : e(engine) { ++e.busy_; }
        ~Busy() {
            if (--e.busy_ == 0) {
                e.retiredReaders_.clear();
                e.retiredDialogues_.clear();
            }
        }
    } busy(*this);

    if (socket == controlSocket_) {
        switch (event) {
            case platform::FD_CONNECT: OnControlConnected(error); break;
            case platform::FD_READ:
                if (error != 0) Error(error, SystemText(error));
                if (socket == controlSocket_) ReadControl();
                break;
            case platform::FD_WRITE: FlushControl(); break;
            case platform::FD_CLOSE: OnSocketClosed(socket, error); break;
            default: break;
        }
    } else if (socket == dataSocket_) {
        switch (event) {
            case platform::FD_CONNECT: OnDataConnected(error); break;
            case platform::FD_READ:
                if (error != 0) Error(error, SystemText(error));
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
        Error(error, MessageText(MsgKey::ConnectFailedWithReason, LanguageID, Server, SystemText(error)));
        return;
    }
    const uint64_t epoch = epoch_;
    linked_ = true;
    Touch();
    if (IsFtp && localAddress_.empty()) {
        int localPort = 0;
        if (LocalEndOf(controlSocket_, localAddress_, localPort) && ListenPortBase == 0) {
            ListenPortBase = localPort + 1;
        }
        PeerAddressOf(controlSocket_, peerAddress_);
        if (dialogue_) dialogue_->OnConnected(localAddress_, localPort, peerAddress_);
    }
    if (ConnectedProc) ConnectedProc();
    if (epoch != epoch_ || controlSocket_ == kNoSocket) return;
    // FTP waits for the server's greeting; HTTP asks at once.
    if (!IsFtp) SendRequest();
}

void TzkDownCls::SendRequest() {
    HttpRequestSettings s;
    s.PostBody = PostBody;
    s.UseProxy = UseProxy;
    s.SchemePrefix = SchemePrefix;
    s.Server = Server;
    s.Port = Port;
    s.Path = Path;
    s.UseHttpUser = UseHttpUser;
    s.HttpUserName = HttpUserName;
    s.HttpPassword = HttpPassword;
    s.FtpUserName = FtpUserName;
    s.FtpPassword = FtpPassword;
    s.UseProxyUser = UseProxyUser;
    s.ProxyUserName = ProxyUserName;
    s.ProxyPassword = ProxyPassword;
    s.HostHeader = HostHeader;
    s.UseCookie = UseCookie;
    s.Accept = Accept;
    s.PostType = PostType;
    s.Body = Body;
    s.UseReferer = UseReferer;
    s.Referer = Referer;
    s.UserAgent = UserAgent;
    s.StartOffset = transfer_.StartOffset;
    s.Connection = Connection;
    std::optional<HttpRequestText> request = BuildHttpRequest(s, cookies_, LocalToday());
    if (!request) {
        // Nothing is sent: a request cut to fit would ask for something else.
        CloseAll();
        Error(kErrInvalidAddress, MessageText(MsgKey::RequestTooLong, LanguageID));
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
    const int rc = controlOut_.Flush(controlSocket_);
    if (rc == EAGAIN) {
        // The rest goes out when the socket can take it again.
        platform::ReenableSelect(controlSocket_, platform::FD_WRITE);
    } else if (rc != 0) {
        Error(rc, SystemText(rc));
    }
}

void TzkDownCls::ReadControl() {
    Touch();
    // An FTP control read has its own small buffer: the data connection's
    // reads use the big one.
    if (IsFtp && controlBlock_.size() < kControlBlockSize) controlBlock_.resize(kControlBlockSize);
    const size_t limit = IsFtp ? kControlBlockSize : kDataBlockSize;
    char* block = IsFtp ? controlBlock_.data() : Block();
    ssize_t n;
    do {
        n = ::recv(controlSocket_, block, limit, 0);
    } while (n < 0 && errno == EINTR);
    // Nothing read: the end or a failure of the connection follows as FD_CLOSE.
    if (n <= 0) return;
    if (IsFtp) {
        if (dialogue_) dialogue_->OnControlData(std::string_view(block, static_cast<size_t>(n)));
    } else {
        if (reader_) reader_->Feed(block, static_cast<size_t>(n));
    }
}

void TzkDownCls::OnSocketClosed(int socket, int error) {
    // Notifications already queued for the socket are handled before it goes.
    platform::AsyncSelect(Window, socket, 0, 0);
    platform::MessageLoop::ProcessMessages();
    if (socket != controlSocket_ && socket != dataSocket_) return;  // closed meanwhile
    if (error != 0) {
        Error(error, SystemText(error));
        if (socket != controlSocket_ && socket != dataSocket_) return;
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
    if (IsFtp && dialogue_) {
        // The dialogue keeps the data connection open while it still brings
        // bytes; an FTP transfer never completes by this event.
        linked_ = false;
        dialogue_->OnControlClosed();
        return;
    }
    const bool complete = !IsFtp && reader_ && reader_->CompleteOnClose();
    CloseAll();
    const uint64_t epoch = epoch_;
    if (ClosedProc) ClosedProc();
    if (complete && epoch == epoch_) ReportComplete();
}

std::string TzkDownCls::NormalizeDate() const { return download::NormalizeDate(transfer_.LastModified); }

int TzkDownCls::FtpState() const { return dialogue_ ? dialogue_->FtpState() : 0; }
bool TzkDownCls::TypeISent() const { return dialogue_ && dialogue_->TypeISent(); }
bool TzkDownCls::Resumable() const { return dialogue_ && dialogue_->Resumable(); }
std::string TzkDownCls::DataHost() const { return dialogue_ ? dialogue_->DataHost() : std::string(); }
uint16_t TzkDownCls::DataPort() const { return dialogue_ ? dialogue_->DataPort() : 21; }

}  // namespace tavrin::download
