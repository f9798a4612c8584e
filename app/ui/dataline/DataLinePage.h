#pragma once
// The data-line page of the bottom pane (ts_dataline): the folder tree
// RzShellTree1 (read-only, whole-row selection, a right click selects), the
// drive box RzDriveComboBox1, "新建" (btn_usbNewFolder, hint "新建文件夹"),
// "发送" (btn_usbSend), the hidden edit RzEdit1 that mirrors the target
// folder, and the copy's progress bar. It only draws and forwards: the
// data-line controller (DataLineController.h) decides what the clicks do.
#include <QModelIndex>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace tavrin::ui {

class TFolderIconProvider;

class TDataLinePage : public QWidget {
    Q_OBJECT
public:
    struct DriveItem {
        QString caption;
        QString root;
    };

    explicit TDataLinePage(QWidget* parent = nullptr);
    ~TDataLinePage() override;

    QTreeView& Tree() { return *tree_; }
    QFileSystemModel& Folders() { return *model_; }
    // The tree's index of a path; invalid when the tree does not show it.
    QModelIndex TreeIndex(const QString& path) const;
    QComboBox& DriveBox() { return *drives_; }
    QPushButton& NewFolderButton() { return *newFolder_; }
    QPushButton& SendButton() { return *send_; }
    QLineEdit& FolderEdit() { return *edit_; }
    QProgressBar& Progress() { return *progress_; }

    // The tree shows `folder` as its one top item, opened, and what is below
    // it; nothing is selected.
    void SetTreeRoot(const QString& folder);
    QString TreeRoot() const;
    // The box's items, overwritten in place; the item whose root is
    // `selectRoot` is selected (none when no item has it).
    void SetDrives(const std::vector<DriveItem>& drives, const QString& selectRoot);
    QString DriveRootAt(int index) const;
    // Selects `path` in the tree (a test or a drop); false when it is not
    // below the root.
    bool SelectPath(const QString& path);
    // The selected folder, or the folder of a selected file; empty when
    // nothing is selected or it is no existing folder.
    QString TargetFolder() const;

signals:
    void NewFolderClicked();
    void SendClicked();
    // The user picked item `index` of the drive box.
    void DriveChosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SelectionChanged();

    class DriveFilter;

    // The model uses it from its gatherer thread: the destructor deletes the
    // model (and so stops that thread) before this goes.
    std::unique_ptr<TFolderIconProvider> icons_;
    QFileSystemModel* model_;
    DriveFilter* filter_;
    QTreeView* tree_;
    QComboBox* drives_;
    QPushButton* newFolder_;
    QPushButton* send_;
    QLineEdit* edit_;
    QProgressBar* progress_;
    std::vector<DriveItem> items_;
};

}  // namespace tavrin::ui
