/*
 * Supplies row pictures from two in-memory caches: type icons keyed by extension, size and pixel
 * ratio, and thumbnails keyed by path. Thumbnail picks which path stands for a row and asks
 * Lookup. Lookup stats that file only when its entry is from an older generation. It decodes again
 * only when existence, modification time, size or inode changed; otherwise it just marks the entry
 * current. TypeIcon falls back from the icon theme, through the MIME type, to the program's own
 * SVG per kind and then to Qt's generic file icon.
 */
#include "app/ui/lists/RowPictures.h"

#include <QFile>
#include <QFileIconProvider>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>

#include <algorithm>

#include <sys/stat.h>

#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {
namespace {

// Once this many paths are cached, the next new or changed path empties the whole table rather
// than evicting single entries.
constexpr int kMaxCachedThumbs = 4096;

QString LowerSuffix(const QString& path) {
    // Either separator counts, and a dot at or before the last separator gives no suffix.
    // "dir.v2/readme" has its slash at 6 and its dot at 3, and a name with no dot has dot -1, so
    // both yield an empty string. "photo.JPG" yields "jpg".
    const int slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    const int dot = path.lastIndexOf('.');
    if (dot <= slash) return {};
    return path.mid(dot + 1).toLower();
}

// Our own icon for a kind of file, used when the desktop's icon theme has
// none for the type.
QString OwnTypeIcon(const QString& ext, const QMimeType& mime) {
    static const QStringList kApps = {"jar", "jad", "sis", "sisx", "cab", "exe", "mpkg", "apk"};
    static const QStringList kThemes = {"thm", "nth", "sdt", "hme", "utz", "mtf", "tsk", "stc"};
    static const QStringList kAudio = {"mmf", "amr", "imy", "mld", "mfm", "adp", "pmd", "mid"};
    static const QStringList kArchive = {"rar", "zip", "7z", "gz", "tar"};
    // Extension lists are checked before the MIME type, so "apk" maps to type_app whatever MIME
    // name it has.
    if (kApps.contains(ext)) return "type_app";
    if (kThemes.contains(ext)) return "type_theme";
    if (kAudio.contains(ext)) return "type_audio";
    if (kArchive.contains(ext)) return "type_archive";
    const QString name = mime.isValid() ? mime.name() : QString();
    if (name.startsWith("image/")) return "type_image";
    if (name.startsWith("audio/")) return "type_audio";
    if (name.startsWith("video/")) return "type_video";
    // umd and txt count as text even when the MIME database gives no text/ type for them; anything
    // unmatched gets type_file.
    if (name.startsWith("text/") || ext == "umd" || ext == "txt") return "type_text";
    return "type_file";
}

}  // namespace

bool TRowPictures::IsThumbnailExtension(const QString& path) {
    const QString ext = LowerSuffix(path);
    return ext == "jpg" || ext == "bmp" || ext == "gif";
}

const TRowPictures::Cached& TRowPictures::Lookup(const QString& path, qreal dpr) {
    auto it = thumbs_.find(path);
    // An entry already seen in this generation is returned without touching the disk.
    if (it != thumbs_.end() && it->generation == generation_) return *it;

    ++diskTouches_;
    // Only regular files are read: a FIFO or device would block the GUI.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    const bool exists = ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
    // The modification time to the nanosecond, the size and the file's
    // identity: a file replaced within the same millisecond is noticed too.
    const Stamp stamp = exists ? Stamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                           st.st_mtim.tv_nsec,
                                       static_cast<std::int64_t>(st.st_size),
                                       static_cast<std::uint64_t>(st.st_ino)}
                               : Stamp{};
    // When nothing changed on disk, including a path that is still missing, only the generation
    // moves and the decoded picture is reused.
    if (it != thumbs_.end() && it->exists == exists && it->stamp == stamp) {
        it->generation = generation_;
        return *it;
    }
    if (thumbs_.size() >= kMaxCachedThumbs) thumbs_.clear();

    Cached c;
    c.exists = exists;
    c.stamp = stamp;
    c.generation = generation_;
    // Missing files and other extensions are cached with a null picture, so they are not stat'ed
    // again until the next generation.
    if (exists && IsThumbnailExtension(path)) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // The edge is in device pixels, with the ratio floored at 1 and the result rounded to the
        // nearest pixel: 28 at ratio 1, 42 at 1.5, and 35 at 1.25 (35 + 0.5 truncates to 35).
        const int edge = static_cast<int>(kThumbSize * std::max<qreal>(dpr, 1.0) + 0.5);
        // Stretched into the square, as the row draws it; read straight at
        // that size so a large photo costs no full decode where the format
        // allows it.
        if (reader.canRead()) {
            reader.setScaledSize(QSize(edge, edge));
            QImage image = reader.read();
            if (!image.isNull()) {
                c.picture = QPixmap::fromImage(std::move(image));
                // With the ratio set, the pixmap lays out at kThumbSize device-independent pixels.
                c.picture.setDevicePixelRatio(std::max<qreal>(dpr, 1.0));
            }
        }
    }
    return *thumbs_.insert(path, std::move(c));
}

QPixmap TRowPictures::Thumbnail(const model::TFileInfo& entry, qreal dpr) {
    const QString icon = QString::fromStdString(entry.IconPath);
    if (!icon.isEmpty()) {
        const Cached& c = Lookup(icon, dpr);
        // An existing IconPath decides alone: a non-thumbnail extension gives a null pixmap,
        // meaning the type icon, and the entry's file is not consulted.
        if (c.exists) return IsThumbnailExtension(icon) ? c.picture : QPixmap();
    }
    const QString file = QString::fromStdString(entry.FilePath);
    // This is reached only when IconPath is empty or missing, and the file is looked up only when
    // its extension is one of the three.
    if (!file.isEmpty() && IsThumbnailExtension(file)) return Lookup(file, dpr).picture;
    return {};
}

QPixmap TRowPictures::TypeIcon(const QString& fileName, int size, qreal dpr) {
    const QString ext = LowerSuffix(fileName);
    // For example "jpg|16|2". An empty extension still makes its own key, such as "|16|1".
    const QString key = ext + '|' + QString::number(size) + '|' + QString::number(dpr);
    auto it = typeIcons_.find(key);
    if (it != typeIcons_.end()) return *it;

    static const QMimeDatabase db;
    const QMimeType mime =
        ext.isEmpty() ? QMimeType() : db.mimeTypeForFile("x." + ext, QMimeDatabase::MatchExtension);
    QIcon icon;
    // The default type, application/octet-stream, means unknown and is left to the program's own
    // icons.
    if (mime.isValid() && !mime.isDefault()) {
        if (QIcon::hasThemeIcon(mime.iconName())) icon = QIcon::fromTheme(mime.iconName());
        else if (QIcon::hasThemeIcon(mime.genericIconName()))
            icon = QIcon::fromTheme(mime.genericIconName());
    }
    if (icon.isNull()) icon = SvgIcon(OwnTypeIcon(ext, mime));
    // This is the last resort when SvgIcon also gives a null icon.
    if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    QPixmap pm = icon.pixmap(QSize(size, size), dpr);
    return *typeIcons_.insert(key, pm);
}

}  // namespace tavrin::ui
