#include "app/ui/advertising/AdController.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <thread>

#include "app/ui/advertising/AboutForm.h"
#include "app/ui/advertising/AdArea.h"
#include "app/ui/advertising/AdMovie.h"
#include "app/ui/advertising/AdWindow.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/GuiThread.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "download/zkDownload.h"
#include "remote/AdLines.h"

namespace tavrin::ui {

namespace {


QRect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The updater's name beside the program and the name of the program it
// replaces.
constexpr const char* kUpdater = "UpdateApp";
constexpr const char* kProgramName = "tavrin";
// Time for a native window made anew to be mapped before the offer is raised.
constexpr int kRaiseAfterNewWindowMs = 200;

}  // namespace

// The loader's reports, queued onto the GUI thread. The controller outlives
// every loader (its destructor joins the thread first).
class TAdController::Sink : public remote::IAdSink {
public:
    explicit Sink(TAdController& owner) : owner_(owner) {}
    void UpdateAvailable(const std::string& version, const std::string& whereFrom) override {
        Post([this, v = Q(version), w = Q(whereFrom)] { owner_.UpdateAvailable(v, w); });
    }
    void BannerLink(int number, const std::string& caption, const std::string& address) override {
        Post([this, number, c = Q(caption), a = Q(address)] {
            if (owner_.area_) owner_.area_->SetBanner(number, c, a);
        });
    }
    void MainMovie(const std::string& path) override {
        Post([this, path] { owner_.rotation_.AddMainMovie(path); });
    }
    void DialogMovie(const std::string& path) override {
        Post([this, path] { owner_.rotation_.AddDialogMovie(path); });
    }
    void Popup(const std::string& text, const std::string& address) override {
        Post([this, text, address] { owner_.rotation_.ArmPopup(text, address); });
    }
    void LoadEnded(bool loaded) override {
        Post([this, loaded] { owner_.LoadEnded(loaded); });
    }

private:
    template <class F>
    void Post(F&& f) {
        PostTo(owner_, std::forward<F>(f));
    }
    TAdController& owner_;
};

TAdController::TAdController(IDesktopLauncher* launcher, QObject* parent)
    : QObject(parent), sink_(std::make_unique<Sink>(*this)) {
    if (launcher == nullptr) {
        ownLauncher_ = std::make_unique<TSystemLauncher>();
        launcher = ownLauncher_.get();
    }
    launcher_ = launcher;
}

TAdController::~TAdController() {
    closing_ = true;
    loader_.reset();  // joins
    delete adWindow_;
    delete about_;
}

void TAdController::FillHooks(TAppHooks& hooks) {
    hooks.startConfigLoader = [this](bool) { StartLoad(); };
    hooks.rotateBanner = [this] { Timer4Timer(); };
    hooks.reloadRemoteConfig = [this] { StartLoad(); };
    hooks.showAbout = [this] { ShowAbout(); };
    hooks.stopWorkers.push_back([this] {
        closing_ = true;
        if (loader_) loader_->RequestStop();
    });
}

void TAdController::Attach(TTavrinApp& app) { app_ = &app; }

void TAdController::MakeWindows() {
    if (app_ == nullptr || area_ != nullptr) return;
    area_ = new TAdArea(app_->MainWindow().TitleStrip());
    area_->SetOpenAddress([this](const QString& address) { OpenBanner(address); });
    adWindow_ = new TadWindow(*launcher_);
    adWindow_->SetText(Q(rotation_.AdText()));
    about_ = new TfrmAboutUs(*launcher_);
    connect(about_, &TfrmAboutUs::closed, this, [this] {
        if (app_ != nullptr) app_->MainWindow().setEnabled(true);
    });
}

bool TAdController::Shutdown(int timeoutMs) {
    closing_ = true;
    if (!loader_) return true;
    loader_->RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!loader_->Finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!loader_->Finished()) return false;
    loader_.reset();
    return true;
}

TAdArea* TAdController::Area() const { return area_; }
TadWindow* TAdController::AdWindow() const { return adWindow_; }
TfrmAboutUs* TAdController::About() const { return about_; }

QStringList TAdController::DialogMovies() const {
    QStringList out;
    for (const std::string& path : rotation_.DialogFlashMovies()) out << Q(path);
    return out;
}

void TAdController::StartLoad() {
    if (app_ == nullptr || closing_) return;
    MakeWindows();
    loader_.reset();  // a finished one; a load in flight does not start twice
    const model::TSettings& s = app_->Settings();
    remote::TAdLoadSettings settings;
    settings.siteAddress = s.SiteAddress;
    if (!settings.siteAddress.empty() && settings.siteAddress.back() != '/') settings.siteAddress += '/';
    settings.paraFolder = app_->Layout().ParaFile();
    settings.adsFolder = app_->Layout().Ads();
    settings.allowUpdateCheck = app_->UpdateCheckAllowed();
    settings.proxy = download::ProxySettings{s.ProxyOn, s.ProxyServer, s.ProxyPort, s.ProxyUser, s.ProxyPassword};
    settings.languageId = download::SystemLanguageId();
    if (tweak_) tweak_(settings);
    ++loadsStarted_;
    loader_ = std::make_unique<remote::TAdLoad>(std::move(settings), *sink_);
}

