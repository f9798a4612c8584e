// links: tavrin_ui
// Several phones at once: three virtual phones, each taking at most 1024
// KiB/s (vphone --rate, as a phone's radio would), and the same three files
// of 4 MiB for every phone. The parallel run (one press of the send button
// with the three phones chosen, or one `tavrin-cli push A,B,C`) against
// three single runs one after another (three presses with one phone each,
// or three `tavrin-cli push A`), from the application's own send run (the
// real main window on the offscreen platform) and from tavrin-cli.
//
// Prints the best time of each (TAVRIN_BENCH_ROUNDS rounds, default 2, the
// sides alternating), the ratio parallel/sequential (the ideal is 0.33: the
// phones' rate is the limit, not the sender), and the window thread's
// longest stall during the application's runs (the longest gap between two
// turns of its event loop, from a 1 ms timer). Every phone's inbox is
// checked after each run. It never fails on timing.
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ProgramLayout.h"
#include "bench/SendBenchSupport.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/shell/TavrinApp.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;
using bench::BinFolder;
using bench::Child;
using bench::ReadPort;

constexpr int kPhones = 3;
constexpr int kFiles = 3;
constexpr std::size_t kFileBytes = 4u * 1024 * 1024;
constexpr const char* kRate = "1024";  // KiB/s per phone
constexpr int kGuardMs = 600000;
const char* const kAddresses[kPhones] = {"(00:11:22:33:44:01)", "(00:11:22:33:44:02)", "(00:11:22:33:44:03)"};

bool Until(const std::function<bool()>& done) { return bench::Until(done, kGuardMs); }

struct Bench {
    fs::path bin, scratch;
    std::vector<fs::path> inboxes;
    std::vector<std::string> files;
    ui::TTavrinApp* app = nullptr;
    ui::TBluetoothController* bt = nullptr;
    qint64 longestStallNs = 0;

    // Every phone holds every file, whole; the inboxes are emptied.
    bool CheckAndClearInboxes(const char* what) {
        bool ok = true;
        for (const fs::path& inbox : inboxes) {
            for (const std::string& f : files) {
                const fs::path got = inbox / fs::path(f).filename();
                std::error_code error;
                if (fs::file_size(got, error) != kFileBytes || error) ok = false;
            }
            for (const auto& f : fs::directory_iterator(inbox)) fs::remove_all(f.path());
        }
        if (!ok) std::fprintf(stderr, "%s: a phone lacks a file\n", what);
        return ok;
    }

