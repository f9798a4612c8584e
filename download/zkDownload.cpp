#include "download/zkDownload.h"

#include <sys/stat.h>

#include <cstdlib>

#include "download/ErrorCodes.h"
#include "download/Messages.h"
#include "download/Url.h"
#include "platform/MessageLoop.h"
#include "platform/SocketSelect.h"
#include "platform/Text.h"
#include "platform/Timers.h"

namespace tavrin::download {

namespace {

constexpr std::uintptr_t kInactivityTimer = 1;
constexpr std::uintptr_t kCompletionTimer = 2;
constexpr int kInactivityPeriodMs = 200;

}  // namespace

int LanguageIdFromLocale(std::string_view locale) {
    const std::string name = platform::AsciiLower(locale.substr(0, locale.find_first_of(".@")));
    if (name == "zh_cn" || name == "zh_sg") return kLangSimplifiedChinese;
    if (name == "zh_tw") return kLangTraditionalChinese;
    if (name == "zh_hk" || name == "zh_mo") return kLangHongKong;
    return kLangEnglish;
}

int SystemLanguageId() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return LanguageIdFromLocale(value);
    }
    return kLangEnglish;
}

std::string TooManyRedirectsText(int languageId) {
    switch (LanguageFromId(languageId)) {
        case Language::Simplified: return "重定向次数过多！";
        case Language::Traditional: return "重定向次數過多！";
        case Language::English: break;
    }
    return "Too many redirects!";
}

