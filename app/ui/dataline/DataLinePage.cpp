/*
 * Builds the data-line page: a drive box, a folder tree over a QFileSystemModel seen through
 * DriveFilter, a hidden read-only edit that mirrors the target folder, a hidden progress bar, and
 * New and Send buttons whose clicks are passed on as signals. SetTreeRoot points the model at a
 * folder and the view at that folder's parent, and the filter keeps only the folder's row at that
 * level, so the drive root shows as a selectable top item. TargetFolder works out the folder from
 * the current index, and SelectionChanged copies it into the edit. The controller reads the page
 * through TreeRoot, TargetFolder and DriveRootAt and refills it with SetDrives.
 */
#include "app/ui/dataline/DataLinePage.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/dataline/FolderIconProvider.h"

namespace tavrin::ui {

// The tree's top item is the drive root itself, so a drive's root (an empty
// card) can be picked as the target like any folder below it: the view's
// root is the drive root's parent, of which this keeps the drive root alone.
class TDataLinePage::DriveFilter : public QSortFilterProxyModel {
public:
    explicit DriveFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

    void SetRoot(const QString& root) {
        root_ = root;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = static_cast<QFileSystemModel*>(sourceModel());
        // Looked up on every call, because the model loads folders lazily and the index may only
        // become valid later.
        const QModelIndex rootIndex = files->index(root_);
        // Rows at any other level all pass. With an empty or unloaded root, everything passes.
        if (!rootIndex.isValid() || parent != rootIndex.parent()) return true;
        // With root_ set to "/media/card", only the "card" row is kept under "/media".
        return files->index(row, 0, parent) == rootIndex;
    }

private:
    QString root_;
};

TDataLinePage::TDataLinePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnl_dataline"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    drives_ = new QComboBox(this);
    drives_->setObjectName(QStringLiteral("RzDriveComboBox1"));
    drives_->setAccessibleName(QStringLiteral("驱动器"));
    v->addWidget(drives_);

    // The page owns the provider and the model only points to it, which is why the destructor
    // deletes the model first.
    icons_ = std::make_unique<TFolderIconProvider>();
    model_ = new QFileSystemModel(this);
    model_->setIconProvider(icons_.get());
    model_->setReadOnly(true);
    // Files are listed too; TargetFolder turns a selected file into its folder.
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("RzShellTree1"));
    tree_->setAccessibleName(QStringLiteral("文件夹"));
    filter_ = new DriveFilter(this);
    filter_->setSourceModel(model_);
    tree_->setModel(filter_);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setHeaderHidden(true);
    // Only the name column stays visible.
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    // Mouse presses land on the viewport, not on the tree itself.
    tree_->viewport()->installEventFilter(this);
    v->addWidget(tree_, 1);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("RzEdit1"));
    edit_->setAccessibleName(QStringLiteral("选择的文件夹"));
    edit_->setReadOnly(true);
    edit_->hide();
    v->addWidget(edit_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pb_usbCopy"));
    progress_->setAccessibleName(QStringLiteral("复制进度"));
    progress_->setRange(0, 100);
    progress_->setFixedHeight(12);
    progress_->setTextVisible(false);
    progress_->hide();
    v->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    newFolder_ = new QPushButton(QStringLiteral("新建"), this);
    newFolder_->setObjectName(QStringLiteral("btn_usbNewFolder"));
    newFolder_->setToolTip(QStringLiteral("新建文件夹"));
    newFolder_->setAccessibleName(QStringLiteral("新建"));
    newFolder_->setAccessibleDescription(QStringLiteral("新建文件夹"));
    send_ = new QPushButton(QStringLiteral("发送"), this);
    send_->setObjectName(QStringLiteral("btn_usbSend"));
    send_->setAccessibleName(QStringLiteral("发送"));
    buttons->addWidget(newFolder_);
    buttons->addStretch(1);
    buttons->addWidget(send_);
    v->addLayout(buttons);

    connect(newFolder_, &QPushButton::clicked, this, &TDataLinePage::NewFolderClicked);
    connect(send_, &QPushButton::clicked, this, &TDataLinePage::SendClicked);
    connect(drives_, &QComboBox::activated, this, &TDataLinePage::DriveChosen);
    // The edit follows the current index rather than the selection.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
}

