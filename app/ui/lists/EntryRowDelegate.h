#pragma once
// Draws one entry row: white background (a pale green or blue selection),
// the thumbnail or type icon at the left, the caption's two lines in dark
// red and a dotted line along the bottom.
#include <QPoint>
#include <QString>
#include <QStyledItemDelegate>

#include "app/model/ListViews.h"

namespace tavrin::ui {

class TRowPictures;

// A first caption line longer than 20 characters is cut to its first 18
// followed by "..". Characters, not bytes or UTF-16 units: a cut never
// splits a character.
QString CutRowTitle(const QString& title);

// What a row shows and where, relative to the row's top-left corner.
struct RowLayout {
    QString firstLine;   // already cut
    QString secondLine;
    QPoint firstAt{40, 2};
    QPoint secondAt{80, 18};
};
RowLayout LayoutRow(const model::EntryRow& row);

class TEntryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;

    TEntryRowDelegate(TRowPictures& pictures, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TRowPictures& pictures_;
};

}  // namespace tavrin::ui
