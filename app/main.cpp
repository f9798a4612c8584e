// tavrin: the desktop application. One copy runs per user; a later start
// hands its argument to the running copy and ends.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/model/ProgramLayout.h"
#include "app/model/StartupCommand.h"
#include "app/ui/BluetoothController.h"
#include "app/ui/DownloadController.h"
#include "app/ui/ExitSignals.h"
#include "app/ui/PhoneMimePackage.h"
#include "app/ui/QtTranslations.h"
#include "app/ui/SchemeHandler.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/TavrinApp.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"

namespace {

// How long the exit waits for a Bluetooth worker to leave a stack call.
constexpr int kWorkerShutdownMs = 3000;
// How long the exit waits for the download tasks (each closes its transfer
// at once when told; an address look-up in the dialog ends within 10 s).
constexpr int kDownloadShutdownMs = 3000;

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrin;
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

    ui::TDownloadController downloads;

    ui::TAppHooks hooks;
    bluetooth.FillHooks(hooks);
    downloads.FillHooks(hooks);
    ui::TTavrinApp tavrin(model::CurrentProgramLayout(), std::move(hooks));
    bluetooth.Attach(tavrin);
    downloads.Attach(tavrin);
    if (const char* trace = std::getenv("TAVRIN_TRACE")) tavrin.SetTraceFile(QString::fromLocal8Bit(trace));
    instance.SetHandler([&tavrin](const QByteArray& payload) { tavrin.HandOverReceived(payload); });

    ui::TExitSignals exitSignals(ui::TExitSignals::DefaultSignals());
    exitSignals.WatchSession(app);
    QObject::connect(&exitSignals, &ui::TExitSignals::exitRequested, &tavrin, [&tavrin] { tavrin.Exit(); });

    tavrin.Start(args);
    const int status = QApplication::exec();
    // The lists are written by now. A worker still inside a stack call
    // after the wait would outlive what it uses: the process ends here.
    if (!bluetooth.Shutdown(kWorkerShutdownMs)) std::_Exit(status);
    if (!downloads.Shutdown(kDownloadShutdownMs)) std::_Exit(status);
    return status;
}
