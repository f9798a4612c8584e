#pragma once
// Icons and type names for the data-line page's folder tree, cheap enough
// for a folder that fills with a thousand files during a copy.
//
// QFileSystemModel asks its provider for an entry's icon and type name on
// the GUI thread for every file that appears in a watched folder. Qt's own
// provider answers the type from a MIME look-up of the file (which may read
// it) and the icon from a theme look-up each time; while a copy fills the
// shown folder, that stalled the window for tens of milliseconds per batch.
// Here the type is just "Folder" or "File" (the tree shows only the name
// column), and a file's icon comes from its suffix's MIME type by name only,
// looked up once per suffix. The provider is used from the model's
// gatherer thread too, so the cache is locked.
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>

#include <mutex>

namespace tavrin::ui {

class TFolderIconProvider : public QFileIconProvider {
public:
    TFolderIconProvider();

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QIcon folder_;
    QIcon file_;
    QIcon drive_;
    mutable std::mutex lock_;
    mutable QHash<QString, QIcon> bySuffix_;
};

}  // namespace tavrin::ui