TDataLinePage::~TDataLinePage() {
    // The model goes first: its gatherer thread stops before the icon
    // provider is freed. The page no longer follows the selection then.
    tree_->selectionModel()->disconnect(this);
    delete model_;
}

bool TDataLinePage::eventFilter(QObject* watched, QEvent* event) {
    // A right press selects the row under the cursor before any menu.
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            const QModelIndex index = tree_->indexAt(press->position().toPoint());
            // A press on empty space leaves the current row as it is. The event is not consumed,
            // so the view still gets it.
            if (index.isValid()) tree_->setCurrentIndex(index);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TDataLinePage::SetTreeRoot(const QString& folder) {
    // setRootPath returns the folder's index; the filter gets the model's form of the path, so it
    // matches in filterAcceptsRow.
    const QModelIndex root = model_->setRootPath(folder);
    filter_->SetRoot(model_->filePath(root));
    // For example, "/media/card" makes "/media" the view's root and expands "card" as its one
    // visible top item.
    tree_->setRootIndex(filter_->mapFromSource(root.parent()));
    tree_->expand(filter_->mapFromSource(root));
    tree_->clearSelection();
    // A cleared current index makes TargetFolder empty until the user picks a folder.
    tree_->setCurrentIndex({});
    edit_->clear();
}

// Returns the folder given to SetTreeRoot, not the view's root (its parent).
QString TDataLinePage::TreeRoot() const { return model_->rootPath(); }

void TDataLinePage::SetDrives(const std::vector<DriveItem>& drives, const QString& selectRoot) {
    // Signals are blocked so that a refill does not look like a user's choice.
    const QSignalBlocker quiet(drives_);
    // Kept so that DriveRootAt can map an activated row back to its root.
    items_ = drives;
    // Overwritten index by index; a shorter list drops the rest.
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const int row = static_cast<int>(i);
        if (row < drives_->count()) {
            drives_->setItemText(row, drives[i].caption);
        } else {
            drives_->addItem(drives[i].caption);
        }
    }
    while (drives_->count() > static_cast<int>(drives.size())) drives_->removeItem(drives_->count() - 1);
    int selected = -1;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // The last match wins; no match gives -1, which leaves the box with no item chosen.
        if (drives[i].root == selectRoot) selected = static_cast<int>(i);
    }
    drives_->setCurrentIndex(selected);
}

QString TDataLinePage::DriveRootAt(int index) const {
    // Any index outside the stored items gives an empty root.
    if (index < 0 || index >= static_cast<int>(items_.size())) return {};
    return items_[static_cast<std::size_t>(index)].root;
}

bool TDataLinePage::SelectPath(const QString& path) {
    // Fails when the model has no item for the path or the filter hides it, such as a sibling of
    // the drive root.
    const QModelIndex index = filter_->mapFromSource(model_->index(path));
    if (!index.isValid()) return false;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    return true;
}

QModelIndex TDataLinePage::TreeIndex(const QString& path) const {
    return filter_->mapFromSource(model_->index(path));
}

QString TDataLinePage::TargetFolder() const {
    const QModelIndex index = filter_->mapToSource(tree_->currentIndex());
    if (!index.isValid()) return {};
    const QFileInfo info(model_->filePath(index));
    // A current file such as /media/card/a.txt gives /media/card; the last check gives an empty
    // result for a path that is no longer a folder.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QFileInfo(folder).isDir() ? folder : QString();
}

void TDataLinePage::SelectionChanged() { edit_->setText(TargetFolder()); }

}  // namespace tavrin::ui
