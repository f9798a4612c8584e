#pragma once
// Small helpers of the GUI suites: wait for a condition while the event loop
// runs (a hang guard only, never a timing check), and save a screenshot for
// review.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <functional>

namespace tavrin::ui::testing {

// Runs the event loop until `done`; false when the guard ran out first.
inline bool Until(const std::function<bool()>& done, int guardMs = 20000) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > guardMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    return true;
}

// <build>/screenshots/<name>; <build>/screenshots/wayland/<name> from the
// runs on a Wayland compositor, which take the same pictures beside the
// offscreen runs.
inline void Shot(QWidget& w, const char* name) {
    QString folder = QStringLiteral(TAVRIN_SCREENSHOT_DIR);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) folder += QStringLiteral("/wayland");
    QDir().mkpath(folder);
    w.grab().save(folder + "/" + QLatin1String(name));
}

}  // namespace tavrin::ui::testing
