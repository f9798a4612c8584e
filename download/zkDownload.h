#pragma once
// TzkDownload: the download component the rest of the system downloads
// through. It holds the request settings as properties, makes a fresh
// engine (TzkDownCls) for every Download, owns the windows that receive the
// engine's socket notifications and its own timers, watches for inactivity,
// delays and de-duplicates the completion signal, drives a progress
// indicator and publishes the engine's events as its own.
//
// Threads: the component may be made on one thread, but its windows are
// created by the thread that calls Download the first time; that thread's
// message loop then runs every socket notification, timer and event, and
// every later Download and StopDownload must come from it. Destroying the
// component (from any thread) closes the connections and the file. It must
// not be destroyed from inside one of its own events.
//
// Events: each engine step (a Download, a socket notification) runs to its
// end first; then the component takes the engine's events one by one and
// publishes them. A handler may call Download or StopDownload: the events
// the abandoned transfer had not published yet are dropped. No event is
// published from inside a call that pumps the message loop.
//
// Properties: the settings exist once, in this component; the running
// engine reads the same value, so a setter reaches it at its next step.
// The "read from the engine" getters show what the address of the current
// download decided (user names, port, server, path) once one was taken
// apart, and the setting before.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/DownloadSettings.h"
#include "download/ProgressIndicator.h"
#include "download/ProxySettings.h"
#include "download/zkDownCls.h"
#include "platform/MessageWindow.h"

namespace tavrin::download {

// Language identifiers of the system's texts.
inline constexpr int kLangEnglish = 1033;
inline constexpr int kLangSimplifiedChinese = 2052;
inline constexpr int kLangTraditionalChinese = 1028;
inline constexpr int kLangHongKong = 3076;

// "zh_CN.UTF-8" and "zh_SG" give 2052, zh_TW 1028, zh_HK and zh_MO 3076,
// anything else 1033.
int LanguageIdFromLocale(std::string_view locale);
// From LC_ALL, LC_MESSAGES or LANG, the first one set.
int SystemLanguageId();

// Redirects followed per Download; one more ends the download with the
// last 3xx status and a "Too many redirects!" error.
inline constexpr int kMaxRedirects = 20;
std::string TooManyRedirectsText(int languageId);

class TzkDownload {
public:
    explicit TzkDownload(int languageId = SystemLanguageId(), ICookieJar* cookies = nullptr);
    ~TzkDownload();
    TzkDownload(const TzkDownload&) = delete;
    TzkDownload& operator=(const TzkDownload&) = delete;

    // The indicator to drive; null shows nothing. Not owned; it must
    // outlive the component or be replaced first.
    void SetProgressIndicator(IProgressIndicator* indicator);

    // ---- operations
    // Abandons any running transfer of this component and starts one.
    void Download(const std::string& url, const std::string& localFile, bool keepPosition, int64_t startPos);
    // Stops the inactivity watch and hard-closes the engine's connections and
    // file; the engine's values stay readable.
    void StopDownload();
    // The size of an existing file, 0 when there is none.
    static int64_t LocalFileSize(const std::string& fileName);

    // ---- events (all on the thread that owns the component's windows)
    std::function<void()> OnCompleted;  // 100 ms after the first completion, once, only after data came
    std::function<void(int errorId, const std::string& errorMessage)> OnError;
    std::function<void()> OnGetData;    // after every progress report
    std::function<void()> OnKilllink;   // the server closed the control connection
    std::function<void()> OnLinked;     // the control connection is up
    std::function<void(std::string& url)> OnReSetURL;  // a redirect; the handler may change the address
    std::function<void(const std::string& text, int type)> OnMessage;  // 0 status, 1 sent, 2 received
    std::function<void()> OnError2;     // right after every OnError

    // ---- properties
    int ErrID() const { return errId_; }
    // The last error as the engine knew it (its kind, not only its number);
    // valid inside OnError and after it.
    const DownloadError& LastError() const { return lastError_; }
    void SetErrID(int value) { errId_ = value; }
    const std::string& ErrMessage() const { return errMessage_; }
    void SetErrMessage(std::string value) { errMessage_ = std::move(value); }
    const std::string& SaveFileName() const { return saveFileName_; }
    void SetSaveFileName(std::string value) { saveFileName_ = std::move(value); }

