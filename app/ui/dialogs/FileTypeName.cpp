// The readable type name of a file.
#include "app/ui/dialogs/FileTypeName.h"

#include <QLocale>
#include <QMimeDatabase>

#include "app/ui/shell/PhoneMimePackage.h"

namespace tavrin::ui {

QString FileTypeName(const QString& path) {
    // Like a type lookup by extension: the name decides, never the content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault() && !type.comment().isEmpty()) return type.comment();
    const bool chinese = QLocale().language() == QLocale::Chinese;
    if (const auto comment = PhoneMimeComment(path, chinese)) return *comment;
    return QString::fromUtf8(kUnknownFileType);
}

}  // namespace tavrin::ui
