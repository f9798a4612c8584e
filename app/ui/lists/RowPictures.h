#pragma once
// The pictures of the entry rows: type icons looked up by file extension and
// thumbnails of pictures on disk. Both are cached so that painting a row
// normally touches no disk: a type icon is made once per extension, and a
// thumbnail is read on the first paint of its row and kept by path and
// modification time (with size and file identity). After a view rebuild (NewGeneration) a cached
// thumbnail is checked against its file again, once, on its next paint.
#include <QHash>
#include <QPixmap>
#include <QString>

#include <cstdint>

#include "app/model/FileInfo.h"

namespace tavrin::ui {

class TRowPictures {
public:
    // Edge of the thumbnail square in device-independent pixels.
    static constexpr int kThumbSize = 28;

    // The thumbnail of a row: IconPath when it is an existing .jpg/.bmp/.gif,
    // otherwise (IconPath missing) the entry's own file when it has one of
    // those extensions. A null pixmap means "draw the type icon instead"
    // (no such picture, or it cannot be read).
    QPixmap Thumbnail(const model::TFileInfo& entry, qreal dpr);

    // The type icon for a file name, by its extension (no disk access).
    QPixmap TypeIcon(const QString& fileName, int size, qreal dpr);

    // Rows were rebuilt: files may have changed since they were cached.
    void NewGeneration() { ++generation_; }

    // How many times a file was read or stat'ed (for the tests).
    std::uint64_t DiskTouches() const { return diskTouches_; }

    // True for the extensions drawn as thumbnails (".jpg", ".bmp", ".gif").
    static bool IsThumbnailExtension(const QString& path);

private:
    struct Stamp {
        std::int64_t mtimeNs = 0;
        std::int64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Cached {
        bool exists = false;
        Stamp stamp;
        QPixmap picture;            // null when it could not be read
        std::uint64_t generation = 0;
    };
    // The cache entry for `path`, checked against the disk when stale.
    const Cached& Lookup(const QString& path, qreal dpr);

    QHash<QString, Cached> thumbs_;
    QHash<QString, QPixmap> typeIcons_;
    std::uint64_t generation_ = 1;
    std::uint64_t diskTouches_ = 0;
};

}  // namespace tavrin::ui
