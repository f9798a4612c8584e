// links: tavrin_ui
// What a large history costs: the resident memory per list entry in the
// shown main window, the exit's save of those entries, and the longest
// stall of the window's thread while a panel of 100,000 entries is rebuilt.
//
// 1. The main window is shown with empty lists; then 3 x 33,334 entries
//    (lines of ~150 bytes, as in startup_bench.py) are loaded as at start-up
//    and painted. Bytes per entry = RSS growth / entries (VmRSS of
//    /proc/self/status, once the rows are shown and the loop is idle).
// 2. Those 100,002 entries are saved to the four list files as the exit
//    does (TrySaveLists: atomic writes with fsync), wall and CPU time.
// 3. A current list of 100,000 entries in the shown window is rebuilt, once
//    from the window's thread (as the list actions do) and once from a
//    worker thread (as downloads and send runs do). A 1-ms timer on the
//    window's thread notes the longest gap between two of its turns from
//    the rebuild's start to the next paint of the rebuilt view, in wall
//    time and in the thread's CPU time (on a busy machine the wall gap also
//    holds the time the thread waited for a processor).
// Prints figures; nothing here fails on timing.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/model/FileInfo.h"
#include "bench/WindowBenchSupport.h"
#include "app/model/FileLists.h"
#include "app/model/Settings.h"
#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/VeskForm.h"
#include "platform/Locks.h"

namespace {

using namespace tavrin;
using model::ListKind;

using bench::Median;
using bench::NullHost;
using bench::PaintWatch;

void SpinUntil(const std::function<bool()>& done) { bench::SpinUntil(done, 120000); }

void SpinFor(int ms) {
    QElapsedTimer t;
    t.start();
    SpinUntil([&] { return t.elapsed() >= ms; });
}

long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec ts {};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The lines of startup_bench.py: a Chinese title, paths and addresses.
std::string EntryLine(int i, int state) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", i);
    const std::string name = std::string("ring") + number + ".mp3";
    model::TFileInfo e;
    e.State = state;
    e.Title = std::string("铃声") + number + " - 周杰伦 稻香";
    e.FileName = name;
    e.FilePath = "/tmp/tavrin-bench/downloads/" + name;
    e.DownUrl = "http://127.0.0.1/files/" + name;
    e.InfoUrl = "http://127.0.0.1/info/" + std::to_string(i);
    e.SizeText = std::to_string(100 + i % 900) + "K";
    e.CreateTime = "2026-12-13 08:00:00";
    return model::EncodeEntry(e);
}

void WriteList(const QString& path, int count, std::initializer_list<int> states) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::exit(1);
    const std::vector<int> s(states);
    for (int i = 0; i < count; ++i) {
        f.write(EntryLine(i, s[static_cast<std::size_t>(i) % s.size()]).c_str());
        f.write("\r\n");
    }
}

struct Window {
    platform::AppLocks locks;
    model::TSettings settings;
    NullHost host;
    std::unique_ptr<model::TFileLists> lists;
    std::unique_ptr<ui::TVeskForm> form;
};

std::unique_ptr<Window> ShownWindow(const std::string& programFolder) {
    auto w = std::make_unique<Window>();
    w->lists = std::make_unique<model::TFileLists>(w->locks.view);
    w->form = std::make_unique<ui::TVeskForm>(*w->lists, w->settings, programFolder, w->host);
    w->lists->SetViews(&w->form->Views());
    w->form->resize(1000, 800);
    PaintWatch watch(w->form.get());
    w->form->show();
    SpinUntil([&] { return watch.painted; });
    return w;
}

bool RowsShown(Window& w) {
    for (ListKind k : {ListKind::Current, ListKind::History, ListKind::Recycle})
        if (static_cast<std::size_t>(w.form->Panels().Model(k).Count()) != w.lists->Count(k)) return false;
    return true;
}

struct Stall {
    double wallMs = 0, cpuMs = 0;
};