    // Read from the engine: what the current download's address decided.
    std::string FtpUserName() const;
    void SetFtpUserName(std::string value) { s_.FtpUserName = std::move(value); }
    std::string FtpPassword() const;
    void SetFtpPassword(std::string value) { s_.FtpPassword = std::move(value); }
    std::string HttpUserName() const;
    void SetHttpUserName(std::string value) { s_.HttpUserName = std::move(value); }
    std::string HttpPassword() const;
    void SetHttpPassword(std::string value) { s_.HttpPassword = std::move(value); }
    bool UseFtp() const;  // false for an ftp:// address fetched through the proxy
    void SetUseFtp(bool value) { s_.UseFtp = value; }
    int Port() const;
    void SetPort(int value) { s_.Port = value; }
    bool UseHttpUser() const;
    void SetUseHttpUser(bool value) { s_.UseHttpUser = value; }
    std::string FilePath() const;  // the path of the address
    void SetFilePath(std::string value) { s_.FilePath = std::move(value); }
    std::string LocalFile() const;
    void SetLocalFile(std::string value) { s_.LocalFile = std::move(value); }
    std::string Server() const;
    void SetServer(std::string value) { s_.Server = std::move(value); }

    // Settings only.
    const std::string& Connection() const { return s_.Connection; }
    void SetConnection(std::string value) { s_.Connection = std::move(value); }
    const std::string& Host() const { return s_.Host; }  // the Host field when not empty
    void SetHost(std::string value) { s_.Host = std::move(value); }
    const std::string& Accept() const { return s_.Accept; }
    void SetAccept(std::string value) { s_.Accept = std::move(value); }
    const std::string& Referer() const { return s_.Referer; }
    void SetReferer(std::string value) { s_.Referer = std::move(value); }
    const std::string& User_Agent() const { return s_.UserAgent; }
    void SetUser_Agent(std::string value) { s_.UserAgent = std::move(value); }
    const std::string& ProxyServer() const { return s_.ProxyServer; }
    void SetProxyServer(std::string value) { s_.ProxyServer = std::move(value); }
    int ProxyPort() const { return s_.ProxyPort; }
    void SetProxyPort(int value) { s_.ProxyPort = value; }
    bool UseProxy() const { return s_.UseProxy; }
    void SetUseProxy(bool value) { s_.UseProxy = value; }
    bool UseReferer() const { return s_.UseReferer; }
    void SetUseReferer(bool value) { s_.UseReferer = value; }
    const std::string& PostType() const { return s_.PostType; }
    void SetPostType(std::string value) { s_.PostType = std::move(value); }
    const std::string& Body() const { return s_.Body; }
    void SetBody(std::string value) { s_.Body = std::move(value); }
    bool PostBody() const { return s_.PostBody; }
    void SetPostBody(bool value) { s_.PostBody = value; }
    bool UseCookie() const { return s_.UseCookie; }
    void SetUseCookie(bool value) { s_.UseCookie = value; }
    // A PEM file of CA certificates trusted for https:// besides the system's store.
    const std::string& ExtraCaFile() const { return s_.ExtraCaFile; }
    void SetExtraCaFile(std::string value) { s_.ExtraCaFile = std::move(value); }
    const std::string& ProxyUserName() const { return s_.ProxyUserName; }
    void SetProxyUserName(std::string value) { s_.ProxyUserName = std::move(value); }
    const std::string& ProxyPassword() const { return s_.ProxyPassword; }
    void SetProxyPassword(std::string value) { s_.ProxyPassword = std::move(value); }
    bool UseProxyUser() const { return s_.UseProxyUser; }
    void SetUseProxyUser(bool value) { s_.UseProxyUser = value; }
    // All of the proxy at once: server, port, and the user and password
    // (Proxy-Authorization only with a user); off clears UseProxy.
    void SetProxy(const ProxySettings& proxy);
    int ListenPort() const { return s_.ListenPort; }  // first PORT port tried; 0: control port + 1
    void SetListenPort(int value) { s_.ListenPort = value; }
    bool FtpPASVMode() const { return s_.FtpPASVMode; }
    void SetFtpPASVMode(bool value) { s_.FtpPASVMode = value; }
    platform::WindowHandle ParentWnd() const { return parentWnd_; }
    void SetParentWnd(platform::WindowHandle value) { parentWnd_ = value; }

