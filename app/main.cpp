// tavrin: the desktop application. One copy runs per user; a later start
// hands its argument to the running copy and ends.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/model/ProgramLayout.h"
#include "app/model/StartupCommand.h"
#include "app/ui/advertising/AdController.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/ReceiveController.h"
#include "app/ui/browser/BrowserController.h"
#include "app/ui/browser/SanitizerDefaults.h"
#include "app/ui/browser/WebEngineSetup.h"
#include "app/ui/dataline/DataLineController.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/downloads/PageCommandRunner.h"
#include "app/ui/shell/ExitSignals.h"
#include "app/ui/shell/PhoneMimePackage.h"
#include "app/ui/shell/QtTranslations.h"
#include "app/ui/shell/SchemeHandler.h"
#include "app/ui/shell/SingleInstance.h"
#include "app/ui/shell/TavrinApp.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"

namespace {

// How long the exit waits for a Bluetooth worker to leave a stack call.
constexpr int kWorkerShutdownMs = 3000;
// How long the exit waits for a data-line copy to stop at its next block.
constexpr int kCopyShutdownMs = 3000;
// How long the exit waits for a download decision still asking its server.
constexpr int kDecisionShutdownMs = 3000;
// How long the exit waits for the remote-configuration loader (a request in
// flight is closed at once when told).
constexpr int kAdLoadShutdownMs = 3000;
// How long the exit waits for the download tasks (each closes its transfer
// at once when told; an address look-up in the dialog ends within 10 s).
constexpr int kDownloadShutdownMs = 3000;

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrin;
    ui::UseChineseLocale();        // before the application object and
    site::ui::PrepareWebEngine();  // the web engine
    QApplication app(argc, argv);  // takes Qt's own options out of argv
    QApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);  // the tray keeps it running
    ui::InstallQtTranslations(app);                   // Qt's own texts in Chinese
    const std::vector<std::string> args(argv + 1, argv + argc);

    ui::TSingleInstance instance(ui::TSingleInstance::DefaultSocketPath());
    switch (instance.Claim()) {
    case ui::TSingleInstance::Role::Second:
        if (model::ShouldHandOver(args)) instance.HandOver(QByteArray::fromStdString(model::EncodeHandOver(args[0])));
        return 0;
    case ui::TSingleInstance::Role::Unavailable:
        std::fputs("tavrin: another copy is running but does not answer\n", stderr);
        return 1;
    case ui::TSingleInstance::Role::First:
        break;
    }

    // Phone formats the system's MIME database lacks.
    ui::InstallPhoneMimePackage();
    ui::InstallSchemeHandler();

    // The stack access of the process, bound before any window exists.
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    platform::KeyStore keys;
    ui::TBluetoothController bluetooth(api, keys);
    ui::TDataLineController dataline([&bluetooth] { return bluetooth.Device(); });
    ui::TReceiveController receiving([&bluetooth] { return bluetooth.Page(); });

    ui::TDownloadController downloads;
    ui::TPageCommandRunner commands;
    ui::TAdController ads;
    downloads.SetDialogMovies([&ads] { return ads.DialogMovies(); });
    // TAVRIN_NO_BROWSER=1 starts without the resource browser (the start-up
    // benchmark's comparison; a desktop where the web engine cannot run).
    const char* noBrowser = std::getenv("TAVRIN_NO_BROWSER");
    std::unique_ptr<site::ui::TBrowserController> browser;
    if (noBrowser == nullptr || std::string(noBrowser) != "1") {
        browser = std::make_unique<site::ui::TBrowserController>();
        downloads.Config().cookies = &browser->CookieJar();
    }

    ui::TAppHooks hooks;
    bluetooth.FillHooks(hooks);
    receiving.FillHooks(hooks);
    dataline.FillHooks(hooks);
    downloads.FillHooks(hooks);
    commands.FillHooks(hooks);
    ads.FillHooks(hooks);
    if (browser) browser->FillHooks(hooks);
    ui::TTavrinApp tavrin(model::CurrentProgramLayout(), std::move(hooks));
    bluetooth.Attach(tavrin);
    receiving.Attach(tavrin);
    dataline.Attach(tavrin);
    downloads.Attach(tavrin);
    commands.Attach(tavrin, downloads);
    ads.Attach(tavrin);
    if (browser) {
        site::ui::TBrowserController& b = *browser;
        b.Attach(tavrin);
        b.SetHooks({[&downloads](const std::string& url) {
            ui::TDownloadController::LinkRequest request;
            request.url = url;
            downloads.DownloadOrOpenDialog(request);
        }});
        commands.SetShowInfoWindow([&b](const std::string& address) { b.ShowInfoWindow(QString::fromStdString(address)); });
        downloads.SetCloseInfoWindow([&b] { b.CloseInfoWindow(); });
        ads.SetOpenInTab([&b](const QString& address) { b.OpenInNewTab(address); });
    }
    if (const char* trace = std::getenv("TAVRIN_TRACE")) tavrin.SetTraceFile(QString::fromLocal8Bit(trace));
    instance.SetHandler([&tavrin](const QByteArray& payload) { tavrin.HandOverReceived(payload); });

    ui::TExitSignals exitSignals(ui::TExitSignals::DefaultSignals());
    exitSignals.WatchSession(app);
    QObject::connect(&exitSignals, &ui::TExitSignals::exitRequested, &tavrin,
                     [&tavrin] { tavrin.Exit(ui::TTavrinApp::ExitRequest::Outside); });

    tavrin.Start(args);
    downloads.ConnectWindow();
    // An exit asked while the loop was ending (aboutToQuit) sets its status
    // after exec() has chosen its own.
    const int status = std::max(QApplication::exec(), tavrin.ExitStatus());
    // The lists are written by now. A worker still inside a stack call
    // after the wait would outlive what it uses: the process ends here.
    if (!dataline.Shutdown(kCopyShutdownMs)) std::_Exit(status);
    receiving.Shutdown();
    if (!bluetooth.Shutdown(kWorkerShutdownMs)) std::_Exit(status);
    if (browser && !browser->Shutdown(kDecisionShutdownMs)) std::_Exit(status);
    if (!commands.Shutdown(kDecisionShutdownMs)) std::_Exit(status);
    if (!downloads.Shutdown(kDownloadShutdownMs)) std::_Exit(status);
    if (!ads.Shutdown(kAdLoadShutdownMs)) std::_Exit(status);
    return status;
}