// Marks a handler of this component on the stack; engines replaced inside
// it are freed when the outermost one returns.
struct TzkDownload::Busy {
    TzkDownload& c;
    explicit Busy(TzkDownload& component) : c(component) { ++c.depth_; }
    ~Busy() {
        if (--c.depth_ == 0) c.retired_.clear();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

TzkDownload::TzkDownload(int languageId, ICookieJar* cookies)
    : languageId_(languageId), cookies_(cookies) {
    s_.FtpPassword = std::string(kAnonymousPassword);
}

TzkDownload::~TzkDownload() {
    // The windows go first: once they are destroyed (which waits for a
    // handler running on their thread) no notification or timer can reach
    // the engine any more.
    window_.reset();
    engineWindow_.reset();
    if (engine_) engine_->CloseAll();
    engine_.reset();
    retired_.clear();
}

void TzkDownload::SetProgressIndicator(IProgressIndicator* indicator) {
    indicator_ = indicator != nullptr ? indicator : &nullIndicator_;
    indicator_->ShowKind(kind_);
    indicator_->SetColors(foreColor_, backColor_);
    indicator_->SetShowText(showText_);
    indicator_->SetMaxAndPosition(indicatorMax_, indicatorPosition_);
}

platform::WindowHandle TzkDownload::Handle() const { return window_ ? window_->Handle() : 0; }

// ------------------------------------------------------------------ operations

void TzkDownload::EnsureWindow() {
    if (window_ && platform::IsWindow(window_->Handle())) return;
    window_ = std::make_unique<platform::MessageWindow>(
        [this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
            return HandleMessage(msg, wParam, lParam);
        });
}

void TzkDownload::Download(const std::string& url, const std::string& localFile, bool keepPosition,
                           int64_t startPos) {
    Busy busy(*this);
    completionGuard_ = false;
    ++downloadSerial_;
    redirects_ = 0;
    EnsureWindow();
    // Our windows have no parent; ParentWnd keeps what the owner set.
    localFile_ = localFile;
    startPos_ = startPos;
    keepPosition_ = keepPosition;
    CreateEngine();
    TzkDownCls* const engine = engine_.get();

    // A completion still pending for an abandoned transfer must not be
    // reported for this one.
    platform::KillTimer(window_->Handle(), kCompletionTimer);
    platform::KillTimer(window_->Handle(), kInactivityTimer);
    if (timerOut_ > 0) platform::SetTimer(window_->Handle(), kInactivityTimer, kInactivityPeriodMs);

    url_ = url;
    engine->LastActivity = TzkDownCls::Clock::now();
    engine->StartDownload(url, localFile, keepPosition, startPos);
    if (!IsCurrent(engine)) return;  // an event handler started another download
    indicatorPosition_ = 0;
    indicator_->SetMaxAndPosition(indicatorMax_, indicatorPosition_);
}

void TzkDownload::StopDownload() {
    if (window_) platform::KillTimer(window_->Handle(), kInactivityTimer);
    if (engine_) engine_->CloseAll();
}

int64_t TzkDownload::LocalFileSize(const std::string& fileName) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<int64_t>(info.st_size);
}

// -------------------------------------------------------------------- engine

void TzkDownload::RetireEngine() {
    if (!engine_) return;
    // Destroying the window drops the notifications still queued for the
    // engine's sockets.
    engineWindow_.reset();
    engine_->CloseAll();
    if (depth_ > 0) {
        retired_.push_back(std::move(engine_));
    } else {
        engine_.reset();
    }
}

void TzkDownload::CreateEngine() {
    if (engine_) {
        RetireEngine();
        platform::MessageLoop::ProcessMessages();
    }
    auto engine = std::make_unique<TzkDownCls>(cookies_);
    TzkDownCls& e = *engine;
    e.FtpUserName = s_.FtpUserName;
    e.FtpPassword = s_.FtpPassword;
    e.Accept = s_.Accept;
    e.Referer = s_.Referer;
    e.UserAgent = s_.UserAgent;
    e.IsFtp = s_.UseFtp;
    e.HostHeader = s_.Host;
    e.Port = static_cast<uint16_t>(s_.Port);
    e.ProxyServer = s_.ProxyServer;
    e.ProxyPort = static_cast<uint16_t>(s_.ProxyPort);
    e.UseProxy = s_.UseProxy;
    e.UseReferer = s_.UseReferer;
    e.PostType = s_.PostType;
    e.Body = s_.Body;
    e.PostBody = s_.PostBody;
    e.Server = s_.Server;
    e.UseHttpUser = s_.UseHttpUser;
    e.UseCookie = s_.UseCookie;
    e.Path = s_.FilePath;
    e.HttpUserName = s_.HttpUserName;
    e.HttpPassword = s_.HttpPassword;
    e.ProxyUserName = s_.ProxyUserName;
    e.ProxyPassword = s_.ProxyPassword;
    e.UseProxyUser = s_.UseProxyUser;
    e.LocalFile = s_.LocalFile;
    e.Connection = s_.Connection;
    e.UsePortMode = !s_.FtpPASVMode;
    e.LanguageID = languageId_;
    e.ListenPortBase = s_.ListenPort;
    BindCallbacks(e);

    TzkDownCls* const raw = &e;
    engineWindow_ = std::make_unique<platform::MessageWindow>(
        [this, raw](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
            if (msg == kSocketMessage) {
                Busy busy(*this);
                raw->HandleSocketMessage(static_cast<int>(wParam), platform::WSAGetSelectEvent(lParam),
                                         platform::WSAGetSelectError(lParam));
            }
            return 0;
        });
    e.Window = engineWindow_->Handle();
    e.LastActivity = TzkDownCls::Clock::now();
    gotData_ = false;
    engine_ = std::move(engine);
}

// Every handler first checks that its engine is still the current one: a
// replaced engine may still be finishing the call it was in.
void TzkDownload::BindCallbacks(TzkDownCls& engine) {
    TzkDownCls* const e = &engine;
    e->MessageProc = [this, e](const std::string& text, int type) {
        if (!IsCurrent(e)) return;
        if (OnMessage) OnMessage(text, type);
        platform::MessageLoop::ProcessMessages();
    };
    e->ErrorProc = [this, e](int code, const std::string& text) {
        if (IsCurrent(e)) EngineError(code, text);
    };
    e->ProgressProc = [this, e](int64_t position) {
        if (IsCurrent(e)) EngineProgress(position);
    };
    e->CompleteProc = [this, e] {
        if (IsCurrent(e)) EngineComplete();
    };
    e->ClosedProc = [this, e] {
        if (IsCurrent(e) && OnKilllink) OnKilllink();
    };
    e->RedirectProc = [this, e](std::string& url) {
        if (IsCurrent(e)) EngineRedirect(url);
    };
    e->ConnectedProc = [this, e] {
        if (IsCurrent(e) && OnLinked) OnLinked();
    };
}

void TzkDownload::EngineError(int code, const std::string& text) {
    errId_ = code;
    errMessage_ = text;
    if (OnError) OnError(code, text);
    if (OnError2) OnError2();
}

void TzkDownload::EngineProgress(int64_t position) {
    TzkDownCls* const e = engine_.get();
    if (autoChangeProgressBar_) {
        if (e->FileLength() < position) {
            // Unknown length: the bar grows with the data.
            indicatorMax_ = position < 1 ? 1 : position;
            indicatorPosition_ = 0;
            if (e->Chunked() && e->ChunkTotal() >= position) {
                indicatorMax_ = e->ChunkTotal();
                indicatorPosition_ = position;
            }
        } else {
            indicatorMax_ = e->FileLength();
            indicatorPosition_ = position;
        }
        indicator_->SetMaxAndPosition(indicatorMax_, indicatorPosition_);
    }
    gotData_ = true;
    if (OnGetData) OnGetData();
}

void TzkDownload::EngineComplete() {
    if (completionGuard_) return;
    completionGuard_ = true;
    if (autoCloseLink_ && engine_) engine_->CloseAll();
    // The watch ends only with a completion that will be reported: without
    // data OnCompleted does not come, and the owner must not be left
    // waiting for nothing.
    if (window_ && gotData_) platform::KillTimer(window_->Handle(), kInactivityTimer);
    completed_ = false;
    if (!window_) return;
    if (completedDelay_ > 0) {
        platform::SetTimer(window_->Handle(), kCompletionTimer, completedDelay_);
    } else {
        platform::PostMessage(window_->Handle(), platform::kWmTimer, kCompletionTimer, downloadSerial_);
    }
}

void TzkDownload::EngineRedirect(std::string& url) {
    TzkDownCls* const e = engine_.get();
    if (++redirects_ > kMaxRedirects) {
        // A server that keeps sending us round in circles: the engine has
        // closed the connection, and the download ends with this error.
        EngineError(e->LastStatusCode(), TooManyRedirectsText(languageId_));
        return;
    }
    url_ = url;
    if (OnReSetURL) OnReSetURL(url);
    if (!IsCurrent(e)) return;
    url_ = url;
    e->LastActivity = TzkDownCls::Clock::now();
    e->StartDownload(url, e->LocalFile, e->KeepPosition(), e->StartOffset());
}

// ------------------------------------------------------------------ messages

std::intptr_t TzkDownload::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    Busy busy(*this);
    if (msg == kSocketMessage) {
        if (engine_) {
            engine_->HandleSocketMessage(static_cast<int>(wParam), platform::WSAGetSelectEvent(lParam),
                                         platform::WSAGetSelectError(lParam));
        }
    } else if (msg == platform::kWmTimer) {
        OnTimer(wParam, lParam);
    }
    return 0;
}