    // Inactivity limit in milliseconds; 0 switches the watch off. The watch
    // runs from Download until OnCompleted is on its way or StopDownload;
    // a completion without data (which OnCompleted does not report) leaves
    // it running.
    int TimerOut() const { return timerOut_; }
    void SetTimerOut(int value) { timerOut_ = value; }
    // Milliseconds between the engine's first completion report and
    // OnCompleted (default 100). 0 fires OnCompleted at the next turn of the
    // message loop: a front end that runs one download per process has no
    // reason to wait.
    int CompletedDelay() const { return completedDelay_; }
    void SetCompletedDelay(int value) { completedDelay_ = value < 0 ? 0 : value; }
    // Close the connection as soon as the file is complete.
    bool AutoCloseLink() const { return autoCloseLink_; }
    void SetAutoCloseLink(bool value) { autoCloseLink_ = value; }
    // Let progress reports move the indicator.
    bool AutoChangeProgressBar() const { return autoChangeProgressBar_; }
    void SetAutoChangeProgressBar(bool value) { autoChangeProgressBar_ = value; }

    // The indicator.
    TProgressKindEx Kind() const { return kind_; }
    void SetKind(TProgressKindEx kind);
    Color ForeColor() const { return foreColor_; }
    void SetForeColor(Color value);
    Color BackColor() const { return backColor_; }
    void SetBackColor(Color value);
    bool ShowText() const { return showText_; }
    void SetShowText(bool value);
    std::uintptr_t Win32ProgressHwnd() const;

    // Read-only.
    bool IsLinked() const;
    std::string ContentFilename() const;
    std::string Last_Modified() const;
    // The engine's FileLength (0 without an engine); while that is unknown
    // (-1), the indicator's maximum when it is above 10.
    int64_t FileLength() const;
    int64_t Progress() const;  // the engine's Position; 0 without an engine
    int LanguageID() const { return s_.LanguageID; }
    static std::string Writer();
    static std::string Web();
    std::string Caption() const;

    // The engine of the current download (null before the first one).
    const TzkDownCls* Engine() const { return engine_.get(); }
    // The component's own window (0 before the first Download).
    platform::WindowHandle Handle() const;

private:
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
    void OnTimer(std::uintptr_t id, std::intptr_t serial);
    void EnsureWindow();
    void CreateEngine();
    void HandleSocketMessage(std::uintptr_t wParam, std::intptr_t lParam);
    void PublishEngineEvents();
    void Publish(const EngineEvent& event);
    void EngineError(const DownloadError& error);
    void EngineProgress(int64_t position);
    void EngineComplete();
    void EngineRedirect(std::string url);
    void UpdateIndicator();
    // The address's value once the current engine took one apart, else the setting.
    template <typename T>
    T FromAddress(T ParsedUrl::*field, const T& setting) const;

    ICookieJar* const cookies_;
    NullProgressIndicator nullIndicator_;
    IProgressIndicator* indicator_ = &nullIndicator_;

    DownloadSettings s_;  // the one value; every engine reads it
    int errId_ = 0;
    DownloadError lastError_;
    std::string errMessage_;
    std::string saveFileName_;
    int timerOut_ = 60000;
    bool autoCloseLink_ = true;
    bool autoChangeProgressBar_ = true;
    platform::WindowHandle parentWnd_ = 0;

    TProgressKindEx kind_ = TProgressKindEx::pkDefault;
    Color foreColor_ = clHighlight;
    Color backColor_ = clWhite;
    bool showText_ = false;
    int64_t indicatorMax_ = 0;
    int64_t indicatorPosition_ = 0;

    // The last Download's arguments (the address follows redirects).
    std::string url_;
    std::string localFile_;
    bool keepPosition_ = false;
    int64_t startPos_ = 0;
    int redirects_ = 0;
    bool gotData_ = false;
    bool completionGuard_ = false;
    int completedDelay_ = 100;
    std::intptr_t downloadSerial_ = 0;  // tells a posted completion of an earlier download apart
    bool completed_ = false;

    std::unique_ptr<platform::MessageWindow> window_;
    std::unique_ptr<TzkDownCls> engine_;
    // The engine's own window: its socket notifications. A new engine gets a
    // new window, so notifications still queued for an abandoned engine's
    // sockets die with the old window instead of reaching the new engine
    // (whose sockets may have been given the same numbers).
    std::unique_ptr<platform::MessageWindow> engineWindow_;
};

}  // namespace tavrin::download
