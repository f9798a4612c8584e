// The desktop's handler of "zuvozivi:" addresses.
#include "app/ui/shell/SchemeHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include "app/model/DesktopExec.h"

namespace tavrin::ui {
namespace {

constexpr const char* kDefaultSection = "[Default Applications]";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces `path` by `bytes` through a temporary file and a rename.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Rewrites the user's file at `path` as the user keeps it: through a
// symbolic link to the file it names (the link stays), and with the file's
// mode, owner and group. A file whose mode does not let its owner write is
// left alone, whoever runs the program (root may write anything, but the
// user said no).
bool RewriteUserFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo link(path);
    const QString target = link.isSymLink() ? link.canonicalFilePath() : path;
    if (target.isEmpty()) return false;  // a dangling link
    struct stat before {};
    const QByteArray native = QFile::encodeName(target);
    const bool existed = ::stat(native.constData(), &before) == 0;
    if (existed && (!S_ISREG(before.st_mode) || (before.st_mode & S_IWUSR) == 0)) return false;
    if (!WriteWhole(target, bytes)) return false;
    if (existed) {
        ::chmod(native.constData(), before.st_mode & 07777);
        // Only root can give a file away; anyone else's file is theirs
        // already, so a refusal changes nothing.
        [[maybe_unused]] const int owned = ::chown(native.constData(), before.st_uid, before.st_gid);
    }
    return true;
}

bool IsSectionHeader(const QByteArray& line) { return line.trimmed().startsWith('['); }

}  // namespace

QString SchemeHandlerExec(const QString& program) {
    return QString::fromStdString(model::DesktopExecLine(program.toStdString(), "1%u"));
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
            // The user's own choice of another program stays; only an empty
            // value is ours to fill.
            const QByteArray chosen = trimmed.mid(eq + 1).split(';').first().trimmed();
            if (!chosen.isEmpty() && chosen != kSchemeHandlerEntryName) return mimeapps;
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
    if (after != before && QDir().mkpath(configFolder) && RewriteUserFile(listPath, after)) written.mimeapps = true;
    return written;
}

TSchemeHandlerWrites InstallSchemeHandler() {
    return InstallSchemeHandler(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QCoreApplication::applicationFilePath(),
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")));
}

}  // namespace tavrin::ui
