#pragma once
// Our own pictures (SVG files in the "images" resource folder), drawn sharp
// at any device pixel ratio.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavrin::ui {

// ":/images/<name>.svg" as an icon; null when there is no such picture.
QIcon SvgIcon(const QString& name);
// The picture rendered at `size` for the given device pixel ratio.
QPixmap SvgPixmap(const QString& name, QSize size, qreal dpr);

}  // namespace tavrin::ui
