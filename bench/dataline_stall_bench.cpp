// links: tavrin_ui
// How long the window's thread stalls while the data-line page copies a
// large file: the running application's data-line page copies one file of
// TAVRIN_BENCH_STALL_MIB MiB (default 1024, at most 8192) - and, after it,
// TAVRIN_BENCH_STALL_SMALL files of 100 KiB (default 0, at most 5000), whose
// reports come in batches - into a target folder (argument 1; default a
// folder under the temporary folder) with "发送", while a 5 ms timer on the
// window's thread records the gaps between its ticks. Prints the longest gap
// (under 50 ms wanted) and when it began, the median gap and the copy's
// time. A figure, not a test: it never fails on timing.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/dataline/DataLineController.h"
#include "app/ui/dataline/DataLinePage.h"
#include "app/ui/shell/DevicePane.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

// Runs the event loop until `done`, or exits after `guardMs` (a hang guard).
void SpinUntil(const std::function<bool()>& done, int guardMs) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > guardMs) {
            std::fprintf(stderr, "gave up waiting\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    const char* env = std::getenv("TAVRIN_BENCH_STALL_MIB");
    const long mib = std::clamp(env != nullptr ? std::atol(env) : 1024L, 1L, 8192L);
    const char* smallEnv = std::getenv("TAVRIN_BENCH_STALL_SMALL");
    const long small = std::clamp(smallEnv != nullptr ? std::atol(smallEnv) : 0L, 0L, 5000L);
    const fs::path base = fs::temp_directory_path() / ("tavrin-stall-bench-" + std::to_string(::getpid()));
    const fs::path target = argc > 1 ? fs::path(argv[1]) / ("tavrin-stall-" + std::to_string(::getpid()))
                                     : base / "target";
    fs::create_directories(base / "program");
    fs::create_directories(target);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    std::vector<std::string> files = {"big.bin"};
    for (long i = 0; i < small; ++i) files.push_back("small" + std::to_string(i) + ".jar");
    for (const std::string& name : files) {
        std::ofstream out(base / name, std::ios::binary);
        const long blocks = name == "big.bin" ? mib : 0;
        for (long i = 0; i < blocks; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        if (blocks == 0) out.write(block.data(), 100 * 1024);
    }

    ui::TAppHooks hooks;
    ui::TDataLineController dataline;
    dataline.FillHooks(hooks);
    auto app = std::make_unique<ui::TTavrinApp>(model::MakeProgramLayout((base / "program").string() + "/"),
                                                std::move(hooks));
    dataline.Attach(*app);
    app->Start({});
    app->MainWindow().ShowDevicePage(ui::TDevicePane::kDataLine);
    ui::TDataLinePage& page = *dataline.Page();
    for (const std::string& name : files) {
        model::TFileInfo e;
        e.Title = e.FileName = name;
        e.FilePath = (base / name).string();
        e.State = 1;
        app->Lists().AppendToCurrent(model::EncodeEntry(e));
    }
    app->Lists().RebuildCurrentView();
    page.SetTreeRoot(QString::fromStdString(target.string()));
    SpinUntil([&] { return page.SelectPath(QString::fromStdString(target.string())); }, 20000);

    std::vector<qint64> gaps;
    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 longestAt = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0) {
            if (gaps.empty() || now - lastTick > *std::max_element(gaps.begin(), gaps.end())) longestAt = lastTick;
            gaps.push_back(now - lastTick);
        }
        lastTick = now;
    });
    clock.start();
    ticks.start();
    page.SendButton().click();
    // The event loop as the program runs it, sleeping between events.
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dataline.RunGoing() || clock.elapsed() > 600000) loop.quit();
    });
    watch.start(10);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticks.stop();

    std::sort(gaps.begin(), gaps.end());
    const double longest = gaps.empty() ? 0 : gaps.back() / 1e6;
    const double median = gaps.empty() ? 0 : gaps[gaps.size() / 2] / 1e6;
    const bool copied = dataline.Counters().success == files.size();
    std::printf("data-line copy of %ld MiB + %ld x 100 KiB into %s: %.2f s, %s\n", mib, small, target.c_str(), seconds,
                copied ? "copied" : "FAILED");
    std::printf("  window thread: longest gap between 5 ms ticks %.1f ms (< 50 ms wanted) from %.0f ms on, median %.1f ms, "
                "%zu ticks\n",
                longest, longestAt / 1e6, median, gaps.size());
    dataline.Shutdown(10000);
    app.reset();
    std::error_code ignored;
    fs::remove_all(base, ignored);
    fs::remove_all(target, ignored);
    return copied ? 0 : 1;
}
