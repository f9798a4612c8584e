#pragma once
// The remote configuration in the desktop application: it runs the loader
// (remote/AdLoad) at start-up and again ten minutes after a failed load
// (Timer7), applies what the loader reports on the GUI thread (banner
// links, the animations of the main window and of the new-download dialog,
// the pop-up text), rotates the advertising every 12 s (Timer4) with the
// pop-up on the third tick, and owns the pop-up window and the about box.
//
// A newer version is only offered: a box names it and where it comes
// from; the address opens in the browser when asked, and the updater
// beside the program ("UpdateApp") starts, with an argument vector, only
// when the user agrees; the main window closes 5 s after that start
// (Timer9).
//
// Wiring: FillHooks before the application is made, Attach before it
// starts (the windows are made when start-up runs the loader), Shutdown
// after its event loop ended.
#include <QObject>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "remote/AdLoad.h"
#include "remote/AdRotation.h"

namespace tavrin::ui {

class IDesktopLauncher;
class TAdArea;
class TTavrinApp;
class TadWindow;
class TfrmAboutUs;
struct TAppHooks;

class TAdController : public QObject {
    Q_OBJECT
public:
    enum class UpdateChoice { Later, ShowPage, Update };

    // `launcher` opens addresses and starts the updater; null: the desktop's.
    explicit TAdController(IDesktopLauncher* launcher = nullptr, QObject* parent = nullptr);
    ~TAdController() override;

    void FillHooks(TAppHooks& hooks);
    void Attach(TTavrinApp& app);
    // Opens a banner link's address (only http and https ones reach it);
    // unset: the desktop's browser.
    void SetOpenInTab(std::function<void(const QString&)> open) { openInTab_ = std::move(open); }
    // Stops a load in flight and waits up to `timeoutMs` for its thread;
    // false when it still runs.
    bool Shutdown(int timeoutMs);

    // DialogFlashMovies, for the new-download dialog.
    QStringList DialogMovies() const;

    // ---- for the application and the tests ----
    void StartLoad();
    void Timer4Timer();
    void ShowAbout();
    // The offer is answered by this instead of a box.
    void SetUpdateAnswer(std::function<UpdateChoice(const QString& version, const QString& address)> answer) {
        answer_ = std::move(answer);
    }
    // Changes the loader's settings before each load (time limits).
    void SetLoadTweak(std::function<void(remote::TAdLoadSettings&)> tweak) { tweak_ = std::move(tweak); }
    const remote::TAdRotation& Rotation() const { return rotation_; }
    TAdArea* Area() const;
    TadWindow* AdWindow() const;
    TfrmAboutUs* About() const;
    int LoadsStarted() const { return loadsStarted_; }

signals:
    void loadEnded(bool loaded);
    void updateOffered(const QString& version, const QString& address);
    // An answer to the offer could do nothing (no updater, no browser); the
    // text the user is shown.
    void offerFailed(const QString& text);

private:
    class Sink;
    void UpdateAvailable(const QString& version, const QString& address);
    // The offer stays above the main window until answered, whatever raises
    // the main window (the pop-up, a click, the window manager's start).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void RaiseOffer();
    void Answer(UpdateChoice choice, const QString& address);
    void CannotShow(const QString& text, const QString& address);
    void LoadEnded(bool loaded);
    void OpenBanner(const QString& address);
    // The advertising area, the pop-up and the about box, once the main
    // window exists.
    void MakeWindows();

    std::unique_ptr<IDesktopLauncher> ownLauncher_;
    IDesktopLauncher* launcher_ = nullptr;
    TTavrinApp* app_ = nullptr;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<remote::TAdLoad> loader_;
    remote::TAdRotation rotation_;
    QPointer<TAdArea> area_;
    QPointer<TadWindow> adWindow_;
    QPointer<TfrmAboutUs> about_;
    QPointer<QMessageBox> offer_;
    QPointer<QWidget> offerOwner_;  // the main window the offer stays above
    std::function<void(const QString&)> openInTab_;
    std::function<UpdateChoice(const QString&, const QString&)> answer_;
    std::function<void(remote::TAdLoadSettings&)> tweak_;
    bool offered_ = false;
    bool closing_ = false;
    int loadsStarted_ = 0;
};

}  // namespace tavrin::ui
