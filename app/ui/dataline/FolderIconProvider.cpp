/*
 * Gives the folder tree cheap icons and type names. Roots, folders and files with no suffix get
 * icons fixed at construction. Any other file gets an icon worked out once per lower-cased suffix
 * from a name-only MIME match, then served from a hash that the GUI and gatherer threads share
 * under one lock.
 */
#include "app/ui/dataline/FolderIconProvider.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace tavrin::ui {

TFolderIconProvider::TFolderIconProvider()
    : folder_(QFileIconProvider::icon(Folder)), file_(QFileIconProvider::icon(File)),
      drive_(QFileIconProvider::icon(Drive)) {}

QIcon TFolderIconProvider::icon(const QFileInfo& info) const {
    // Tested before isDir, because a root is a directory too and would otherwise get the folder
    // icon.
    if (info.isRoot()) return drive_;
    if (info.isDir()) return folder_;
    const QString suffix = info.suffix().toLower();
    if (suffix.isEmpty()) return file_;
    // The lock covers the find, the look-up and the insert together, so two threads asking about
    // one new suffix at once resolve it in turn, and the second finds the first's entry.
    std::lock_guard guard(lock_);
    const auto at = bySuffix_.constFind(suffix);
    if (at != bySuffix_.constEnd()) return *at;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) icon = file_;
    bySuffix_.insert(suffix, icon);
    return icon;
}

QString TFolderIconProvider::type(const QFileInfo& info) const {
    return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
}

}  // namespace tavrin::ui
