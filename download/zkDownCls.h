#pragma once
// TzkDownCls: the transfer engine. Moves one remote file from an http://,
// https:// or ftp:// address into a local file over non-blocking sockets.
// An https:// connection runs TLS (TlsChannel) on the same socket and the
// same notifications; through a proxy it first asks for a CONNECT tunnel.
//
// The engine has no thread or timer of its own. Its owner gives it the
// settings to read (the owner's one value, read through a reference, never
// copied) and a window whose thread watches the sockets, and forwards every
// kSocketMessage that reaches that window to HandleSocketMessage.
//
// Every call (StartDownload, HandleSocketMessage, CloseAll) is one step: it
// runs to its end without calling out, and what the owner must hear of is
// queued as events. The owner takes them with NextEvent after the step and
// may start, restart or close the engine from its handling of any of them;
// StartDownload and CloseAll drop the events of the abandoned transfer that
// were not taken yet. Nothing in the engine is on the call stack while the
// owner handles an event, so the owner may also destroy the engine then.
// Nothing blocks except resolving the server's name.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/DownloadSettings.h"
#include "download/ErrorCodes.h"
#include "download/FtpDialogue.h"
#include "download/HttpRequest.h"
#include "download/HttpResponse.h"
#include "download/LocalFile.h"
#include "download/SocketOps.h"
#include "download/TlsChannel.h"
#include "download/TransferState.h"
#include "download/Url.h"
#include "platform/MessageWindow.h"

namespace tavrin::download {

// The socket notification message: wParam = socket, lParam =
// platform::MakeSelectReply(event, error).
inline constexpr std::uint32_t kSocketMessage = platform::kWmUser + 101;

// One receive on an HTTP connection or an FTP data connection.
inline constexpr size_t kDataBlockSize = 500000;
// One receive on an FTP control connection.
inline constexpr size_t kControlBlockSize = 8000;

// What the engine tells its owner, in the order it happened.
struct EngineEvent {
    enum class Kind {
        Message,    // Text; Code 0 a status step, 1 a request or command sent, 2 a header or reply with remarks
        Error,      // Failure
        Progress,   // Position: bytes of the local file in place
        Complete,   // the file is whole (may come more than once per transfer)
        Closed,     // the server closed the control connection
        Redirect,   // Text: the new address; the connection is closed, the owner restarts or closes
        Connected,  // the control connection is up
    };
    Kind Type = Kind::Message;
    int Code = 0;
    std::string Text;
    int64_t Position = 0;
    DownloadError Failure;
};

class TzkDownCls {
public:
    using Clock = std::chrono::steady_clock;

    // `settings` must outlive the engine; `window` receives its sockets'
    // notifications.
    TzkDownCls(const DownloadSettings& settings, platform::WindowHandle window, ICookieJar* cookies = nullptr);
    ~TzkDownCls();
    TzkDownCls(const TzkDownCls&) = delete;
    TzkDownCls& operator=(const TzkDownCls&) = delete;

    const DownloadSettings& Settings() const { return settings_; }
    // Set by every step of the transfer; the owner's inactivity watch reads it.
    Clock::time_point LastActivity = Clock::now();

    // ---- operations
    // Abandons a running transfer, parses the address, opens the local file
    // and starts connecting. An invalid address is reported with code 1, a
    // local file that cannot be opened with code 4; nothing is connected
    // then. Credentials the address does not name come from the address of
    // the previous start (a redirect keeps them), else from the settings.
    void StartDownload(const std::string& url, const std::string& localFile, bool keepPosition,
                       int64_t startPos);
    // Hard-closes every socket and the local file; clears Linked and
    // DataLinked; drops the events not taken yet.
    void CloseAll();
    // The next event of the steps so far, oldest first; nothing when all
    // were taken. May run the step an event was waiting for (the request
    // goes out after Connected has been taken, unless the owner closed).
    std::optional<EngineEvent> NextEvent();
    // For every kSocketMessage of the engine's window.
    void HandleSocketMessage(int socket, std::uint16_t event, int error);
    // LastModified as year-month-day hours:minutes:seconds.
    std::string NormalizeDate() const;