void TAdController::LoadEnded(bool loaded) {
    if (app_ == nullptr || closing_) return;
    if (loaded) {
        app_->StartBannerRotation();
    } else {
        app_->ScheduleConfigReload();
    }
    emit loadEnded(loaded);
}

void TAdController::Timer4Timer() {
    MakeWindows();
    if (area_ == nullptr) return;
    const remote::TAdTick tick = rotation_.Tick([](const std::string& path) { return QFileInfo(Q(path)).isFile(); });
    if (rotation_.MainFlashMovies().empty()) {
        area_->ShowStill();
    } else if (tick.movie) {
        area_->PlayMovie(Q(*tick.movie));
    }
    if (tick.showPopup && adWindow_ != nullptr) {
        adWindow_->Pop(ScreenRect(), Q(rotation_.AdText()), Q(rotation_.AdClickUrl()));
        if (app_ != nullptr) {
            TVeskForm& main = app_->MainWindow();
            main.raise();
            // A dialog the user is filling in disables the main window: it
            // keeps the keyboard and stays on top, so Enter and Escape never
            // go to the disabled window.
            if (main.isEnabled()) {
                main.activateWindow();
            } else if (QWidget* answering = QApplication::activeWindow(); answering != nullptr) {
                answering->raise();
            }
            RaiseOffer();
        }
    }
    area_->RevealBanners();
}

void TAdController::ShowAbout() {
    MakeWindows();
    if (about_ == nullptr || app_ == nullptr) return;
    about_->SetSiteAddress(Q(app_->Settings().SiteAddress));
    app_->MainWindow().setEnabled(false);
    about_->ShowCentred(ScreenRect());
}

void TAdController::OpenBanner(const QString& address) {
    // The address comes from the remote configuration: like the pop-up's,
    // only a web page opens ("file:" would show local files in the tab).
    if (!IsWebAddress(address)) return;
    if (openInTab_) {
        openInTab_(address);
    } else {
        OpenWebAddress(*launcher_, address);
    }
}

void TAdController::UpdateAvailable(const QString& version, const QString& address) {
    // One offer per run; a later load that says the same asks nothing.
    if (app_ == nullptr || closing_ || offered_) return;
    offered_ = true;
    emit updateOffered(version, address);
    if (answer_) {
        Answer(answer_(version, address), address);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tavrin手机平台"),
                                QStringLiteral("发现新版本 %1（当前版本 %2）。\n新版本地址：%3\n\n现在更新吗？")
                                    .arg(version, QString::fromLatin1(remote::kProgramVersion.data(),
                                                                       static_cast<qsizetype>(remote::kProgramVersion.size())),
                                         address),
                                QMessageBox::NoButton, &app_->MainWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* update = box->addButton(QStringLiteral("立即更新"), QMessageBox::AcceptRole);
    QPushButton* page = box->addButton(QStringLiteral("查看网址"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("以后再说"), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, update, page, address](QAbstractButton* clicked) {
        Answer(clicked == update ? UpdateChoice::Update
               : clicked == page ? UpdateChoice::ShowPage
                                 : UpdateChoice::Later,
               address);
    });
    offer_ = box;
    offerOwner_ = &app_->MainWindow();
    offerOwner_->installEventFilter(this);
    box->open();
    RaiseOffer();
}

bool TAdController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == offerOwner_ && event->type() == QEvent::WinIdChange && offer_) {
        // The main window's native window was made anew (the first tab's
        // web view switches it to OpenGL) and mapped above everything; the
        // box still names the old one as its owner, so the window manager
        // no longer keeps it above: it is raised once the new one is up.
        QTimer::singleShot(kRaiseAfterNewWindowMs, this, [this] { RaiseOffer(); });
    }
    if (watched == offerOwner_ && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)) {
        // After the main window's own handling, so the offer ends on top.
        if (offer_) QTimer::singleShot(0, this, [this] { RaiseOffer(); });
        else offerOwner_->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

void TAdController::RaiseOffer() {
    if (!offer_ || !offer_->isVisible()) return;
    offer_->raise();
    offer_->activateWindow();
}

void TAdController::CannotShow(const QString& text, const QString& address) {
    // Said, not swallowed: the user asked for something that did not happen.
    if (app_ == nullptr) return;
    emit offerFailed(text.arg(address));
    if (answer_) return;  // a test answers the offer and reads the signal
    ShowInformation(&app_->MainWindow(), HintCaption(), text.arg(address));
}

void TAdController::Answer(UpdateChoice choice, const QString& address) {
    if (app_ == nullptr || closing_) return;
    switch (choice) {
    case UpdateChoice::Later:
        return;
    case UpdateChoice::ShowPage:
        if (!OpenWebAddress(*launcher_, address)) CannotShow(QStringLiteral("无法打开新版本的网址：%1"), address);
        return;
    case UpdateChoice::Update: {
        const QString updater = Q(app_->Layout().programFolder) + QLatin1String(kUpdater);
        const QFileInfo info(updater);
        if (info.isFile() && info.isExecutable() &&
            launcher_->StartProgram(updater, {address, QLatin1String(kProgramName)})) {
            app_->ScheduleUpdateExit();
            return;
        }
        // No updater to run: the address shows the new version instead.
        if (!OpenWebAddress(*launcher_, address))
            CannotShow(QStringLiteral("没有可以运行的更新程序，也无法打开新版本的网址：%1\n请手动下载新版本。"), address);
        return;
    }
    }
}

}  // namespace tavrin::ui
