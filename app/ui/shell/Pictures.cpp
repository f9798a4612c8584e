/*
 * Loads pictures from the images resource folder, as icons or as rendered pixmaps.
 */
#include "app/ui/shell/Pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace tavrin::ui {

QIcon SvgIcon(const QString& name) {
    const QString path = ":/images/" + name + ".svg";
    if (!QFile::exists(path)) return {};
    return QIcon(path);
}

QPixmap SvgPixmap(const QString& name, QSize size, qreal dpr) {
    QSvgRenderer renderer(":/images/" + name + ".svg");
    if (!renderer.isValid()) return {};
    // A 16x16 request at ratio 2 gives 32x32 device pixels, marked with ratio 2 so it draws at
    // 16x16 logical.
    QPixmap pm(size * dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
    }
    pm.setDevicePixelRatio(dpr);
    return pm;
}

}  // namespace tavrin::ui
