/*
 * Draws each row of an entry list. paint takes the row from TFileListModel and fills the
 * background according to selection and view focus. It draws the thumbnail on the left, or the
 * file-type icon when there is no thumbnail. It then writes the caption, split by LayoutRow, in
 * two lines and underlines the row with a dotted line. sizeHint gives every row the same height.
 */
#include "app/ui/lists/EntryRowDelegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <string>

#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/RowPictures.h"

namespace tavrin::ui {
namespace {

const QColor kTextColour(128, 0, 0);
const QColor kFocusedSelection(180, 240, 200);
const QColor kUnfocusedSelection(229, 236, 248);

QFont RowFont(const QFont& base) {
    QFont f = base;
    f.setPointSize(8);
    return f;
}

}  // namespace

// Counts code points, not UTF-16 units, so a surrogate pair is never split. A title of up to 20
// code points is kept as it is; a 25-point title becomes its first 18 points plus "..", which is
// 20 in all.
QString CutRowTitle(const QString& title) {
    const QList<uint> chars = title.toUcs4();
    if (chars.size() <= 20) return title;
    std::u32string head;
    for (int i = 0; i < 18; ++i) head.push_back(static_cast<char32_t>(chars[i]));
    return QString::fromStdU32String(head) + "..";
}

// Only the first line is shortened; the second line keeps everything after the break, including
// any further CR.
RowLayout LayoutRow(const model::EntryRow& row) {
    RowLayout out;
    const QString caption = QString::fromStdString(row.caption);
    const int cr = caption.indexOf('\r');
    if (cr < 0) {
        out.firstLine = CutRowTitle(caption);
        return out;
    }
    out.firstLine = CutRowTitle(caption.left(cr));
    // The second line follows the CRLF; a lone CR is passed over too.
    int next = cr + 1;
    // For example, "Name\r\nsize" gives "Name" and "size", and "A\rB" gives "A" and "B"; the
    // bounds check covers a caption that ends in CR.
    if (next < caption.size() && caption[next] == '\n') ++next;
    out.secondLine = caption.mid(next);
    return out;
}

TEntryRowDelegate::TEntryRowDelegate(TRowPictures& pictures, QObject* parent)
    : QStyledItemDelegate(parent), pictures_(pictures) {}

QSize TEntryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The index is ignored, so every row gets kRowHeight, as the view's uniform item sizes
    // require.
    return {std::max(option.rect.width(), 100), kRowHeight};
}

void TEntryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const TFileListModel*>(index.model());
    const std::optional<model::EntryRow> row = model ? model->Row(index.row()) : std::nullopt;
    // An index from another model, or a row the model no longer has, leaves the row unpainted.
    if (!row) return;

    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport width lets the fill reach the right edge of the view even when option.rect is
    // narrower.
    const int viewWidth = view ? view->viewport()->width() : option.rect.right() + 1;
    QRect r = option.rect.adjusted(1, 0, -1, 0);
    r.setRight(viewWidth - 2);

    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool focused = view && view->hasFocus();
    painter->fillRect(r, selected ? (focused ? kFocusedSelection : kUnfocusedSelection) : Qt::white);

    // The pixel ratio is passed on so the pictures can be made at screen resolution.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The picture square sits 2 pixels from the left of the item, whatever r.left is.
    const QRect square(2, r.top() + 2, TRowPictures::kThumbSize, TRowPictures::kThumbSize);
    const QPixmap thumb = pictures_.Thumbnail(row->entry, dpr);
    if (!thumb.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(square, thumb);
    } else {
        const QPixmap icon = pictures_.TypeIcon(QString::fromStdString(row->entry.FileName),
                                                TRowPictures::kThumbSize, dpr);
        // The icon is drawn at its own size, while a thumbnail is scaled into the square.
        painter->drawPixmap(square.topLeft(), icon);
    }

    const RowLayout layout = LayoutRow(*row);
    painter->setFont(RowFont(option.font));
    painter->setPen(kTextColour);
    const QFontMetrics fm(painter->font());
    const int left = r.left();
    // In a narrow column a line that still does not fit ends in an ellipsis
    // instead of being clipped mid-character.
    auto fit = [&](const QString& text, int x) {
        // The text may run to 2 pixels short of the right edge; a negative width is clamped to 0.
        return fm.elidedText(text, Qt::ElideRight, std::max(0, r.right() - x - 2));
    };
    const int x1 = left + layout.firstAt.x();
    const int x2 = left + layout.secondAt.x();
    painter->drawText(QPoint(x1, r.top() + layout.firstAt.y() + fm.ascent()),
                      fit(layout.firstLine, x1));
    painter->drawText(QPoint(x2, r.top() + layout.secondAt.y() + fm.ascent()),
                      fit(layout.secondLine, x2));

    QPen dotted(kTextColour);
    dotted.setStyle(Qt::DotLine);
    painter->setPen(dotted);
    painter->drawLine(r.left(), r.bottom(), r.right() - 5, r.bottom());
    // Restoring the saved state keeps the pen, font and render hint from carrying over to the next
    // row.
    painter->restore();
}

}  // namespace tavrin::ui
