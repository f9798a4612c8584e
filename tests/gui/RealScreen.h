#pragma once
// The cases that need a real screen, where a window manager or a Wayland
// compositor (or none) decides what becomes of the program's window
// requests: they run in their own ctest entries, on a virtual X server (once
// under openbox and once with no window manager) and on a headless weston
// (tests/support/on-weston.sh), and skip on the offscreen platform of the
// other runs.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/gui/EventLoopWait.h"

namespace tavrin::ui::testing {

inline bool OnRealScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
// A Wayland compositor shows the windows ("wayland" or "wayland-egl").
inline bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
// The ctest entry started a window manager beside the program.
inline bool ExpectsWindowManager() { return qEnvironmentVariableIsSet("TAVRIN_TEST_WM"); }

// A property of the root window as xprop prints it; empty when it is unset.
inline QString RootProperty(const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(name)});
    if (!xprop.waitForFinished(5000)) return {};
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    return out.contains(QLatin1String("not found")) || out.contains(QLatin1String("no such atom")) ? QString() : out;
}

// A window manager runs on the display (its check window is announced);
// waited for up to `waitMs`, since it may start beside the test program.
inline bool WindowManagerRuns(int waitMs = 10000) {
    return Until([] { return !RootProperty("_NET_SUPPORTING_WM_CHECK").isEmpty(); }, waitMs);
}

// The window manager's client windows in stacking order, bottom first.
inline std::vector<unsigned long> ClientStacking() {
    std::vector<unsigned long> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    auto it = hex.globalMatch(RootProperty("_NET_CLIENT_LIST_STACKING"));
    while (it.hasNext()) ids.push_back(it.next().captured().toULong(nullptr, 16));
    return ids;
}

// `upper` stands above `lower` in the window manager's stacking order.
inline bool StackedAbove(unsigned long upper, unsigned long lower) {
    const std::vector<unsigned long> ids = ClientStacking();
    long u = -1, l = -1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == upper) u = static_cast<long>(i);
        if (ids[i] == lower) l = static_cast<long>(i);
    }
    return u >= 0 && l >= 0 && u > l;
}

// The compositor's picture of its whole screen, in device pixels, as a user
// sees it (weston-screenshooter; the compositor of on-weston.sh allows it).
// Null when none could be taken within the guard.
inline QImage CompositorPicture(int guardMs = 10000) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    shooter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    // The program's own windows keep being served while the picture is taken.
    if (!Until([&] { return shooter.state() == QProcess::NotRunning; }, guardMs)) {
        shooter.kill();
        shooter.waitForFinished(2000);
        return {};
    }
    if (shooter.exitStatus() != QProcess::NormalExit || shooter.exitCode() != 0) return {};
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("wayland-screenshot*.png")}, QDir::Files);
    return files.isEmpty() ? QImage() : QImage(dir.filePath(files.first()));
}

// The pixels of `picture` within `tolerance` of `colour` in each channel.
inline int PixelsLike(const QImage& picture, QColor colour, int tolerance = 6) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance &&
                std::abs(qGreen(line[x]) - colour.green()) <= tolerance &&
                std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

// Where `part` (a window's own picture) stands in `picture` (the
// compositor's), pixel for pixel; (-1, -1) when it is not there whole. The
// row of `part` with the most changes of colour is looked for first.
inline QPoint FindPicture(const QImage& picture, const QImage& part) {
    const QImage whole = picture.convertToFormat(QImage::Format_RGB32);
    const QImage piece = part.convertToFormat(QImage::Format_RGB32);
    if (piece.isNull() || piece.width() > whole.width() || piece.height() > whole.height()) return {-1, -1};
    int key = 0, keyChanges = -1;
    for (int y = 0; y < piece.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(piece.constScanLine(y));
        int changes = 0;
        for (int x = 1; x < piece.width(); ++x) changes += line[x] != line[x - 1];
        if (changes > keyChanges) key = y, keyChanges = changes;
    }
    const auto* pattern = reinterpret_cast<const QRgb*>(piece.constScanLine(key));
    const std::boyer_moore_horspool_searcher search(pattern, pattern + piece.width());
    for (int y = key; y + (piece.height() - key) <= whole.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        for (const QRgb* from = line; from + piece.width() <= line + whole.width();) {
            const QRgb* hit = std::search(from, line + whole.width(), search);
            if (hit == line + whole.width()) break;
            const int x = static_cast<int>(hit - line), top = y - key;
            bool same = true;
            for (int py = 0; py < piece.height() && same; ++py)
                same = std::equal(reinterpret_cast<const QRgb*>(piece.constScanLine(py)),
                                  reinterpret_cast<const QRgb*>(piece.constScanLine(py)) + piece.width(),
                                  reinterpret_cast<const QRgb*>(whole.constScanLine(top + py)) + x);
            if (same) return {x, top};
            from = hit + 1;
        }
    }
    return {-1, -1};
}

}  // namespace tavrin::ui::testing
