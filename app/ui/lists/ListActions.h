#pragma once
// The entry actions of the three list panels: their captions, shortcuts and
// enabling rules, the context menus, and what each one does to the lists.
// Every change goes through TFileLists; the views follow from the rebuilds
// it reports.
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <string>

#include "app/model/FileLists.h"
#include "app/ui/lists/EntryDownloads.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/MainWindowHost.h"

class QAction;
class QMenu;
class QWidget;

namespace tavrin::platform {
class ReentrantLock;
}

namespace tavrin::ui {

class TListPanels;

class TListActions : public QObject {
    Q_OBJECT
public:
    // `window`: the main window (shortcuts, dialog parent, properties
    // placement). `programFolder` ends with "/".
    TListActions(model::TFileLists& lists, TListPanels& panels, IMainWindowHost& host,
                 QWidget& window, std::string programFolder);
    ~TListActions() override;

    // ---- collaborators (all optional) ----
    // Held around the changes that read and then write the lists.
    void SetWorkerLock(platform::ReentrantLock* lock) { workerLock_ = lock; }
    void SetLauncher(IDesktopLauncher* launcher);
    // Yes/No question (caption, text); the default is a message box.
    void SetConfirm(std::function<bool(const QString&, const QString&)> confirm);
    // The file-open dialog of "本地添加"; the default is QFileDialog.
    void SetFilePicker(std::function<QStringList()> picker);
    // Where refused paths are reported (the hint bar).
    void SetHintSink(std::function<void(const QString&)> hint);
    // The download tasks of "重新下载"; without them the action changes
    // nothing.
    void SetEntryDownloads(IEntryDownloads* downloads) { downloads_ = downloads; }

    // ---- the actions, by their names ----
    QAction* act_addfile;
    QAction* act_newdown;
    QAction* act_delfile;
    QAction* act_clearlist;
    QAction* act_openInfo;
    QAction* act_selectAll;
    QAction* act_redownload;
    QAction* Act_movetoCurrent;
    QAction* Act_openprop;
    QAction* Act_openfile;
    QAction* Act_openfolder;

    // The context menu of a list (its items in order).
    QMenu& Menu(model::ListKind list);

    // Enables the actions for a press on `row` of `list` (-1: empty space),
    // as the list's context menu opens too. "重新下载" is on only for an
    // entry it can fetch again (site::CanRedownload).
    void UpdateForClick(model::ListKind list, int row);

    // Adds the existing files among `paths` to the current list in state 1
    // and rebuilds the current view. Folders and missing paths are skipped;
    // a path with a line break or TAB is refused with a hint (the list files
    // hold one entry per line, TAB-separated). Returns how many were added.
    int AddLocalFiles(const QStringList& paths);
    // Files dropped on the window: taken only while the current list is the
    // active one. False when the drop was not taken.
    bool DropFiles(const QList<QUrl>& urls);

    void DeleteSelected();
    void ClearList();
    void MoveToCurrent();
    void SelectAll();
    void OpenFile();
    void OpenFolder();
    void OpenInfo();
    void OpenProperties();
    // The selected entry of the shown panel downloaded again into its file
    // (site::CanRedownload decides which entries may be): from the current
    // list in place, from the history or recycle list moved to the end of
    // the current list; in state 0 either way. An entry whose file a task
    // still writes is left alone.
    void Redownload();
    void AddFilesByDialog();

signals:
    // Files were dropped and taken: the window comes back to the front.
    void DropTaken();

private:
    model::ListKind Active() const;
    // The entry of the selected row of the active list; false when none.
    bool SelectedEntry(model::TFileInfo& entry) const;
    void ShowMenu(model::ListKind list, QPoint globalPos);

    model::TFileLists& lists_;
    TListPanels& panels_;
    IMainWindowHost& host_;
    QWidget& window_;
    std::string programFolder_;
    platform::ReentrantLock* workerLock_ = nullptr;
    TSystemLauncher systemLauncher_;
    IDesktopLauncher* launcher_ = &systemLauncher_;
    std::function<bool(const QString&, const QString&)> confirm_;
    std::function<QStringList()> picker_;
    std::function<void(const QString&)> hint_;
    IEntryDownloads* downloads_ = nullptr;
    QMenu* menus_[3] = {};
};

}  // namespace tavrin::ui