void TzkDownload::OnTimer(std::uintptr_t id, std::intptr_t serial) {
    if (id == kCompletionTimer) {
        // A completion posted for an earlier download (CompletedDelay 0)
        // carries that download's serial; real timer ticks carry 0.
        if (serial != 0 && serial != downloadSerial_) return;
        // Killed first: an OnCompleted handler may start the next download,
        // whose own completion must not be swallowed here.
        platform::KillTimer(window_->Handle(), kCompletionTimer);
        if (!completed_) {
            completed_ = true;
            if (gotData_ && OnCompleted) OnCompleted();
        }
        return;
    }
    if (id != kInactivityTimer || timerOut_ == 0 || !engine_) return;
    const auto idle = TzkDownCls::Clock::now() - engine_->LastActivity;
    if (timerOut_ >= 0 && idle < std::chrono::milliseconds(timerOut_)) return;
    // Reported, not acted on: the owner decides; while nothing moves the
    // error comes again every TimerOut milliseconds.
    engine_->LastActivity = TzkDownCls::Clock::now();
    EngineError(kErrTimeOut, MessageText(MsgKey::TimeOut, languageId_));
}

// ---------------------------------------------------------------- indicator

void TzkDownload::UpdateIndicator() {
    indicator_->ShowKind(kind_);
    indicator_->SetColors(foreColor_, backColor_);
    indicator_->SetShowText(showText_);
}