// The longest gap between two turns of a 1-ms timer on this thread while
// `start` runs and until `done` holds: wall and thread CPU time, in ms.
Stall LongestStall(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    double lastCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), longestCpu = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    beat.start();
    SpinFor(20);
    bool started = false;
    QTimer::singleShot(0, [&] {
        start();
        started = true;
    });
    SpinUntil([&] { return started && done(); });
    SpinFor(20);  // the turn after the last piece of work
    beat.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    longestCpu = std::max(longestCpu, CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - lastCpu);
    return {static_cast<double>(longest) / 1e6, longestCpu * 1e3};
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    constexpr int kPerList = 33334;
    constexpr int kEntries = 3 * kPerList;
    constexpr int kBigList = 100000;
    constexpr int kRuns = 5;

    QTemporaryDir empty, full, big, out;
    for (const QTemporaryDir* d : {&empty, &full, &big}) QDir(d->path()).mkpath("ParaFile");
    WriteList(full.path() + "/ParaFile/Current.btd", kPerList, {1, 4, 5, 6});
    WriteList(full.path() + "/ParaFile/History.btd", kPerList, {2, 3});
    WriteList(full.path() + "/ParaFile/Huishou.btd", kPerList, {2, 6});
    WriteList(big.path() + "/ParaFile/Current.btd", kBigList, {1, 2, 3});

    // 1. Memory per entry.
    auto w = ShownWindow(empty.path().toStdString() + "/");
    SpinFor(300);
    const long rssEmpty = RssKiB();
    w->lists->LoadLists(full.path().toStdString() + "/ParaFile/", "");
    SpinUntil([&] { return RowsShown(*w); });
    w->form->repaint();
    SpinFor(300);
    const long rssFull = RssKiB();
    const double perEntry = static_cast<double>(rssFull - rssEmpty) * 1024.0 / kEntries;

    // 2. The exit's save of those entries.
    std::vector<double> wall, cpu;
    const std::string saveFolder = out.path().toStdString() + "/ParaFile/";
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        const double c = CpuSeconds();
        if (!w->lists->TrySaveLists(saveFolder).empty()) std::exit(1);
        cpu.push_back((CpuSeconds() - c) * 1e3);
        wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    w.reset();

    // 3. Rebuilds of a 100,000-entry panel.
    w = ShownWindow(big.path().toStdString() + "/");
    w->lists->LoadLists(big.path().toStdString() + "/ParaFile/", "");
    SpinUntil([&] { return RowsShown(*w); });
    ui::TFileListModel& model = w->form->Panels().Model(ListKind::Current);
    QWidget* viewport = w->form->Panels().View(ListKind::Current).viewport();
    std::vector<double> fromGui, fromWorker, cpuFromGui, cpuFromWorker;
    for (int i = 0; i < kRuns; ++i) {
        for (bool worker : {false, true}) {
            PaintWatch paint(viewport);
            bool reset = false;
            auto conn = QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
                reset = true;
                paint.painted = false;
                viewport->update();
            });
            std::thread thread;
            const Stall stall = LongestStall(
                [&] {
                    if (worker) {
                        thread = std::thread([&] { w->lists->RebuildCurrentView(); });
                    } else {
                        w->lists->RebuildCurrentView();
                    }
                },
                [&] { return reset && paint.painted; });
            if (thread.joinable()) thread.join();
            QObject::disconnect(conn);
            (worker ? fromWorker : fromGui).push_back(stall.wallMs);
            (worker ? cpuFromWorker : cpuFromGui).push_back(stall.cpuMs);
        }
    }
    if (model.Count() != kBigList) std::exit(1);
    w.reset();

    std::printf("list memory: RSS of the shown main window, empty %ld KiB, with 3 x %d entries %ld KiB\n",
                rssEmpty, kPerList, rssFull);
    std::printf("  bytes per entry:                                %8.0f  (target <= 400)\n", perEntry);
    std::printf("exit save of %d entries (4 files, fsync), median of %d: %.1f ms wall, %.1f ms CPU"
                "  (target < 200)\n", kEntries, kRuns, Median(wall), Median(cpu));
    auto max = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("rebuild of a %d-entry panel, longest stall of the window thread, ms (median / max of %d;\n"
                "wall, then the thread's CPU time in that stretch), target <= 50:\n", kBigList, kRuns);
    std::printf("  rebuilt from the window thread: wall %7.1f / %7.1f   CPU %7.1f / %7.1f\n", Median(fromGui),
                max(fromGui), Median(cpuFromGui), max(cpuFromGui));
    std::printf("  rebuilt from a worker thread:   wall %7.1f / %7.1f   CPU %7.1f / %7.1f\n", Median(fromWorker),
                max(fromWorker), Median(cpuFromWorker), max(cpuFromWorker));
    return 0;
}