    // One press of the send button with `rows` selected; the current list
    // filled again first, the history emptied after.
    double Press(const std::vector<int>& rows) {
        for (const std::string& f : files) app->Lists().AddLocalFile(f, 1);
        app->Lists().RebuildCurrentView();
        QCoreApplication::processEvents();
        ui::TBluetoothPage& page = *bt->Page();
        page.DeviceView().clearSelection();
        for (int row : rows) {
            page.DeviceView().selectionModel()->select(page.Devices().index(row), QItemSelectionModel::Select);
        }
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        const auto start = Clock::now();
        sinceTick.start();
        probe.start();
        page.SendButton().click();
        Until([&] { return !bt->SendRunning() && page.SendButton().isEnabled(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        probe.stop();
        longestStallNs = std::max(longestStallNs, longest);
        if (app->Lists().Count(model::ListKind::Current) != 0) std::fprintf(stderr, "app run left entries unsent\n");
        app->Lists().MoveAllHistoryToRecycle();
        app->Lists().ClearRecycle();
        return seconds;
    }
    double AppParallel() {
        const double s = Press({0, 1, 2});
        CheckAndClearInboxes("app parallel");
        return s;
    }
    double AppSequential() {
        double s = 0;
        for (int row = 0; row < kPhones; ++row) s += Press({row});
        CheckAndClearInboxes("app sequential");
        return s;
    }

    double Cli(const std::string& addresses) {
        std::vector<std::string> argv{(bin / "tavrin-cli").string(), "push", addresses};
        argv.insert(argv.end(), files.begin(), files.end());
        const auto start = Clock::now();
        Child cli(argv, scratch / "cli.log");
        const int status = cli.Wait();
        if (status != 0) std::fprintf(stderr, "tavrin-cli push failed (%d), see %s\n", status, (scratch / "cli.log").c_str());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    double CliParallel() {
        const double s = Cli(std::string(kAddresses[0]) + "," + kAddresses[1] + "," + kAddresses[2]);
        CheckAndClearInboxes("cli parallel");
        return s;
    }
    double CliSequential() {
        double s = 0;
        for (const char* address : kAddresses) s += Cli(address);
        CheckAndClearInboxes("cli sequential");
        return s;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Bench bench;
    bench.bin = BinFolder();
    bench.scratch = fs::temp_directory_path() / ("tavrin-several-bench-" + std::to_string(getpid()));
    fs::create_directories(bench.scratch / "program");
    fs::create_directories(bench.scratch / "files");
    setenv("TAVRIN_STACKS", (bench.bin / "stacks").c_str(), 1);
    setenv("TAVRIN_HOME", (bench.scratch / "program").c_str(), 1);
    const char* roundsText = std::getenv("TAVRIN_BENCH_ROUNDS");
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 2;

    std::vector<std::unique_ptr<Child>> phones;
    std::string world = "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Bench PC\n";
    for (int i = 0; i < kPhones; ++i) {
        const fs::path inbox = bench.scratch / ("inbox" + std::to_string(i));
        fs::create_directories(inbox);
        bench.inboxes.push_back(inbox);
        const fs::path log = bench.scratch / ("vphone" + std::to_string(i) + ".log");
        phones.push_back(std::make_unique<Child>(
            std::vector<std::string>{(bench.bin / "vphone").string(), "--tcp", "127.0.0.1:0", "--inbox", inbox.string(),
                                     "--rate", kRate},
            log));
        const std::string port = ReadPort(log);
        if (port.empty()) {
            std::fprintf(stderr, "vphone did not start\n");
            return 1;
        }
        world += "[Device" + std::to_string(i + 1) + "]\nAddress=" + kAddresses[i] + "\nName=Bench Phone " +
                 std::to_string(i + 1) + "\nClassOfDevice=0x5A020C\nService1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" +
                 port + "\n";
    }
    std::ofstream(bench.scratch / "BtWorld.ini") << world;
    setenv("TAVRIN_BT_WORLD", (bench.scratch / "BtWorld.ini").c_str(), 1);
    std::string block(kFileBytes, '\0');
    for (std::size_t i = 0; i < kFileBytes; ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path p = bench.scratch / "files" / ("file" + std::to_string(i) + ".jar");
        std::ofstream(p, std::ios::binary) << block;
        bench.files.push_back(p.string());
    }

    QApplication qapp(argc, argv);
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    platform::KeyStore keys((bench.scratch / "keys.ini").string());
    ui::TBluetoothController bt(api, keys);
    ui::TAppHooks hooks;
    bt.FillHooks(hooks);
    ui::TTavrinApp app(model::MakeProgramLayout((bench.scratch / "program").string() + "/"), std::move(hooks));
    bt.Attach(app);
    app.Start({});
    if (!Until([&] { return bt.ScanSuspended() && bt.Page() && bt.Page()->Devices().rowCount() == kPhones; })) {
        std::fprintf(stderr, "the first scan did not find the three phones\n");
        return 1;
    }
    bench.app = &app;
    bench.bt = &bt;

    double appPar = 1e9, appSeq = 1e9, cliPar = 1e9, cliSeq = 1e9;
    for (int round = 0; round < rounds; ++round) {
        appPar = std::min(appPar, bench.AppParallel());
        cliPar = std::min(cliPar, bench.CliParallel());
        appSeq = std::min(appSeq, bench.AppSequential());
        cliSeq = std::min(cliSeq, bench.CliSequential());
    }
    std::printf("%d phones at %s KiB/s, %d files of %zu MiB each, best of %d\n", kPhones, kRate, kFiles,
                kFileBytes >> 20, rounds);
    std::printf("%-10s %12s %14s %10s\n", "sender", "parallel s", "sequential s", "par/seq");
    std::printf("%-10s %12.2f %14.2f %10.2f\n", "app", appPar, appSeq, appPar / appSeq);
    std::printf("%-10s %12.2f %14.2f %10.2f\n", "tavrin-cli", cliPar, cliSeq, cliPar / cliSeq);
    std::printf("window thread's longest stall during the app's runs: %.1f ms\n",
                static_cast<double>(bench.longestStallNs) / 1e6);
    bt.Shutdown(10000);
    phones.clear();
    fs::remove_all(bench.scratch);
    return 0;
}
