/*
 * Forwards to Qt: QDesktopServices opens URLs, and QProcess starts programs detached, with the
 * program's own folder as the working directory.
 */
#include "app/ui/shell/DesktopLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace tavrin::ui {

bool TSystemLauncher::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool TSystemLauncher::StartProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
}

}  // namespace tavrin::ui
