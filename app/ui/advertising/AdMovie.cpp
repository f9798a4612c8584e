/*
 * Plays advertising picture files in labels and opens web addresses through a launcher.
 * PlayPictureFile checks that the file exists and can be read. A picture with other than exactly
 * one frame becomes a QMovie, and any other picture becomes a scaled pixmap. IsWebAddress is the
 * gate that OpenWebAddress passes every address through before the launcher sees it.
 */
#include "app/ui/advertising/AdMovie.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QUrl>

#include "app/ui/shell/DesktopLauncher.h"

namespace tavrin::ui {

bool PlayPictureFile(QLabel& label, const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    QImageReader reader(path);
    if (!reader.canRead()) return false;
    // Stretched over the label, with as many pixels as the screen shows
    // (a picture scaled to 100 % would be blurred at 200 %).
    const QSize size = label.size();
    const qreal dpr = label.devicePixelRatioF();
    // Any frame count other than exactly one takes the movie path, so a format that can animate
    // but reports no count still plays as a movie.
    if (reader.supportsAnimation() && reader.imageCount() != 1) {
        auto* movie = new QMovie(path, QByteArray(), &label);
        if (!movie->isValid()) {
            delete movie;
            return false;
        }
        // The old movie is dropped only after the new one proved valid, so a failed load leaves
        // the label as it was; deleteLater lets the label switch to the new movie first.
        if (QMovie* old = label.movie()) old->deleteLater();
        // Frames at the screen's pixels, drawn into the label's place.
        movie->setScaledSize(size * dpr);
        label.setScaledContents(true);
        label.setMovie(movie);
        movie->start();
        return true;
    }
    QImage image = reader.read();
    if (image.isNull()) return false;
    // As on the movie path, a failed read returns before the label is touched.
    if (QMovie* old = label.movie()) old->deleteLater();
    QPixmap picture = QPixmap::fromImage(image.scaled(size * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(dpr);
    label.setPixmap(picture);
    return true;
}

bool IsWebAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool OpenWebAddress(IDesktopLauncher& launcher, const QString& address) {
    if (!IsWebAddress(address)) return false;
    return launcher.OpenUrl(QUrl(address.trimmed()));
}

}  // namespace tavrin::ui
