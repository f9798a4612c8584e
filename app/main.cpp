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
#include "app/ui/ExitSignals.h"
#include "app/ui/PhoneMimePackage.h"
#include "app/ui/QtTranslations.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/TavrinApp.h"
#include "bluetooth/BFAPI.h"
#include "bluetooth/RadioInfo.h"

namespace {

// The options dialog's Bluetooth page: the stacks are detected afresh each
// time it is shown, so a radio plugged in meanwhile appears.
QString CurrentRadioInfoText() {
    using namespace tavrin::bluetooth;
    const TBFLibrarySearch search = TBFLibrarySearch::Default();
    TBFWinsock winsock(search);
    TBFAPI api(winsock, search);
    return QString::fromStdString(RadioInfoText(api));
}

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

    ui::TAppHooks hooks;
    hooks.radioInfoText = CurrentRadioInfoText;
    ui::TTavrinApp tavrin(model::CurrentProgramLayout(), std::move(hooks));
    if (const char* trace = std::getenv("TAVRIN_TRACE")) tavrin.SetTraceFile(QString::fromLocal8Bit(trace));
    instance.SetHandler([&tavrin](const QByteArray& payload) { tavrin.HandOverReceived(payload); });

    ui::TExitSignals exitSignals(ui::TExitSignals::DefaultSignals());
    exitSignals.WatchSession(app);
    QObject::connect(&exitSignals, &ui::TExitSignals::exitRequested, &tavrin, [&tavrin] { tavrin.Exit(); });

    tavrin.Start(args);
    return QApplication::exec();
}
