#include "download/zkDownload.h"

#include <sys/stat.h>

#include <cstdlib>

#include "download/ErrorCodes.h"
#include "download/Messages.h"
#include "download/Url.h"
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

TzkDownload::TzkDownload(int languageId, ICookieJar* cookies) : cookies_(cookies) { s_.LanguageID = languageId; }

TzkDownload::~TzkDownload() {
    // The windows go first: once they are destroyed (which waits for a
    // handler running on their thread) no notification or timer can reach
    // the engine any more.
    window_.reset();
    engineWindow_.reset();
    engine_.reset();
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

void TzkDownload::SetProxy(const ProxySettings& proxy) {
    SetUseProxy(proxy.on);
    if (!proxy.on) return;
    SetProxyServer(proxy.server);
    SetProxyPort(proxy.port);
    SetProxyUserName(proxy.user);
    SetProxyPassword(proxy.password);
    SetUseProxyUser(!proxy.user.empty());
}

void TzkDownload::Download(const std::string& url, const std::string& localFile, bool keepPosition,
                           int64_t startPos) {
    completionGuard_ = false;
    ++downloadSerial_;
    redirects_ = 0;
    EnsureWindow();
    // Our windows have no parent; ParentWnd keeps what the owner set.
    localFile_ = localFile;
    startPos_ = startPos;
    keepPosition_ = keepPosition;
    CreateEngine();

    // A completion still pending for an abandoned transfer must not be
    // reported for this one.
    platform::KillTimer(window_->Handle(), kCompletionTimer);
    platform::KillTimer(window_->Handle(), kInactivityTimer);
    if (timerOut_ > 0) platform::SetTimer(window_->Handle(), kInactivityTimer, kInactivityPeriodMs);

    url_ = url;
    engine_->LastActivity = TzkDownCls::Clock::now();
    engine_->StartDownload(url, localFile, keepPosition, startPos);
    indicatorPosition_ = 0;
    indicator_->SetMaxAndPosition(indicatorMax_, indicatorPosition_);
    PublishEngineEvents();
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

void TzkDownload::CreateEngine() {
    // The old engine and its window go first: notifications still queued
    // for its sockets die with the window instead of reaching the new
    // engine, whose sockets may get the same numbers.
    engineWindow_.reset();
    engine_.reset();
    engineWindow_ = std::make_unique<platform::MessageWindow>(
        [this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
            if (msg == kSocketMessage) HandleSocketMessage(wParam, lParam);
            return 0;
        });
    engine_ = std::make_unique<TzkDownCls>(s_, engineWindow_->Handle(), cookies_);
    gotData_ = false;
}

void TzkDownload::HandleSocketMessage(std::uintptr_t wParam, std::intptr_t lParam) {
    if (!engine_) return;
    engine_->HandleSocketMessage(static_cast<int>(wParam), platform::WSAGetSelectEvent(lParam),
                                 platform::WSAGetSelectError(lParam));
    PublishEngineEvents();
}

// The engine's step has ended; its events go out one at a time. A handler
// that starts another download replaces the engine, and the loop goes on
// with the new one's events; one that stops it leaves none.
void TzkDownload::PublishEngineEvents() {
    while (engine_) {
        std::optional<EngineEvent> event = engine_->NextEvent();
        if (!event) return;
        Publish(*event);
    }
}

void TzkDownload::Publish(const EngineEvent& event) {
    using Kind = EngineEvent::Kind;
    switch (event.Type) {
        case Kind::Message:
            if (OnMessage) OnMessage(event.Text, event.Code);
            break;
        case Kind::Error: EngineError(event.Failure); break;
        case Kind::Progress: EngineProgress(event.Position); break;
        case Kind::Complete: EngineComplete(); break;
        case Kind::Closed:
            if (OnKilllink) OnKilllink();
            break;
        case Kind::Redirect: EngineRedirect(event.Text); break;
        case Kind::Connected:
            if (OnLinked) OnLinked();
            break;
    }
}

// The one place an error becomes the number and text the owner is given.
void TzkDownload::EngineError(const DownloadError& error) {
    lastError_ = error;
    errId_ = error.Number();
    errMessage_ = ErrorText(error, s_.LanguageID);
    if (OnError) OnError(errId_, errMessage_);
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

void TzkDownload::EngineRedirect(std::string url) {
    TzkDownCls* const e = engine_.get();
    if (++redirects_ > kMaxRedirects) {
        // A server that keeps sending us round in circles: the download
        // ends with this error.
        e->CloseAll();
        EngineError(DownloadError::HttpStatus(e->LastStatusCode(), MsgKey::TooManyRedirects));
        return;
    }
    url_ = url;
    if (OnReSetURL) OnReSetURL(url);
    if (engine_.get() != e) return;  // the handler started another download
    url_ = url;
    e->LastActivity = TzkDownCls::Clock::now();
    e->StartDownload(url, e->LocalFile(), e->KeepPosition(), e->StartOffset());
}

// ------------------------------------------------------------------ messages

std::intptr_t TzkDownload::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == kSocketMessage) {
        HandleSocketMessage(wParam, lParam);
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
    EngineError(DownloadError::Engine(kErrTimeOut, MsgKey::TimeOut));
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

template <typename T>
T TzkDownload::FromAddress(T ParsedUrl::*field, const T& setting) const {
    const ParsedUrl* target = engine_ ? engine_->Target() : nullptr;
    return target != nullptr ? target->*field : setting;
}

std::string TzkDownload::FtpUserName() const { return FromAddress(&ParsedUrl::FtpUserName, s_.FtpUserName); }
std::string TzkDownload::FtpPassword() const { return FromAddress(&ParsedUrl::FtpPassword, s_.FtpPassword); }
std::string TzkDownload::HttpUserName() const { return FromAddress(&ParsedUrl::HttpUserName, s_.HttpUserName); }
std::string TzkDownload::HttpPassword() const { return FromAddress(&ParsedUrl::HttpPassword, s_.HttpPassword); }
bool TzkDownload::UseHttpUser() const { return FromAddress(&ParsedUrl::UseHttpUser, s_.UseHttpUser); }
std::string TzkDownload::FilePath() const { return FromAddress(&ParsedUrl::Path, s_.FilePath); }
std::string TzkDownload::Server() const { return FromAddress(&ParsedUrl::Server, s_.Server); }
int TzkDownload::Port() const {
    return engine_ && engine_->Target() ? engine_->Target()->Port : s_.Port;
}
bool TzkDownload::UseFtp() const { return engine_ && engine_->Target() ? engine_->IsFtp() : s_.UseFtp; }
std::string TzkDownload::LocalFile() const {
    return engine_ && engine_->Target() ? engine_->LocalFile() : s_.LocalFile;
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
    switch (LanguageFromId(s_.LanguageID)) {
        case Language::Simplified: return "下载组件";
        case Language::Traditional: return "下載組件";
        case Language::English: break;
    }
    return "Download component";
}

}  // namespace tavrin::download
