// The desktop's handler of "zuvozivi:" addresses.
#include "app/ui/SchemeHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/model/AutoStart.h"

namespace tavrin::ui {
namespace {

constexpr const char* kDefaultSection = "[Default Applications]";

// Characters that make an Exec argument need quotes.
bool NeedsQuotes(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument)
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces `path` by `bytes` through a temporary file and a rename.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool IsSectionHeader(const QByteArray& line) { return line.trimmed().startsWith('['); }

}  // namespace

QString SchemeHandlerExec(const QString& program) {
    const QString path = NeedsQuotes(program)
                             ? QString::fromStdString(model::DesktopExecValue(program.toStdString()))
                             : QString(program).replace(QLatin1Char('%'), QLatin1String("%%"));
    return path + QLatin1String(" 1%u");
}

QByteArray SchemeHandlerEntry(const QString& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin\n"
           "Comment=Page commands of the resource site\n"
           "Exec=" + SchemeHandlerExec(program).toUtf8() + "\n"
           "NoDisplay=true\n"
           "Terminal=false\n"
           "MimeType=" + QByteArray(kSchemeHandlerMimeType) + ";\n";
}

QByteArray WithSchemeDefault(const QByteArray& mimeapps) {
    const QByteArray key = kSchemeHandlerMimeType;
    const QByteArray entry = key + '=' + kSchemeHandlerEntryName;
    QList<QByteArray> lines = mimeapps.split('\n');
    const bool endsInNewline = mimeapps.isEmpty() || mimeapps.endsWith('\n');
    if (endsInNewline) lines.removeLast();  // the empty piece after the last "\n"

    qsizetype section = -1;  // the line of our section's header
    qsizetype insertAt = -1;  // after the section's last non-blank line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (IsSectionHeader(lines[i])) {
            if (section >= 0) break;  // past our section
            if (trimmed == kDefaultSection) section = insertAt = i;
            continue;
        }
        if (section < 0) continue;
        if (!trimmed.isEmpty()) insertAt = i;
        const qsizetype eq = trimmed.indexOf('=');
        if (eq > 0 && trimmed.left(eq).trimmed() == key) {
            lines[i] = entry;
            insertAt = -2;  // replaced
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QByteArray());
        lines.append(kDefaultSection);
        lines.append(entry);
    } else if (insertAt != -2) {
        lines.insert(insertAt + 1, entry);
    }
    QByteArray text = lines.join('\n');
    if (endsInNewline || section < 0) text += '\n';
    return text;
}

TSchemeHandlerWrites InstallSchemeHandler(const QString& applicationsFolder, const QString& configFolder,
                                          const QString& program, const QString& updateTool) {
    TSchemeHandlerWrites written;
    const QByteArray entry = SchemeHandlerEntry(program);
    const QString entryPath = applicationsFolder + QLatin1Char('/') + QLatin1String(kSchemeHandlerEntryName);
    if (ReadAll(entryPath) != entry && QDir().mkpath(applicationsFolder) && WriteWhole(entryPath, entry)) {
        written.entry = true;
        // The desktop's cache of handlers is rebuilt in the background.
        if (!updateTool.isEmpty()) QProcess::startDetached(updateTool, {applicationsFolder});
    }

    const QString listPath = configFolder + QStringLiteral("/mimeapps.list");
    QFile existing(listPath);
    // A file that exists but cannot be read is left alone: writing would
    // lose the user's other lines.
    if (existing.exists() && !existing.open(QIODevice::ReadOnly)) return written;
    const QByteArray before = existing.isOpen() ? existing.readAll() : QByteArray();
    existing.close();
    const QByteArray after = WithSchemeDefault(before);
    if (after != before && QDir().mkpath(configFolder) && WriteWhole(listPath, after)) written.mimeapps = true;
    return written;
}

TSchemeHandlerWrites InstallSchemeHandler() {
    return InstallSchemeHandler(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QCoreApplication::applicationFilePath(),
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")));
}

}  // namespace tavrin::ui