void TzkDownload::SetKind(TProgressKindEx kind) {
    kind_ = kind;
    UpdateIndicator();
}

void TzkDownload::SetForeColor(Color value) {
    foreColor_ = value;
    indicator_->SetColors(foreColor_, backColor_);
}

void TzkDownload::SetBackColor(Color value) {
    backColor_ = value;
    indicator_->SetColors(foreColor_, backColor_);
}

void TzkDownload::SetShowText(bool value) {
    showText_ = value;
    indicator_->SetShowText(showText_);
}

std::uintptr_t TzkDownload::Win32ProgressHwnd() const {
    return kind_ == TProgressKindEx::pkDefault ? indicator_->NativeHandle() : 0;
}

// ---------------------------------------------------------------- properties

template <typename T, typename E>
T TzkDownload::ReadFrom(T Settings::*stored, E TzkDownCls::*field) const {
    if (engine_) s_.*stored = static_cast<T>((*engine_).*field);
    return s_.*stored;
}

template <typename T, typename E>
void TzkDownload::WriteThrough(T Settings::*stored, E TzkDownCls::*field, T value) {
    s_.*stored = std::move(value);
    if (engine_) (*engine_).*field = static_cast<E>(s_.*stored);
}

std::string TzkDownload::FtpUserName() const { return ReadFrom(&Settings::FtpUserName, &TzkDownCls::FtpUserName); }
void TzkDownload::SetFtpUserName(std::string v) { WriteThrough(&Settings::FtpUserName, &TzkDownCls::FtpUserName, std::move(v)); }
std::string TzkDownload::FtpPassword() const { return ReadFrom(&Settings::FtpPassword, &TzkDownCls::FtpPassword); }
void TzkDownload::SetFtpPassword(std::string v) { WriteThrough(&Settings::FtpPassword, &TzkDownCls::FtpPassword, std::move(v)); }
std::string TzkDownload::HttpUserName() const { return ReadFrom(&Settings::HttpUserName, &TzkDownCls::HttpUserName); }
void TzkDownload::SetHttpUserName(std::string v) { WriteThrough(&Settings::HttpUserName, &TzkDownCls::HttpUserName, std::move(v)); }
std::string TzkDownload::HttpPassword() const { return ReadFrom(&Settings::HttpPassword, &TzkDownCls::HttpPassword); }
void TzkDownload::SetHttpPassword(std::string v) { WriteThrough(&Settings::HttpPassword, &TzkDownCls::HttpPassword, std::move(v)); }
bool TzkDownload::UseFtp() const { return ReadFrom(&Settings::UseFtp, &TzkDownCls::IsFtp); }
void TzkDownload::SetUseFtp(bool v) { WriteThrough(&Settings::UseFtp, &TzkDownCls::IsFtp, v); }
int TzkDownload::Port() const { return ReadFrom(&Settings::Port, &TzkDownCls::Port); }
void TzkDownload::SetPort(int v) { WriteThrough(&Settings::Port, &TzkDownCls::Port, v); }
bool TzkDownload::UseHttpUser() const { return ReadFrom(&Settings::UseHttpUser, &TzkDownCls::UseHttpUser); }
void TzkDownload::SetUseHttpUser(bool v) { WriteThrough(&Settings::UseHttpUser, &TzkDownCls::UseHttpUser, v); }
std::string TzkDownload::Connection() const { return ReadFrom(&Settings::Connection, &TzkDownCls::Connection); }
void TzkDownload::SetConnection(std::string v) { WriteThrough(&Settings::Connection, &TzkDownCls::Connection, std::move(v)); }
std::string TzkDownload::FilePath() const { return ReadFrom(&Settings::FilePath, &TzkDownCls::Path); }
void TzkDownload::SetFilePath(std::string v) { WriteThrough(&Settings::FilePath, &TzkDownCls::Path, std::move(v)); }
std::string TzkDownload::LocalFile() const { return ReadFrom(&Settings::LocalFile, &TzkDownCls::LocalFile); }
void TzkDownload::SetLocalFile(std::string v) { WriteThrough(&Settings::LocalFile, &TzkDownCls::LocalFile, std::move(v)); }
std::string TzkDownload::Host() const { return ReadFrom(&Settings::Host, &TzkDownCls::HostHeader); }
void TzkDownload::SetHost(std::string v) { WriteThrough(&Settings::Host, &TzkDownCls::HostHeader, std::move(v)); }
std::string TzkDownload::Server() const { return ReadFrom(&Settings::Server, &TzkDownCls::Server); }
void TzkDownload::SetServer(std::string v) { WriteThrough(&Settings::Server, &TzkDownCls::Server, std::move(v)); }