    // ---- transfer state
    const TransferState& Transfer() const { return transfer_; }
    int64_t StartOffset() const { return transfer_.StartOffset; }
    int64_t Position() const { return transfer_.Position; }
    int64_t FileLength() const { return transfer_.FileLength; }
    bool Chunked() const { return transfer_.Chunked; }
    int32_t ChunkTotal() const { return transfer_.ChunkTotal; }
    const std::string& ContentFilename() const { return transfer_.ContentFilename; }
    const std::string& LastModified() const { return transfer_.LastModified; }
    const std::string& CurrentURL() const { return transfer_.CurrentURL; }
    bool KeepPosition() const { return keepPosition_; }
    const std::string& LocalFile() const { return localFile_; }
    // The address of the last start taken apart (null before one parsed).
    const ParsedUrl* Target() const { return target_ ? &*target_ : nullptr; }
    bool IsFtp() const { return isFtp_; }
    bool Linked() const { return linked_; }
    bool DataLinked() const { return dataLinked_; }
    // An https:// connection whose handshake is done.
    bool Secure() const { return link_ == Link::Secure; }
    // The status code of the last HTTP answer taken apart (0 before one).
    int LastStatusCode() const { return lastStatus_; }

    int ControlSocket() const { return controlSocket_; }
    int DataSocket() const { return dataSocket_; }
    int ListenSocket() const { return listenSocket_; }
    // The first port a PORT listening socket is tried on.
    int ListenPortBase() const;

    // FTP (0 / false / empty before an FTP transfer).
    int FtpState() const;
    bool TypeISent() const;
    bool Resumable() const;
    bool LocalAddressKnown() const { return !localAddress_.empty(); }
    const std::string& LocalAddress() const { return localAddress_; }
    std::string DataHost() const;
    uint16_t DataPort() const;

private:
    class HttpSide;
    class FtpSide;
    friend class HttpSide;
    friend class FtpSide;

    void Connect();
    void OnControlConnected(int error);
    void OnDataConnected(int error);
    void OnSocketClosed(int socket, int error);
    void OnControlClosed();
    void OnDataClosed();
    void ReadControl();
    void ReadData();
    void AcceptData();
    void SendRequest();
    // https://: the CONNECT tunnel, the handshake, and the encrypted stream.
    void ReadTunnelReply();
    void StartTls();
    void ContinueHandshake();
    void ReadSecure();
    void FlushSecure();
    void FailTls();
    void DropTls();
    void QueueControl(std::string_view bytes);
    void FlushControl();
    int OpenListen(int portBase);
    bool ConnectData(const std::string& host, uint16_t port);
    void CloseData();

    void CloseSockets();
    void Message(const std::string& text, int type);
    void Error(DownloadError error);
    void Progress(int64_t position);
    void Notify(EngineEvent::Kind kind);
    void ReportComplete();
    void Touch() { LastActivity = Clock::now(); }
    char* Block();
    const std::string& Server() const { return target_->Server; }

    const DownloadSettings& settings_;
    const platform::WindowHandle window_;
    ICookieJar* cookies_;
    TransferState transfer_;
    download::LocalFile file_;
    std::unique_ptr<HttpSide> http_;
    std::unique_ptr<FtpSide> ftp_;
    std::unique_ptr<HttpResponseReader> reader_;
    std::unique_ptr<FtpDialogue> dialogue_;
    std::optional<ParsedUrl> target_;
    std::string localFile_;
    bool isFtp_ = false;  // an ftp:// address fetched by FTP (not through a proxy)
    // The owner hears of these after the step; a queued request waits for
    // the owner to have taken the events before it.
    struct Queued {
        EngineEvent Event;
        bool SendRequest = false;
    };
    std::deque<Queued> events_;
    SendQueue controlOut_;
    std::vector<char> block_;         // HTTP connection and FTP data connection
    std::vector<char> controlBlock_;  // FTP control connection

    int controlSocket_ = kNoSocket;
    int dataSocket_ = kNoSocket;
    int listenSocket_ = kNoSocket;
    // The connection a redirect left: closed once the next one has its
    // socket, so that one cannot get the old number while notifications for
    // it may still be queued.
    int redirectedSocket_ = kNoSocket;
    bool linked_ = false;
    bool dataLinked_ = false;
    bool keepPosition_ = false;
    int lastStatus_ = 0;
    // The state of the control connection of an https:// transfer; Plain
    // for http:// and FTP.
    enum class Link { Plain, Tunnel, Handshake, Secure };
    Link link_ = Link::Plain;
    std::string tunnelReply_;                 // the proxy's answer to CONNECT, so far
    std::shared_ptr<TlsContext> tlsContext_;  // loaded at the first https:// connection, then reused
    std::unique_ptr<TlsChannel> tls_;
    std::string localAddress_;
    std::string peerAddress_;
};

}  // namespace tavrin::download
