/*
 * Carries out the panels' entry actions on the shared file lists. Each handler reads the active
 * panel's selection from its model, finds the stored list lines those rows came from, changes the
 * lists through TFileLists and then asks for the affected views to be rebuilt. A change that reads
 * and then writes the lists holds the optional worker lock the whole time, so the lines it found
 * are still the ones stored when it removes them. Rows carry decoded copies, so LineFinder maps
 * them back to their exact stored text by a case-folded key that leaves out progress. Launching,
 * confirming and picking files go through collaborators that can be replaced after construction.
 */
#include "app/ui/lists/ListActions.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListPanels.h"
#include "platform/Locks.h"
#include "site/Redownload.h"

namespace tavrin::ui {
namespace {

using model::ListKind;
using model::TFileInfo;

std::string AsciiLower(std::string s) {
    // Only ASCII A–Z shift by 32 (for example 'Q', 81, becomes 'q', 113); bytes from 128 up, such
    // as UTF-8 sequences, are left unchanged.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return s;
}

// The identity of an entry as a row shows it: the row holds a decoded copy,
// and the line it came from may differ in letter case, in how Marked was
// spelt or in its transient progress text.
std::string EntryKey(TFileInfo e) {
    // The progress text changes while a transfer runs, so it must not make two copies of one entry
    // differ.
    e.ProgressText.clear();
    return AsciiLower(model::EncodeEntry(e));
}

// Finds the list line each row came from, so that a removal names the line
// exactly as it is stored. Built once per action from a snapshot; equal
// entries are handed out in list order, one line each.
class LineFinder {
public:
    LineFinder(const model::TFileLists& lists, ListKind list) {
        // Each line is decoded only to compute its key; the undecoded line is what gets stored.
        for (std::string& line : lists.Snapshot(list)) {
            TFileInfo e;
            try {
                model::DecodeEntry(line, e);
            } catch (const model::EDecodeError&) {
                // A line that does not decode can match no row, so it is left out of the index.
                continue;
            }
            byKey_[EntryKey(e)].push_back(std::move(line));
        }
    }
    std::string Take(const TFileInfo& entry) {
        auto it = byKey_.find(EntryKey(entry));
        // With no stored line left for this key, the entry is encoded again; removing that text
        // may then find nothing, and callers check the result of the removal.
        if (it == byKey_.end() || it->second.empty()) return model::EncodeEntry(entry);
        // Taking from the front hands out duplicates in list order: two equal rows get the first
        // and then the second stored line, never the same one twice.
        std::string line = std::move(it->second.front());
        it->second.pop_front();
        return line;
    }

private:
    std::unordered_map<std::string, std::deque<std::string>> byKey_;
};

// The worker lock, when the window was given one.
class OptionalLock {
public:
    // With a null lock nothing is locked or unlocked; otherwise the lock is held from construction
    // until the guard leaves scope.
    explicit OptionalLock(platform::ReentrantLock* lock) : lock_(lock) {
        if (lock_) lock_->lock();
    }
    ~OptionalLock() {
        if (lock_) lock_->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    platform::ReentrantLock* lock_;
};

bool HasLineBreakOrTab(const QString& path) {
    // Any of these would split a stored list line, since each entry is one line of TAB-separated
    // fields.
    return path.contains('\n') || path.contains('\r') || path.contains('\t');
}

QString FolderOf(const QString& path) {
    // Either separator counts. Example: "C:\d\a.txt" gives "C:\d\" with the separator kept, and
    // "a.txt" with no separator gives an empty string.
    const int slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace

TListActions::TListActions(model::TFileLists& lists, TListPanels& panels, IMainWindowHost& host,
                           QWidget& window, std::string programFolder)
    : QObject(&window),
      lists_(lists),
      panels_(panels),
      host_(host),
      window_(window),
      programFolder_(std::move(programFolder)) {
    // An action with a shortcut is also added to the window in window context, so its key works
    // wherever focus is inside the window; an action without one is reached only through menus and
    // signals.
    auto make = [this](const char* name, const QString& text, QKeySequence key = {}) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            window_.addAction(a);
        }
        return a;
    };
    act_addfile = make("act_addfile", "本地添加");
    act_newdown = make("act_newdown", "新建下载", QKeySequence(Qt::CTRL | Qt::Key_N));
    act_delfile = make("act_delfile", "删除文件", QKeySequence(Qt::Key_Delete));
    act_clearlist = make("act_clearlist", "清空列表");
    act_openInfo = make("act_openInfo", "详细信息", QKeySequence(Qt::CTRL | Qt::Key_I));
    act_selectAll = make("act_selectAll", "全选", QKeySequence(Qt::CTRL | Qt::Key_A));
    act_redownload = make("act_redownload", "重新下载");
    Act_movetoCurrent = make("Act_movetoCurrent", "移动到待发送");
    Act_openprop = make("Act_openprop", "任务属性");
    Act_openfile = make("Act_openfile", "运行文件");
    Act_openfolder = make("Act_openfolder", "打开目录");

