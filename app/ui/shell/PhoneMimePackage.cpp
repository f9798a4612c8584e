// Our shared-mime-info package, built into the program.
#include "app/ui/shell/PhoneMimePackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace tavrin::ui {
namespace {

// One type's comments; a field stays empty when the package gives none in that language.
struct Comments {
    QString english;
    QString chinese;
};

// Lower-case extension (with its dot) -> the comments of its type, read
// from the package once.
QHash<QString, Comments> ReadPackage() {
    QHash<QString, Comments> byExtension;
    QXmlStreamReader xml(PhoneMimePackage());
    // These collect one mime-type element at a time: they are reset at its start and flushed into
    // the table at its end.
    Comments current;
    QStringList extensions;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("mime-type")) {
                current = {};
                extensions.clear();
            } else if (xml.name() == QLatin1String("comment")) {
                // Any xml:lang starting with "zh" fills the Chinese text; a comment with no
                // language or another one fills English, so a later comment of that kind
                // overwrites an earlier one.
                const bool zh = xml.attributes().value(QLatin1String("xml:lang")).startsWith(QLatin1String("zh"));
                (zh ? current.chinese : current.english) = xml.readElementText();
            } else if (xml.name() == QLatin1String("glob")) {
                const QString pattern = xml.attributes().value(QLatin1String("pattern")).toString();
                // Only "*.ext" globs count: "*.THM" becomes ".thm", keeping the dot to match the
                // lookup key; other patterns are skipped.
                if (pattern.startsWith(QLatin1String("*."))) extensions << pattern.mid(1).toLower();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("mime-type")) {
            // A later type naming the same extension replaces the earlier entry.
            for (const QString& ext : extensions) byExtension.insert(ext, current);
        }
    }
    return byExtension;
}

}  // namespace

const QByteArray& PhoneMimePackage() {
    // app/mime/tavrin-phone.xml, built in as a resource.
    static const QByteArray text = [] {
        QFile file(QStringLiteral(":/mime/tavrin-phone.xml"));
        // An unreadable resource gives an empty text, so the table is empty and every lookup
        // returns nothing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return text;
}

std::optional<QString> PhoneMimeComment(const QString& path, bool chinese) {
    // Parsed on the first call and kept; a function-local static is initialized once even with
    // concurrent callers.
    static const QHash<QString, Comments> table = ReadPackage();
    const QString name = QFileInfo(path).fileName();
    // Takes the text from the last dot: "a.b.MP3" looks up ".mp3", and a name without a dot has no
    // type.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return std::nullopt;
    const auto found = table.constFind(name.mid(dot).toLower());
    if (found == table.constEnd()) return std::nullopt;
    // Falls back to English when the type has no Chinese comment.
    const QString& text = chinese && !found->chinese.isEmpty() ? found->chinese : found->english;
    return text;
}

QString UserMimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mime");
}

bool InstallPhoneMimePackage(const QString& mimeFolder, const QString& updateTool) {
    const QString packages = mimeFolder + QStringLiteral("/packages");
    const QString target = packages + QLatin1Char('/') + QLatin1String(kPhoneMimePackageName);
    QFile existing(target);
    // Writes nothing when the installed file already holds the same bytes; an unreadable existing
    // file counts as different.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == PhoneMimePackage()) return false;
    existing.close();
    if (!QDir().mkpath(packages)) return false;
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves any old
    // package in place.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(PhoneMimePackage()) != PhoneMimePackage().size() ||
        !file.commit()) {
        return false;
    }
    // The database cache is rebuilt in the background; until it is, the
    // file type lookup reads the built-in text directly.
    if (!updateTool.isEmpty()) QProcess::startDetached(updateTool, {mimeFolder});
    return true;
}

bool InstallPhoneMimePackage() {
    return InstallPhoneMimePackage(UserMimeFolder(),
                                   QStandardPaths::findExecutable(QStringLiteral("update-mime-database")));
}

}  // namespace tavrin::ui
