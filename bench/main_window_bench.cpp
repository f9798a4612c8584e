// links: tavrin_ui
// Start-up of the main window to its first paint, with empty lists and with
// three lists of 10,000 entries, and a full rebuild of a 10,000-row view.
// Prints milliseconds (median of several runs) and the start-up ratio.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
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

using bench::Median;
using bench::NullHost;
using bench::PaintWatch;

// Every wait in this benchmark goes through this one wrapper, with the same bound of 60000 handed
// to bench::SpinUntil.
void SpinUntil(const std::function<bool()>& done) { bench::SpinUntil(done, 60000); }

// Writes `count` entries, each as EncodeEntry's text plus "\r\n", all with the same `state`. If
// the file cannot be opened the process exits with status 1, so a run never times lists that are
// missing.
void WriteList(const QString& path, int count, int state) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::exit(1);
    for (int i = 0; i < count; ++i) {
        model::TFileInfo e;
        e.State = state;
        e.Title = "铃声 " + std::to_string(i) + ".mp3";
        e.FileName = "ring" + std::to_string(i) + ".mp3";
        e.FilePath = "/home/user/downloads/" + e.FileName;
        e.DownUrl = "http://example.invalid/" + e.FileName;
        e.SizeText = "123K";
        e.CreateTime = "2026-01-02 03:04:05";
        e.Marked = true;
        f.write(model::EncodeEntry(e).c_str());
        f.write("\r\n");
    }
}

// Members are destroyed in reverse order, so the form goes before the lists, host and settings it
// refers to, and the lists go before `locks`, whose `view` they were given.
struct Window {
    platform::AppLocks locks;
    model::TSettings settings;
    NullHost host;
    std::unique_ptr<model::TFileLists> lists;
    std::unique_ptr<ui::TVeskForm> form;
};

// Lists and window made, lists loaded, window shown and painted once.
// `loadMs` receives the part spent inside LoadLists (reading the files and
// building the rows, all in the lists themselves).
double StartUp(const std::string& programFolder, std::unique_ptr<Window>& out,
               double* loadMs = nullptr) {
    QElapsedTimer t;
    t.start();
    auto w = std::make_unique<Window>();
    // The lists keep `locks.view`, which lives in the same Window, so the Window must outlive
    // them.
    w->lists = std::make_unique<model::TFileLists>(w->locks.view);
    w->form = std::make_unique<ui::TVeskForm>(*w->lists, w->settings, programFolder, w->host);
    // The lists can be told the form's views only once the form exists, and this happens before
    // LoadLists runs.
    w->lists->SetViews(&w->form->Views());
    QElapsedTimer load;
    load.start();
    // `programFolder` must end in "/" because "ParaFile/" is appended directly; both callers in
    // main append it.
    w->lists->LoadLists(programFolder + "ParaFile/", "");
    // Nanoseconds to milliseconds: 2,500,000 ns gives 2.5 ms.
    if (loadMs) *loadMs = static_cast<double>(load.nsecsElapsed()) / 1e6;
    // The watch is attached before show(), so the first paint cannot happen before it is watching.
    PaintWatch watch(w->form.get());
    w->form->show();
    SpinUntil([&] { return watch.painted; });
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    // The window is handed out only after the clock is read, so its later destruction is not
    // counted in the start-up time.
    out = std::move(w);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is the default, but a QT_QPA_PLATFORM the caller has already set is
    // kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    constexpr int kRuns = 7;

    QTemporaryDir empty, full;
    QDir(empty.path()).mkpath("ParaFile");
    QDir(full.path()).mkpath("ParaFile");
    // Current gets state 1, and History and Huishou get state 2, for 30,000 entries in all.
    WriteList(full.path() + "/ParaFile/Current.btd", 10000, 1);
    WriteList(full.path() + "/ParaFile/History.btd", 10000, 2);
    WriteList(full.path() + "/ParaFile/Huishou.btd", 10000, 2);

    std::unique_ptr<Window> w;
    // This first start-up is not recorded; it pays the one-time costs so that they do not fall
    // into the first measured run.
    StartUp(empty.path().toStdString() + "/", w);  // warm-up: fonts, styles, pictures
    w.reset();

    std::vector<double> emptyStart, fullStart, fullLoad, resetDone, repainted;
    for (int i = 0; i < kRuns; ++i) {
        emptyStart.push_back(StartUp(empty.path().toStdString() + "/", w));
        // Each start-up begins with no window left over from the previous one.
        w.reset();
        double load = 0;
        fullStart.push_back(StartUp(full.path().toStdString() + "/", w, &load));
        fullLoad.push_back(load);

        // Rebuild of the 10,000-row current view in the shown window.
        ui::TFileListModel& model = w->form->Panels().Model(model::ListKind::Current);
        QWidget* viewport = w->form->Panels().View(model::ListKind::Current).viewport();
        PaintWatch watch(viewport);
        bool reset = false;
        double resetMs = 0;
        QElapsedTimer t;
        // The handler records the time on `t` at the moment the model emits modelReset.
        auto conn = QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
            reset = true;
            resetMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        });
        // `t` starts right before the rebuild, so both figures below count from the same point.
        t.start();
        w->lists->RebuildCurrentView();
        SpinUntil([&] { return reset; });
        // Clearing the flag after the reset means that only a paint which follows the reset is
        // counted.
        watch.painted = false;
        viewport->update();
        SpinUntil([&] { return watch.painted; });
        resetDone.push_back(resetMs);
        repainted.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        // Disconnected while the model still exists; w.reset() below destroys it.
        QObject::disconnect(conn);
        w.reset();
    }

    const double e = Median(emptyStart), f = Median(fullStart);
    std::printf("start-up to first paint, empty lists:        %8.2f ms\n", e);
    std::printf("start-up to first paint, 3 x 10,000 entries: %8.2f ms\n", f);
    const double l = Median(fullLoad);
    std::printf("  of which LoadLists (files + rows, no GUI):  %8.2f ms\n", l);
    // This is the difference of two medians, not the median of per-run differences.
    std::printf("  of which the window (queued rows, reset):   %8.2f ms\n", f - l);
    // For example, f = 30 ms and e = 20 ms give 1.5, which just meets the target.
    std::printf("ratio 30,000-entry start / empty start:       %8.2f  (target <= 1.5)\n", f / e);
    std::printf("ratio without LoadLists:                      %8.2f\n", (f - l) / e);
    std::printf("rebuild 10,000 rows: to model reset done:     %8.2f ms  (target < 50)\n",
                Median(resetDone));
    std::printf("rebuild 10,000 rows: to the next paint:       %8.2f ms\n", Median(repainted));
    return 0;
}
