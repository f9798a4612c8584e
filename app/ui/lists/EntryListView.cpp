#include "app/ui/lists/EntryListView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace tavrin::ui {

TEntryListView::TEntryListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);  // layout stays cheap for ten thousand rows
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(false);
    setAcceptDrops(false);  // files are dropped on the window
}

int TEntryListView::SelectedRow() const {
    if (!selectionModel()) return -1;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && selectionModel()->isSelected(cur)) return cur.row();
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.front();
}

QList<int> TEntryListView::SelectedRows() const {
    QList<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TEntryListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex hit = indexAt(event->position().toPoint());
    // Any button selects the row under the pointer; a right click on a row
    // that is already part of a selection keeps the selection for the menu.
    // Any button on empty space clears the selection, as a left click does,
    // so that neither the menu that follows nor the Delete key acts on a row
    // the user did not point at.
    if (event->button() != Qt::LeftButton && selectionModel() && !hit.isValid()) {
        selectionModel()->clear();
    } else if (event->button() != Qt::LeftButton && selectionModel() && !selectionModel()->isSelected(hit)) {
        selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect);
    } else {
        QListView::mousePressEvent(event);
    }
    emit RowPressed(hit.isValid() ? hit.row() : -1);
}

void TEntryListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid() && event->button() == Qt::LeftButton) emit RowDoubleClicked(hit.row());
}

void TEntryListView::contextMenuEvent(QContextMenuEvent* event) {
    emit MenuRequested(event->globalPos());
}

void TEntryListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        event->accept();
        emit SelectAllRequested();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace tavrin::ui
