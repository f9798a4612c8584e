// links: tavrin_ui
// Send-run benchmark: the application's own send worker (the real main
// window on the offscreen platform, its Bluetooth page, the scan worker's
// radio) pushes the current list to vphone over the Microsoft-stack socket
// path; in the same run `tavrin-cli push` sends the same files to the same
// phone. Two loads: 200 files of 100 KiB, and one file of 100 MiB; each side
// runs five times, alternately, and the best time counts.
//
// Prints the times, the ratio cli/app (>= 0.9: the window does not slow the
// transfer), the GUI thread's longest stall during the app's runs (the
// longest gap between two turns of its event loop, from a 1 ms timer) and
// how many progress updates reached the GUI thread per second.
//
// vphone, tavrin-cli and the stand-in stacks are taken from this program's
// folder (a build's bin/). Everything runs on loopback in a scratch folder;
// every wait is bounded.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/model/ProgramLayout.h"
#include "bench/SendBenchSupport.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;
using bench::BinFolder;
using bench::Child;
using bench::ReadPort;

constexpr const char* kPhone = "(00:11:22:33:44:55)";
constexpr int kGuardMs = 300000;
constexpr int kRounds = 5;  // each side, alternately; the best time counts

std::vector<std::string> MakeFiles(const fs::path& folder, int count, std::size_t bytes) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    std::string block(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    for (int i = 0; i < count; ++i) {
        const fs::path p = folder / ("file" + std::to_string(i) + ".jar");
        std::ofstream(p, std::ios::binary) << block;
        paths.push_back(p.string());
    }
    return paths;
}

struct AppRun {
    double seconds = 0;
    double longestStallMs = 0;
    double progressPerSecond = 0;
};

bool Until(const std::function<bool()>& done) { return bench::Until(done, kGuardMs); }

AppRun RunApp(ui::TTavrinApp& app, ui::TBluetoothController& bt, const std::vector<std::string>& files) {
    for (const std::string& f : files) app.Lists().AddLocalFile(f, 1);
    app.Lists().RebuildCurrentView();
    QCoreApplication::processEvents();
    ui::TBluetoothPage& page = *bt.Page();
    page.DeviceView().setCurrentIndex(page.Devices().index(0));
    page.DeviceView().selectionModel()->select(page.Devices().index(0), QItemSelectionModel::ClearAndSelect);

    // The stall probe: a 1 ms timer; the longest gap between its ticks.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    const int updatesBefore = bt.ProgressUpdates();
    const auto start = Clock::now();
    sinceTick.start();
    probe.start();
    page.SendButton().click();
    Until([&] { return !bt.SendRunning(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    probe.stop();
    AppRun run;
    run.seconds = seconds;
    run.longestStallMs = static_cast<double>(longest) / 1e6;
    run.progressPerSecond = (bt.ProgressUpdates() - updatesBefore) / seconds;
    if (app.Lists().Count(model::ListKind::Current) != 0) std::fprintf(stderr, "app run left entries unsent\n");
    return run;
}

double RunCli(const fs::path& bin, const std::vector<std::string>& files, const fs::path& out) {
    std::vector<std::string> argv{(bin / "tavrin-cli").string(), "push", kPhone};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto start = Clock::now();
    Child cli(argv, out);
    const int status = cli.Wait();
    if (status != 0) std::fprintf(stderr, "tavrin-cli push failed (%d), see %s\n", status, out.c_str());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ClearInbox(const fs::path& inbox) {
    for (const auto& f : fs::directory_iterator(inbox)) fs::remove_all(f.path());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path bin = BinFolder();
    const fs::path scratch = fs::temp_directory_path() / ("tavrin-send-bench-" + std::to_string(getpid()));
    const fs::path inbox = scratch / "inbox";
    fs::create_directories(inbox);
    fs::create_directories(scratch / "program");
    setenv("TAVRIN_STACKS", (bin / "stacks").c_str(), 1);
    setenv("TAVRIN_HOME", (scratch / "program").c_str(), 1);

    Child phone({(bin / "vphone").string(), "--tcp", "127.0.0.1:0", "--inbox", inbox.string(), "--packet-size",
                 "65535"},
                scratch / "vphone.log");
    const std::string port = ReadPort(scratch / "vphone.log");
    if (port.empty()) {
        std::fprintf(stderr, "vphone did not start\n");
        return 1;
    }
    std::ofstream(scratch / "BtWorld.ini")
        << "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Bench PC\n"
           "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Bench Phone\nClassOfDevice=0x5A020C\n"
           "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" << port << "\n";
    setenv("TAVRIN_BT_WORLD", (scratch / "BtWorld.ini").c_str(), 1);

    QApplication qapp(argc, argv);
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    platform::KeyStore keys((scratch / "keys.ini").string());
    ui::TBluetoothController bt(api, keys);
    ui::TAppHooks hooks;
    bt.FillHooks(hooks);
    ui::TTavrinApp app(model::MakeProgramLayout((scratch / "program").string() + "/"), std::move(hooks));
    bt.Attach(app);
    app.Start({});
    if (!Until([&] { return bt.ScanSuspended() && bt.Page() && bt.Page()->Devices().rowCount() > 0; })) {
        std::fprintf(stderr, "the first scan found no phone\n");
        return 1;
    }

    struct Load {
        const char* name;
        int count;
        std::size_t bytes;
    } loads[] = {{"200 x 100 KiB", 200, 100 * 1024}, {"1 x 100 MiB", 1, 100u * 1024 * 1024}};
    std::printf("%-14s %10s %10s %7s %12s %12s\n", "load", "app s", "cli s", "cli/app", "GUI stall ms",
                "progress/s");
    for (const Load& load : loads) {
        const std::vector<std::string> files = MakeFiles(scratch / "files", load.count, load.bytes);
        double app1 = 1e9, cli1 = 1e9, stall = 0, rate = 0;
        for (int round = 0; round < kRounds; ++round) {
            const AppRun a = RunApp(app, bt, files);
            ClearInbox(inbox);
            // The run moved the entries to the history list; empty it for the next.
            app.Lists().MoveAllHistoryToRecycle();
            app.Lists().ClearRecycle();
            const double c = RunCli(bin, files, scratch / "cli.log");
            ClearInbox(inbox);
            app1 = std::min(app1, a.seconds);
            cli1 = std::min(cli1, c);
            stall = std::max(stall, a.longestStallMs);
            rate = std::max(rate, a.progressPerSecond);
        }
        std::printf("%-14s %10.3f %10.3f %7.2f %12.1f %12.1f\n", load.name, app1, cli1, cli1 / app1, stall, rate);
        fs::remove_all(scratch / "files");
    }
    bt.Shutdown(10000);
    fs::remove_all(scratch);
    return 0;
}