    connect(act_addfile, &QAction::triggered, this, &TListActions::AddFilesByDialog);
    connect(act_newdown, &QAction::triggered, this, [this] { host_.NewDownload(); });
    connect(act_delfile, &QAction::triggered, this, &TListActions::DeleteSelected);
    connect(act_clearlist, &QAction::triggered, this, &TListActions::ClearList);
    connect(act_openInfo, &QAction::triggered, this, &TListActions::OpenInfo);
    connect(act_selectAll, &QAction::triggered, this, &TListActions::SelectAll);
    connect(act_redownload, &QAction::triggered, this, &TListActions::Redownload);
    connect(Act_movetoCurrent, &QAction::triggered, this, &TListActions::MoveToCurrent);
    connect(Act_openprop, &QAction::triggered, this, &TListActions::OpenProperties);
    connect(Act_openfile, &QAction::triggered, this, &TListActions::OpenFile);
    connect(Act_openfolder, &QAction::triggered, this, &TListActions::OpenFolder);

    // The context menus, items in their order.
    const QList<QAction*> current = {act_addfile,   Act_openfile,  act_openInfo,
                                     act_newdown,   act_delfile,   act_clearlist,
                                     act_redownload, Act_openprop, Act_openfolder};
    const QList<QAction*> other = {act_openInfo,      Act_openfile, act_delfile,
                                   act_clearlist,     act_redownload, Act_movetoCurrent,
                                   Act_openprop,      Act_openfolder};
    // Menu 0 gets the current list's items; the other two share one list that adds moving to the
    // current list and leaves out adding files and new download.
    const char* names[3] = {"PopupMenu2", "PopupMenu3", "PopupMenu4"};
    for (int i = 0; i < 3; ++i) {
        menus_[i] = new QMenu(&window_);
        menus_[i]->setObjectName(names[i]);
        menus_[i]->addActions(i == 0 ? current : other);
    }

    for (ListKind list : {ListKind::Current, ListKind::History, ListKind::Recycle}) {
        TEntryListView& view = panels_.View(list);
        // A press updates enabling for that row, a double-click opens the properties and a
        // select-all request goes through the shared action.
        connect(&view, &TEntryListView::RowPressed, this,
                [this, list](int row) { UpdateForClick(list, row); });
        connect(&view, &TEntryListView::RowDoubleClicked, this, [this] { OpenProperties(); });
        connect(&view, &TEntryListView::MenuRequested, this,
                [this, list](QPoint pos) { ShowMenu(list, pos); });
        connect(&view, &TEntryListView::SelectAllRequested, act_selectAll, &QAction::trigger);
    }

