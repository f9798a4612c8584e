#pragma once
// What the main-window benchmarks share: a host that answers nothing, a
// watch for a widget's first paint, a bounded spin of the event loop, and
// the median of a run's samples.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/ui/shell/MainWindowHost.h"

namespace tavrin::bench {

struct NullHost : ui::IMainWindowHost {
    void ShowOptions(QWidget*) override {}
    void RequestExit() override {}
    void ShowFileProperties(const model::TFileInfo&, QWidget*, int, int) override {}
};

// Sets a flag when `target` is painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QObject* target) { target->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Runs the event loop until `done` holds; after `guardMs` the benchmark
// gives up (exit status 1).
inline void SpinUntil(const std::function<bool()>& done, int guardMs) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < guardMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) {
        std::fprintf(stderr, "gave up waiting\n");
        std::exit(1);
    }
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace tavrin::bench
