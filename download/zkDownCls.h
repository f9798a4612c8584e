#pragma once
// TzkDownCls: the transfer engine. Moves one remote file from an http:// or
// ftp:// address into a local file over non-blocking sockets.
//
// The engine has no window, thread or timer of its own. Its owner gives it
// a window (Window) whose thread watches the sockets, forwards every
// kSocketMessage that reaches that window to HandleSocketMessage, and hears
// of the transfer through the callbacks below. Everything runs on that
// thread, one notification at a time, and nothing blocks except resolving
// the server's name.
//
// Callbacks are synchronous and may re-enter the engine (the owner restarts
// the transfer from inside RedirectProc). The owner must not destroy the
// engine from inside one of its callbacks; it keeps a replaced engine alive
// until its own handler has returned.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/FtpDialogue.h"
#include "download/HttpRequest.h"
#include "download/HttpResponse.h"
#include "download/LocalFile.h"
#include "download/SocketOps.h"
#include "download/TransferState.h"
#include "platform/MessageWindow.h"

namespace tavrin::download {

// The socket notification message: wParam = socket, lParam =
// platform::MakeSelectReply(event, error).
inline constexpr std::uint32_t kSocketMessage = platform::kWmUser + 101;

// One receive on an HTTP connection or an FTP data connection.
inline constexpr size_t kDataBlockSize = 500000;
// One receive on an FTP control connection.
inline constexpr size_t kControlBlockSize = 8000;

class TzkDownCls {
public:
    using Clock = std::chrono::steady_clock;

    explicit TzkDownCls(ICookieJar* cookies = nullptr);
    ~TzkDownCls();
    TzkDownCls(const TzkDownCls&) = delete;
    TzkDownCls& operator=(const TzkDownCls&) = delete;

    // ---- callbacks (each optional)
    // type 0: a status step; 1: a request or command sent; 2: a header or
    // reply received, with the engine's remarks appended.
    std::function<void(const std::string& text, int type)> MessageProc;
    std::function<void(int code, const std::string& text)> ErrorProc;
    std::function<void(int64_t position)> ProgressProc;  // bytes of the local file in place
    std::function<void()> CompleteProc;                  // may come more than once per transfer
    std::function<void()> ClosedProc;                    // the server closed the control connection
    std::function<void(std::string& url)> RedirectProc;  // the owner may change the address and restart
    std::function<void()> ConnectedProc;                 // the control connection is up

    // ---- settings the owner copies in before StartDownload
    std::string Connection = "Keep-Alive";
    bool UsePortMode = false;  // FTP data connection by PORT instead of PASV
    std::string Server;        // set from the address
    std::string HostHeader;    // used verbatim as Host when not empty
    std::string Accept = "*/*";
    std::string Referer;
    std::string UserAgent;
    std::string ProxyServer;
    uint16_t Port = 80;        // set from the address
    uint16_t ProxyPort = 80;
    platform::WindowHandle Window = 0;
    bool UseProxy = false;
    bool UseHttpUser = false;  // the address decides: true only when it names user and password
    bool UseCookie = true;
    bool UseReferer = false;
    bool PostBody = false;
    std::string Path = "/";    // set from the address
    std::string SchemePrefix = "http://";
    bool IsFtp = false;        // set from the address
    std::string HttpUserName, HttpPassword;
    std::string FtpUserName = "anonymous", FtpPassword;
    std::string ProxyUserName, ProxyPassword;
    bool UseProxyUser = false;
    std::string LocalFile;
    std::string PostType = "application/x-www-form-urlencoded";
    std::string Body;
    int LanguageID = 1033;
    int ListenPortBase = 0;    // 0: the control connection's local port + 1
    // Set by every step of the transfer; the owner's inactivity watch reads it.
    Clock::time_point LastActivity = Clock::now();

    // ---- operations
    // Parses the address, opens the local file and starts connecting. An
    // invalid address is reported with code 1, a local file that cannot be
    // opened with code 4; nothing is connected then.
    void StartDownload(const std::string& url, const std::string& localFile, bool keepPosition,
                       int64_t startPos);
    // Hard-closes every socket and the local file; clears Linked and DataLinked.
    void CloseAll();
    // For every kSocketMessage of Window.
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
    bool Linked() const { return linked_; }
    bool DataLinked() const { return dataLinked_; }
    // The status code of the last HTTP answer taken apart (0 before one).
    int LastStatusCode() const { return lastStatus_; }

    int ControlSocket() const { return controlSocket_; }
    int DataSocket() const { return dataSocket_; }
    int ListenSocket() const { return listenSocket_; }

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
    void QueueControl(std::string_view bytes);
    void FlushControl();
    int OpenListen(int portBase);
    bool ConnectData(const std::string& host, uint16_t port);
    void CloseData();

    void Retire();
    void Message(const std::string& text, int type);
    void Error(int code, const std::string& text);
    void ReportComplete();
    void Touch() { LastActivity = Clock::now(); }
    char* Block();

    ICookieJar* cookies_;
    TransferState transfer_;
    download::LocalFile file_;
    std::unique_ptr<HttpSide> http_;
    std::unique_ptr<FtpSide> ftp_;
    std::unique_ptr<HttpResponseReader> reader_;
    std::unique_ptr<FtpDialogue> dialogue_;
    // A reader or dialogue replaced while a notification was being handled
    // is freed once that has returned, since it may be the caller.
    std::vector<std::unique_ptr<HttpResponseReader>> retiredReaders_;
    std::vector<std::unique_ptr<FtpDialogue>> retiredDialogues_;
    SendQueue controlOut_;
    std::vector<char> block_;         // HTTP connection and FTP data connection
    std::vector<char> controlBlock_;  // FTP control connection

    int controlSocket_ = kNoSocket;
    int dataSocket_ = kNoSocket;
    int listenSocket_ = kNoSocket;
    bool linked_ = false;
    bool dataLinked_ = false;
    bool keepPosition_ = false;
    int lastStatus_ = 0;
    std::string localAddress_;
    std::string peerAddress_;
    int busy_ = 0;          // notifications being handled (nested through the callbacks)
    uint64_t epoch_ = 0;    // changes with every start and CloseAll
};

}  // namespace tavrin::download