    confirm_ = [this](const QString& caption, const QString& text) {
        return AskYesNo(&window_, caption, text);
    };
    picker_ = [this] {
        return QFileDialog::getOpenFileNames(&window_, QString(), QString(), "所有文件(*.*) (*)");
    };
}

TListActions::~TListActions() = default;

void TListActions::SetLauncher(IDesktopLauncher* launcher) {
    // Null brings back the built-in system launcher, so launcher_ is never null.
    launcher_ = launcher ? launcher : &systemLauncher_;
}
void TListActions::SetConfirm(std::function<bool(const QString&, const QString&)> confirm) {
    confirm_ = std::move(confirm);
}
void TListActions::SetFilePicker(std::function<QStringList()> picker) { picker_ = std::move(picker); }
void TListActions::SetHintSink(std::function<void(const QString&)> hint) { hint_ = std::move(hint); }

QMenu& TListActions::Menu(ListKind list) { return *menus_[static_cast<int>(list)]; }

// The panels number their pages one above the ListKind values.
ListKind TListActions::Active() const { return static_cast<ListKind>(panels_.Active() - 1); }

bool TListActions::SelectedEntry(TFileInfo& entry) const {
    const ListKind list = Active();
    // A selected row of -1 or out of range yields no row, and so false.
    const int row = panels_.View(list).SelectedRow();
    const std::optional<model::EntryRow> r = panels_.Model(list).Row(row);
    if (!r) return false;
    entry = r->entry;
    return true;
}

void TListActions::UpdateForClick(ListKind list, int row) {
    const std::optional<model::EntryRow> r = panels_.Model(list).Row(row);
    const QList<QAction*> perEntry = {act_openInfo,   act_delfile,   Act_openprop,
                                      Act_openfile,   Act_openfolder, act_redownload,
                                      Act_movetoCurrent};
    // With no entry under the press every per-entry action goes off, and clearing stays possible
    // only while the list has rows.
    if (!r) {
        for (QAction* a : perEntry) a->setEnabled(false);
        act_clearlist->setEnabled(panels_.Model(list).Count() > 0);
        return;
    }
    act_openInfo->setEnabled(!r->entry.InfoUrl.empty());
    for (QAction* a : {act_delfile, act_clearlist, Act_openprop, Act_openfile, Act_openfolder})
        a->setEnabled(true);
    // Moving to the current list is offered only from history or recycle.
    Act_movetoCurrent->setEnabled(list != ListKind::Current);
    act_redownload->setEnabled(site::CanRedownload(r->entry.DownUrl));
}

void TListActions::ShowMenu(ListKind list, QPoint globalPos) {
    // Enabling follows the selected row, so the menu matches what its actions will act on.
    UpdateForClick(list, panels_.View(list).SelectedRow());
    Menu(list).popup(globalPos);
}

int TListActions::AddLocalFiles(const QStringList& paths) {
    int added = 0;
    QStringList refused;
    for (const QString& path : paths) {
        // Refused before the existence check; the name is whitespace-collapsed so the hint stays
        // on one line.
        if (HasLineBreakOrTab(path)) {
            refused << QFileInfo(path).fileName().simplified();
            continue;
        }
        const QFileInfo info(path);
        // Missing paths and folders are skipped without a hint.
        if (!info.exists() || !info.isFile()) continue;
        lists_.AddLocalFile(path.toStdString(), model::stWaiting);
        ++added;
    }
    // The view is rebuilt even when nothing was added.
    lists_.RebuildCurrentView();
    if (!refused.isEmpty() && hint_) {
        hint_(QString("文件路径中含有换行符或制表符，无法添加：%1").arg(refused.join("，")));
    }
    return added;
}

bool TListActions::DropFiles(const QList<QUrl>& urls) {
    // Returns true even when none of the URLs was a local file, since the drop itself was taken.
    if (Active() != ListKind::Current) return false;
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths << url.toLocalFile();
    AddLocalFiles(paths);
    emit DropTaken();
    return true;
}

void TListActions::AddFilesByDialog() {
    if (!picker_) return;
    const QStringList chosen = picker_();
    if (chosen.isEmpty()) return;
    AddLocalFiles(chosen);
}

void TListActions::DeleteSelected() {
    const ListKind list = Active();
    const QList<int> rows = panels_.View(list).SelectedRows();
    if (rows.isEmpty()) return;
    const TFileListModel& model = panels_.Model(list);
    // The lock, the snapshot and all removals share one scope, so each line found is still the
    // stored one when it is removed.
    OptionalLock lock(workerLock_);
    LineFinder finder(lists_, list);
    for (int row : rows) {
        const std::optional<model::EntryRow> r = model.Row(row);
        if (!r) continue;
        // A download in progress keeps its entry: its runner still updates it.
        if (list == ListKind::Current && r->entry.State == model::stDownloading) continue;
        const std::string line = finder.Take(r->entry);
        // The line goes to the recycle list only when it really left its
        // list; otherwise it would exist twice.
        switch (list) {
        case ListKind::Current:
            if (lists_.RemoveFromCurrent(line)) lists_.AppendToRecycle(line);
            break;
        case ListKind::History:
            if (lists_.RemoveFromHistory(line)) lists_.AppendToRecycle(line);
            break;
        case ListKind::Recycle:
            lists_.RemoveFromRecycle(line);
            break;
        }
    }
    // The recycle view is always rebuilt: deleting from it shrinks it, and deleting from the other
    // lists grows it.
    lists_.RebuildRecycleView();
    if (list != ListKind::Recycle) lists_.RebuildView(list);
}

void TListActions::ClearList() {
    const ListKind list = Active();
    const QString text = list == ListKind::Recycle ? "确认要清空文件列表么？不可恢复"
                                                   : "确认要清空文件列表么？";
    // With no confirm function set, nothing is cleared.
    if (!confirm_ || !confirm_("提醒", text)) return;
    OptionalLock lock(workerLock_);
    switch (list) {
    case ListKind::Current:
        lists_.MoveAllCurrentToRecycle();
        lists_.RebuildRecycleView();
        lists_.RebuildCurrentView();
        break;
    case ListKind::History:
        lists_.MoveAllHistoryToRecycle();
        lists_.RebuildRecycleView();
        lists_.RebuildHistoryView();
        break;
    case ListKind::Recycle:
        lists_.ClearRecycle();
        lists_.RebuildRecycleView();
        break;
    }
}

void TListActions::MoveToCurrent() {
    ListKind source = ListKind::History;
    // The history selection wins; the recycle selection is used only when no history rows are
    // selected.
    QList<int> rows = panels_.View(ListKind::History).SelectedRows();
    if (rows.isEmpty()) {
        source = ListKind::Recycle;
        rows = panels_.View(ListKind::Recycle).SelectedRows();
    }
    if (rows.isEmpty()) return;
    const TFileListModel& model = panels_.Model(source);
    OptionalLock lock(workerLock_);
    LineFinder finder(lists_, source);
    for (int row : rows) {
        const std::optional<model::EntryRow> r = model.Row(row);
        if (!r) continue;
        const std::string oldLine = finder.Take(r->entry);
        TFileInfo moved = r->entry;
        // Sent and send-failed entries go back to the waiting state; any other state is kept.
        if (moved.State == model::stSent || moved.State == model::stSendFailed)
            moved.State = model::stWaiting;
        // Appended only once the old line is gone, so an entry that changed
        // meanwhile is not duplicated.
        const bool removed = source == ListKind::History ? lists_.RemoveFromHistory(oldLine)
                                                         : lists_.RemoveFromRecycle(oldLine);
        if (removed) lists_.AppendToCurrent(model::EncodeEntry(moved));
    }
    lists_.RebuildCurrentView();
    lists_.RebuildView(source);
}

void TListActions::SelectAll() {
    const ListKind list = Active();
    // Outside the current list select-all only selects rows; in the current list it marks the
    // stored lines themselves.
    if (list != ListKind::Current) {
        panels_.View(list).selectAll();
        return;
    }
    OptionalLock lock(workerLock_);
    const std::vector<std::string> lines = lists_.Snapshot(ListKind::Current);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TFileInfo e;
        try {
            model::DecodeEntry(lines[i], e);
        } catch (const model::EDecodeError&) {
            continue;
        }
        // A running download finds its line by its text; rewriting that
        // line would lose it, and a line already marked stays as it is.
        if (e.Marked || e.State == model::stDownloading) continue;
        e.Marked = true;
        // Index i matches the snapshot taken under the same lock, so each rewrite lands on the
        // line it was read from.
        lists_.SetLineAt(ListKind::Current, i, model::EncodeEntry(e));
    }
    // Requested before the rebuild, so the selection is applied to the rows that rebuild produces.
    panels_.SelectAllAfterRebuild(ListKind::Current);
    lists_.RebuildCurrentView();
}

void TListActions::OpenFile() {
    TFileInfo e;
    if (!SelectedEntry(e)) return;
    const QString path = QString::fromStdString(e.FilePath);
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const QString emulator = QString::fromStdString(programFolder_) + "emu/emul";
    // ".jar" somewhere after the first character of the path.
    const std::size_t jar = AsciiLower(e.FilePath).find(".jar");
    // The match ignores case: "/g/Game.JAR" has ".jar" at index 7, which counts; a path whose
    // ".jar" starts at index 0 does not count.
    const bool isJava = jar != std::string::npos && jar >= 1;
    // A Java file opens in the bundled emulator only when that file exists; otherwise it goes to
    // the desktop's default handler like any other file.
    if (isJava && QFileInfo(emulator).isFile()) {
        launcher_->StartProgram(emulator, {path, "Nokia6600"});
        return;
    }
    launcher_->OpenUrl(QUrl::fromLocalFile(path));
}

void TListActions::OpenFolder() {
    TFileInfo e;
    if (!SelectedEntry(e)) return;
    const QString folder = FolderOf(QString::fromStdString(e.FilePath));
    // A path without a separator, or one whose folder is gone, opens nothing.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    launcher_->OpenUrl(QUrl::fromLocalFile(folder));
}

void TListActions::OpenInfo() {
    TFileInfo e;
    if (!SelectedEntry(e) || e.InfoUrl.empty()) return;
    host_.OpenInfoPage(e.InfoUrl);
}

void TListActions::OpenProperties() {
    TFileInfo e;
    if (!SelectedEntry(e)) return;
    // The properties window is placed relative to the main window's left edge, at a fixed vertical
    // position.
    host_.ShowFileProperties(e, &window_, window_.x() + 225, 160);
}

void TListActions::Redownload() {
    TFileInfo e;
    if (!downloads_ || !SelectedEntry(e) || !site::CanRedownload(e.DownUrl)) return;
    if (downloads_->Downloading(e.FilePath)) return;  // its task still writes the file
    const ListKind list = Active();
    std::string line;
    {
        OptionalLock lock(workerLock_);
        const std::string oldLine = LineFinder(lists_, list).Take(e);
        // The line is encoded from the changed entry, so the line handed to StartForEntry carries
        // the downloading state and no progress text.
        e.State = model::stDownloading;
        e.ProgressText.clear();
        line = model::EncodeEntry(e);
        switch (list) {
        case ListKind::Current:
            // A failed replacement returns at once: no view is rebuilt and no download starts.
            if (!lists_.ReplaceEntryLine(ListKind::Current, e, oldLine)) return;
            break;
        case ListKind::History:
        case ListKind::Recycle:
            // Appended only once the old line is gone, so that the entry
            // never stands in two lists.
            if (!(list == ListKind::History ? lists_.RemoveFromHistory(oldLine) : lists_.RemoveFromRecycle(oldLine)))
                return;
            lists_.AppendToCurrent(line);
            lists_.RebuildView(list);
            break;
        }
        lists_.RebuildCurrentView();
    }
    // Reached only when every step above succeeded.
    downloads_->StartForEntry(line);
}

}  // namespace tavrin::ui