void TzkDownload::SetAccept(std::string v) { WriteThrough(&Settings::Accept, &TzkDownCls::Accept, std::move(v)); }
void TzkDownload::SetReferer(std::string v) { WriteThrough(&Settings::Referer, &TzkDownCls::Referer, std::move(v)); }
void TzkDownload::SetUser_Agent(std::string v) { WriteThrough(&Settings::UserAgent, &TzkDownCls::UserAgent, std::move(v)); }
void TzkDownload::SetProxyServer(std::string v) { WriteThrough(&Settings::ProxyServer, &TzkDownCls::ProxyServer, std::move(v)); }
void TzkDownload::SetProxyPort(int v) { WriteThrough(&Settings::ProxyPort, &TzkDownCls::ProxyPort, v); }
void TzkDownload::SetUseProxy(bool v) { WriteThrough(&Settings::UseProxy, &TzkDownCls::UseProxy, v); }
void TzkDownload::SetUseReferer(bool v) { WriteThrough(&Settings::UseReferer, &TzkDownCls::UseReferer, v); }
void TzkDownload::SetPostType(std::string v) { WriteThrough(&Settings::PostType, &TzkDownCls::PostType, std::move(v)); }
void TzkDownload::SetBody(std::string v) { WriteThrough(&Settings::Body, &TzkDownCls::Body, std::move(v)); }
void TzkDownload::SetPostBody(bool v) { WriteThrough(&Settings::PostBody, &TzkDownCls::PostBody, v); }
void TzkDownload::SetUseCookie(bool v) { WriteThrough(&Settings::UseCookie, &TzkDownCls::UseCookie, v); }
void TzkDownload::SetProxyUserName(std::string v) { WriteThrough(&Settings::ProxyUserName, &TzkDownCls::ProxyUserName, std::move(v)); }
void TzkDownload::SetProxyPassword(std::string v) { WriteThrough(&Settings::ProxyPassword, &TzkDownCls::ProxyPassword, std::move(v)); }
void TzkDownload::SetUseProxyUser(bool v) { WriteThrough(&Settings::UseProxyUser, &TzkDownCls::UseProxyUser, v); }
void TzkDownload::SetListenPort(int v) { WriteThrough(&Settings::ListenPort, &TzkDownCls::ListenPortBase, v); }

void TzkDownload::SetFtpPASVMode(bool value) {
    s_.FtpPASVMode = value;
    if (engine_) engine_->UsePortMode = !value;
}

bool TzkDownload::IsLinked() const { return engine_ && engine_->Linked(); }
std::string TzkDownload::ContentFilename() const { return engine_ ? engine_->ContentFilename() : std::string(); }
std::string TzkDownload::Last_Modified() const { return engine_ ? engine_->NormalizeDate() : std::string(); }

int64_t TzkDownload::FileLength() const {
    if (!engine_) return 0;
    const int64_t length = engine_->FileLength();
    if (length == -1 && indicatorMax_ > 10) return indicatorMax_;
    return length;
}

int64_t TzkDownload::Progress() const { return engine_ ? engine_->Position() : 0; }

std::string TzkDownload::Writer() { return "Tavrin"; }
std::string TzkDownload::Web() { return "http://localhost/tavrin"; }

std::string TzkDownload::Caption() const {
    switch (LanguageFromId(languageId_)) {
        case Language::Simplified: return "下载组件";
        case Language::Traditional: return "下載組件";
        case Language::English: break;
    }
    return "Download component";
}

}  // namespace tavrin::download
