#pragma once
// The list view of one entry panel: one column, multi-select, whole-row
// selection, read-only, rows drawn by TEntryRowDelegate. It reports every
// press (the row under the pointer, or -1 on empty space) so the actions can
// be enabled for what was clicked.
#include <QListView>

namespace tavrin::ui {

class TEntryListView : public QListView {
    Q_OBJECT
public:
    explicit TEntryListView(QWidget* parent = nullptr);

    // The row the entry actions work on: the current row when it is
    // selected, else the first selected row; -1 when nothing is selected.
    int SelectedRow() const;
    // Every selected row, top to bottom.
    QList<int> SelectedRows() const;

signals:
    void RowPressed(int row);
    void RowDoubleClicked(int row);
    void MenuRequested(QPoint globalPos);
    // Ctrl+A pressed in the view: the list's own select-all (which also
    // marks the current list's entries) runs instead of the view's plain one.
    void SelectAllRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tavrin::ui
