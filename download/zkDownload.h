#pragma once
// TzkDownload: the download component the rest of the system downloads
// through. It holds the request settings as properties, makes a fresh
// engine (TzkDownCls) for every Download, owns the windows that receive the
// engine's socket notifications and its own timers, watches for inactivity,
// delays and de-duplicates the completion signal, drives a progress
// indicator and republishes the engine's callbacks as events.
//
// Threads: the component may be made on one thread, but its windows are
// created by the thread that calls Download the first time; that thread's
// message loop then runs every socket notification, timer and event, and
// every later Download and StopDownload must come from it. Destroying the
// component (from any thread) closes the connections and the file. It must
// not be destroyed from inside one of its own events.
//
// Properties: "write-through" setters store the value and set the current
// engine's field too; "read from the engine" getters first refresh the stored
// value from the current engine, so values the address decided (user names,
// port, scheme) show through.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/ProgressIndicator.h"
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
    void SetErrID(int value) { errId_ = value; }
    const std::string& ErrMessage() const { return errMessage_; }
    void SetErrMessage(std::string value) { errMessage_ = std::move(value); }
    const std::string& SaveFileName() const { return saveFileName_; }
    void SetSaveFileName(std::string value) { saveFileName_ = std::move(value); }

    // Read from the engine and written through.
    std::string FtpUserName() const;
    void SetFtpUserName(std::string value);
    std::string FtpPassword() const;
    void SetFtpPassword(std::string value);
    std::string HttpUserName() const;
    void SetHttpUserName(std::string value);
    std::string HttpPassword() const;
    void SetHttpPassword(std::string value);
    bool UseFtp() const;
    void SetUseFtp(bool value);
    int Port() const;
    void SetPort(int value);
    bool UseHttpUser() const;
    void SetUseHttpUser(bool value);
    std::string Connection() const;
    void SetConnection(std::string value);
    std::string FilePath() const;  // the engine's Path
    void SetFilePath(std::string value);
    std::string LocalFile() const;
    void SetLocalFile(std::string value);
    std::string Host() const;      // the engine's HostHeader
    void SetHost(std::string value);
    std::string Server() const;
    void SetServer(std::string value);

    // Written through.
    const std::string& Accept() const { return s_.Accept; }
    void SetAccept(std::string value);
    const std::string& Referer() const { return s_.Referer; }
    void SetReferer(std::string value);
    const std::string& User_Agent() const { return s_.UserAgent; }
    void SetUser_Agent(std::string value);
    const std::string& ProxyServer() const { return s_.ProxyServer; }
    void SetProxyServer(std::string value);
    int ProxyPort() const { return s_.ProxyPort; }
    void SetProxyPort(int value);
    bool UseProxy() const { return s_.UseProxy; }
    void SetUseProxy(bool value);
    bool UseReferer() const { return s_.UseReferer; }
    void SetUseReferer(bool value);
    const std::string& PostType() const { return s_.PostType; }
    void SetPostType(std::string value);
    const std::string& Body() const { return s_.Body; }
    void SetBody(std::string value);
    bool PostBody() const { return s_.PostBody; }
    void SetPostBody(bool value);
    bool UseCookie() const { return s_.UseCookie; }
    void SetUseCookie(bool value);
    const std::string& ProxyUserName() const { return s_.ProxyUserName; }
    void SetProxyUserName(std::string value);
    const std::string& ProxyPassword() const { return s_.ProxyPassword; }
    void SetProxyPassword(std::string value);
    bool UseProxyUser() const { return s_.UseProxyUser; }
    void SetUseProxyUser(bool value);
    int ListenPort() const { return s_.ListenPort; }  // the engine's ListenPortBase
    void SetListenPort(int value);
    bool FtpPASVMode() const { return s_.FtpPASVMode; }  // the engine's UsePortMode is its inverse
    void SetFtpPASVMode(bool value);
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
    int LanguageID() const { return languageId_; }
    static std::string Writer();
    static std::string Web();
    std::string Caption() const;

    // The engine of the current download (null before the first one).
    const TzkDownCls* Engine() const { return engine_.get(); }
    // The component's own window (0 before the first Download).
    platform::WindowHandle Handle() const;

private:
    // The stored property values copied into every new engine.
    struct Settings {
        std::string FtpUserName = "anonymous";
        std::string FtpPassword;
        std::string HttpUserName, HttpPassword;
        std::string Accept = "*/*";
        std::string Referer;
        std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
        bool UseFtp = false;
        int Port = 80;
        std::string ProxyServer;
        int ProxyPort = 80;
        bool UseProxy = false;
        bool UseReferer = false;
        std::string PostType = "application/x-www-form-urlencoded";
        std::string Body;
        bool PostBody = false;
        bool UseHttpUser = false;
        bool UseCookie = true;
        std::string FilePath;
        std::string ProxyUserName, ProxyPassword;
        bool UseProxyUser = false;
        std::string LocalFile;
        std::string Host;
        std::string Server;
        std::string Connection = "Keep-Alive";
        int ListenPort = 0;
        bool FtpPASVMode = true;
    };

    struct Busy;
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
    void OnTimer(std::uintptr_t id, std::intptr_t serial);
    void EnsureWindow();
    void CreateEngine();
    void RetireEngine();
    void BindCallbacks(TzkDownCls& engine);
    bool IsCurrent(const TzkDownCls* engine) const { return engine != nullptr && engine == engine_.get(); }
    void EngineError(int code, const std::string& text);
    void EngineProgress(int64_t position);
    void EngineComplete();
    void EngineRedirect(std::string& url);
    void UpdateIndicator();
    // Stored value refreshed from the current engine ("read from the engine").
    template <typename T, typename E>
    T ReadFrom(T Settings::*stored, E TzkDownCls::*field) const;
    template <typename T, typename E>
    void WriteThrough(T Settings::*stored, E TzkDownCls::*field, T value);

    const int languageId_;
    ICookieJar* const cookies_;
    NullProgressIndicator nullIndicator_;
    IProgressIndicator* indicator_ = &nullIndicator_;

    mutable Settings s_;
    int errId_ = 0;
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
    // Engines replaced while a handler of this component was running; freed
    // when the outermost one returns, since one of them may be the caller.
    std::vector<std::unique_ptr<TzkDownCls>> retired_;
    int depth_ = 0;
};

}  // namespace tavrin::download
