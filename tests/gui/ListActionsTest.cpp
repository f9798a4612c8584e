// The entry actions: enabling rules, delete, clear, move back, select all,
// adding and dropping files, and opening files.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QUrl>

#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListActions.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "tests/gui/VeskFormFixture.h"

namespace tavrin::ui::testing {
namespace {

using model::ListKind;

struct RecordingLauncher : IDesktopLauncher {
    std::vector<QUrl> opened;
    std::vector<std::pair<QString, QStringList>> started;
    bool OpenUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    bool StartProgram(const QString& program, const QStringList& args) override {
        started.emplace_back(program, args);
        return true;
    }
};

class ListActionsTest : public VeskFormTestBase {
protected:
    TListActions& A() { return form->Actions(); }
    TEntryListView& View(ListKind l) { return form->Panels().View(l); }
    void Select(ListKind l, std::initializer_list<int> rows) {
        View(l).clearSelection();
        for (int r : rows)
            View(l).selectionModel()->select(form->Panels().Model(l).index(r),
                                             QItemSelectionModel::Select);
    }
    std::vector<std::string> Titles(ListKind l) const {
        std::vector<std::string> out;
        for (const auto& e : Decoded(l)) out.push_back(e.Title);
        return out;
    }
};

TEST_F(ListActionsTest, EnablingRulesFollowTheClickedRow) {
    // "重新下载" is offered exactly for what it can fetch again, in every list.
    struct Case {
        ListKind list;
        std::string downUrl, infoUrl;
        bool info, redownload, move;
    };
    const Case cases[] = {
        {ListKind::Current, "HTTP://site/a.mp3", "", false, true, false},
        {ListKind::Current, "ftp://site/a.mp3", "http://i", true, true, false},
        {ListKind::Current, "see http://site/a", "", false, false, false},
        {ListKind::History, "", "", false, false, true},
        {ListKind::History, "x http://site", "", false, false, true},
        {ListKind::History, "Https://site/a.mp3", "", false, true, true},
        {ListKind::Recycle, "  http://site/a  ", "", false, true, true},
        {ListKind::Recycle, "HTTP://site/a", "", false, true, true},
        {ListKind::Recycle, "file:///etc/passwd", "", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.list) << " " << c.downUrl);
        lists->ClearRecycle();
        Fill(c.list, {Entry(2, "t", "/p/t.mp3", c.downUrl, c.infoUrl)});
        A().UpdateForClick(c.list, form->Panels().Model(c.list).Count() - 1);
        EXPECT_EQ(A().act_openInfo->isEnabled(), c.info);
        EXPECT_EQ(A().act_redownload->isEnabled(), c.redownload);
        EXPECT_EQ(A().Act_movetoCurrent->isEnabled(), c.move);
        for (QAction* a : {A().act_delfile, A().act_clearlist, A().Act_openprop, A().Act_openfile,
                           A().Act_openfolder})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }

    // Empty space: every per-entry action off, clear only with rows.
    A().UpdateForClick(ListKind::History, -1);
    for (QAction* a : {A().act_openInfo, A().act_delfile, A().Act_openprop, A().Act_openfile,
                       A().Act_openfolder, A().act_redownload, A().Act_movetoCurrent})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(A().act_clearlist->isEnabled());
    lists->ClearRecycle();
    lists->RebuildRecycleView();
    Flush();
    A().UpdateForClick(ListKind::Recycle, -1);
    EXPECT_FALSE(A().act_clearlist->isEnabled());
}

// Pressing a mouse button on the real view, the way the window system
// delivers it: the press, then (for the right button) the context menu.
void Click(TEntryListView& view, Qt::MouseButton button, QPoint at) {
    QWidget* vp = view.viewport();
    const QPointF global = vp->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, button, button, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    if (button == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global.toPoint());
        QApplication::sendEvent(vp, &menu);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
}

TEST_F(ListActionsTest, RightClickOnEmptySpaceLeavesNoRowToActOn) {
    form->show();
    for (ListKind list : {ListKind::History, ListKind::Recycle}) {
        SCOPED_TRACE(int(list));
        Fill(list, {Entry(2, "a.mp3", "/p/a.mp3", "http://d/a"), Entry(3, "b.mp3", "/p/b.mp3")});
        form->ShowListPanel(int(list) + 1);
        Flush();
        TEntryListView& view = View(list);
        const QRect first = view.visualRect(form->Panels().Model(list).index(0));
        const QRect last = view.visualRect(form->Panels().Model(list).index(1));
        const QPoint below(last.center().x(), last.bottom() + 20);
        ASSERT_LT(below.y(), view.viewport()->height());
        ASSERT_FALSE(view.indexAt(below).isValid());

        Click(view, Qt::LeftButton, first.center());
        EXPECT_TRUE(A().act_delfile->isEnabled());
        Click(view, Qt::RightButton, below);
        QMenu& menu = A().Menu(list);
        EXPECT_TRUE(menu.isVisible());
        menu.hide();
        for (QAction* a : {A().act_delfile, A().Act_openfile, A().Act_movetoCurrent, A().Act_openprop,
                           A().Act_openfolder, A().act_redownload, A().act_openInfo})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(A().act_clearlist->isEnabled());
        EXPECT_TRUE(view.SelectedRows().isEmpty());

        // Neither the menu item nor the Delete key has a row to act on.
        A().act_delfile->trigger();
        A().DeleteSelected();
        Flush();
        EXPECT_EQ(lists->Count(list), 2u);

        // A right click on a row still picks that row for the menu.
        Click(view, Qt::RightButton, last.center());
        menu.hide();
        EXPECT_EQ(view.SelectedRows(), QList<int>({1}));
        EXPECT_TRUE(A().act_delfile->isEnabled());
        lists->ClearRecycle();
        lists->MoveAllHistoryToRecycle();
        lists->ClearRecycle();
        lists->RebuildHistoryView();
        lists->RebuildRecycleView();
        Flush();
    }
}

TEST_F(ListActionsTest, ContextMenusHoldTheirItemsInOrder) {
    auto texts = [](QMenu& m) {
        QStringList t;
        for (QAction* a : m.actions()) t << a->text();
        return t;
    };
    EXPECT_EQ(texts(A().Menu(ListKind::Current)),
              QStringList({"本地添加", "运行文件", "详细信息", "新建下载", "删除文件", "清空列表",
                           "重新下载", "任务属性", "打开目录"}));
    const QStringList other = {"详细信息", "运行文件", "删除文件", "清空列表",
                               "重新下载", "移动到待发送", "任务属性", "打开目录"};
    EXPECT_EQ(texts(A().Menu(ListKind::History)), other);
    EXPECT_EQ(texts(A().Menu(ListKind::Recycle)), other);
    EXPECT_EQ(A().act_delfile->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(A().act_newdown->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

TEST_F(ListActionsTest, DeleteKeepsDownloadsInProgressAndMovesTheRestToRecycle) {
    model::TFileInfo spelled = Entry(2, "c.jar", "/p/c.jar");
    Fill(ListKind::Current, {Entry(1, "a.mp3", "/p/a.mp3"), Entry(0, "b.gif", "/p/b.gif")});
    // A line from a Windows installation spells Marked as "True": the row's
    // re-encoded copy differs, the line must still be found.
    std::string windowsLine = model::EncodeEntry(spelled);
    windowsLine.replace(windowsLine.find("\t-1\t"), 4, "\tTrue\t");
    lists->AppendToCurrent(windowsLine);
    lists->RebuildCurrentView();
    Flush();

    Select(ListKind::Current, {0, 1, 2});
    A().DeleteSelected();
    Flush();
    EXPECT_EQ(Titles(ListKind::Current), std::vector<std::string>{"b.gif"});
    EXPECT_EQ(Titles(ListKind::Recycle), (std::vector<std::string>{"a.mp3", "c.jar"}));
    EXPECT_EQ(lists->Snapshot(ListKind::Recycle)[1], windowsLine);  // moved as stored
    EXPECT_EQ(form->Panels().Model(ListKind::Current).Count(), 1);
    EXPECT_EQ(form->Panels().Model(ListKind::Recycle).Count(), 2);
}

TEST_F(ListActionsTest, DeleteInRecycleIsFinalAndLeavesFilesOnDisk) {
    const std::string file = MakeFile("keep.mp3");
    Fill(ListKind::Recycle, {Entry(5, "keep.mp3", file), Entry(5, "other.mp3", file)});
    form->ShowListPanel(3);
    Select(ListKind::Recycle, {0});
    A().DeleteSelected();
    Flush();
    EXPECT_EQ(Titles(ListKind::Recycle), std::vector<std::string>{"other.mp3"});
    EXPECT_TRUE(Titles(ListKind::Current).empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
}

TEST_F(ListActionsTest, DeleteOfARowWhoseLineChangedMeanwhileDuplicatesNothing) {
    Fill(ListKind::History, {Entry(2, "a.mp3", "/p/a.mp3")});
    form->ShowListPanel(2);
    Select(ListKind::History, {0});
    // The line changes behind the view's back (no rebuild yet).
    lists->SetLineAt(ListKind::History, 0, model::EncodeEntry(Entry(3, "a.mp3", "/p/a.mp3")));
    A().DeleteSelected();
    Flush();
    EXPECT_EQ(lists->Count(ListKind::History), 1u);
    EXPECT_EQ(lists->Count(ListKind::Recycle), 0u);
}

TEST_F(ListActionsTest, MoveToCurrentResetsSentAndFailedButKeepsMissing) {
    Fill(ListKind::History, {Entry(6, "gone.mp3"), Entry(3, "failed.mp3"), Entry(2, "sent.mp3")});
    form->ShowListPanel(2);
    Select(ListKind::History, {0, 1});
    A().MoveToCurrent();
    Flush();
    const auto current = Decoded(ListKind::Current);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].Title, "gone.mp3");
    EXPECT_EQ(current[0].State, 6);
    EXPECT_EQ(current[1].Title, "failed.mp3");
    EXPECT_EQ(current[1].State, 1);
    EXPECT_EQ(Titles(ListKind::History), std::vector<std::string>{"sent.mp3"});
    EXPECT_EQ(form->Panels().Model(ListKind::Current).Count(), 2);
}

TEST_F(ListActionsTest, ClearAsksFirstWithTheRightText) {
    Fill(ListKind::Current, {Entry(1, "a.mp3")});
    Fill(ListKind::Recycle, {Entry(5, "r.mp3")});
    QString asked;
    bool answer = false;
    A().SetConfirm([&](const QString& caption, const QString& text) {
        EXPECT_EQ(caption, "提醒");
        asked = text;
        return answer;
    });
    A().ClearList();
    EXPECT_EQ(asked, "确认要清空文件列表么？");
    EXPECT_EQ(lists->Count(ListKind::Current), 1u);

    answer = true;
    A().ClearList();
    Flush();
    EXPECT_EQ(lists->Count(ListKind::Current), 0u);
    EXPECT_EQ(Titles(ListKind::Recycle), (std::vector<std::string>{"r.mp3", "a.mp3"}));

    form->ShowListPanel(3);
    A().ClearList();
    Flush();
    EXPECT_EQ(asked, "确认要清空文件列表么？不可恢复");
    EXPECT_EQ(lists->Count(ListKind::Recycle), 0u);
    EXPECT_EQ(form->Panels().Model(ListKind::Recycle).Count(), 0);
}

TEST_F(ListActionsTest, SelectAllMarksCurrentEntriesAndSelectsEveryRow) {
    model::TFileInfo unmarked = Entry(1, "a.mp3");
    unmarked.Marked = false;
    Fill(ListKind::Current, {unmarked, Entry(2, "b.mp3")});
    A().SelectAll();
    Flush();
    for (const auto& e : Decoded(ListKind::Current)) EXPECT_TRUE(e.Marked) << e.Title;
    EXPECT_EQ(View(ListKind::Current).SelectedRows(), QList<int>({0, 1}));
}

TEST_F(ListActionsTest, CtrlAInTheFocusedListMarksEntriesToo) {
    // The list view has a select-all of its own for Ctrl+A; it must not
    // bypass the one that marks the current list's entries.
    model::TFileInfo a = Entry(1, "a.mp3"), b = Entry(2, "b.mp3");
    a.Marked = b.Marked = false;
    Fill(ListKind::Current, {a, b});
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(&View(ListKind::Current), &ctrlA);
    Flush();
    for (const auto& e : Decoded(ListKind::Current)) EXPECT_TRUE(e.Marked) << e.Title;
    EXPECT_EQ(View(ListKind::Current).SelectedRows(), QList<int>({0, 1}));
}

TEST_F(ListActionsTest, DropAddsOnlyExistingFilesAndOnlyOnTheCurrentList) {
    const std::string one = MakeFile("one.mp3");
    const std::string two = MakeFile("二.jpg");
    ASSERT_TRUE(QDir(QString::fromStdString(tmp.path())).mkdir("folder"));
    const QList<QUrl> urls = {QUrl::fromLocalFile(QString::fromStdString(tmp.path()) + "folder"),
                              QUrl::fromLocalFile(QString::fromStdString(one)),
                              QUrl::fromLocalFile(QString::fromStdString(tmp.path()) + "missing.mp3"),
                              QUrl::fromLocalFile(QString::fromStdString(two))};

    form->ShowListPanel(2);
    EXPECT_FALSE(A().DropFiles(urls));
    EXPECT_EQ(lists->Count(ListKind::Current), 0u);

    form->ShowListPanel(1);
    EXPECT_TRUE(A().DropFiles(urls));
    Flush();
    const auto current = Decoded(ListKind::Current);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].Title, "one.mp3");
    EXPECT_EQ(current[1].Title, "二.jpg");
    for (const auto& e : current) EXPECT_EQ(e.State, 1);
    EXPECT_EQ(form->Panels().Model(ListKind::Current).Count(), 2);
}

TEST_F(ListActionsTest, PathsWithLineBreaksOrTabsAreRefusedWithAHint) {
    const std::string good = MakeFile("good.mp3");
    const std::string broken = MakeFile("bad\nname.mp3");
    const std::string tabbed = MakeFile("tab\tname.mp3");
    EXPECT_EQ(A().AddLocalFiles({QString::fromStdString(broken), QString::fromStdString(good),
                                 QString::fromStdString(tabbed)}),
              1);
    Flush();
    EXPECT_EQ(Titles(ListKind::Current), std::vector<std::string>{"good.mp3"});
    EXPECT_TRUE(form->HintVisible());
    EXPECT_TRUE(form->HintText().contains("bad name.mp3"));
    EXPECT_TRUE(form->HintText().contains("tab name.mp3"));
    // Every stored line still decodes into fifteen fields.
    for (const auto& line : lists->Snapshot(ListKind::Current))
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 14);
}

TEST_F(ListActionsTest, OpenFileUsesTheEmulatorForJavaFilesWhenItIsThere) {
    RecordingLauncher launcher;
    A().SetLauncher(&launcher);
    const std::string jar = MakeFile("game.JAR");
    const std::string song = MakeFile("song.mp3");
    Fill(ListKind::Current, {Entry(1, "game.JAR", jar), Entry(1, "song.mp3", song),
                             Entry(1, "gone.jar", tmp.path() + "gone.jar")});

    Select(ListKind::Current, {0});
    A().OpenFile();  // no emulator yet
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl::fromLocalFile(QString::fromStdString(jar)));

    ASSERT_TRUE(QDir(QString::fromStdString(tmp.path())).mkdir("emu"));
    MakeFile("emu/emul", "#!/bin/sh\n");
    A().OpenFile();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].first, QString::fromStdString(folder) + "emu/emul");
    EXPECT_EQ(launcher.started[0].second,
              QStringList({QString::fromStdString(jar), "Nokia6600"}));

    Select(ListKind::Current, {1});
    A().OpenFile();
    EXPECT_EQ(launcher.opened.size(), 2u);

    Select(ListKind::Current, {2});  // the file is gone: nothing happens
    A().OpenFile();
    A().OpenFolder();
    EXPECT_EQ(launcher.opened.size(), 3u);  // only the folder
    EXPECT_EQ(launcher.opened.back(), QUrl::fromLocalFile(QString::fromStdString(tmp.path())));
    EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(ListActionsTest, EntryHooksGetACopyOfTheSelectedEntry) {
    Fill(ListKind::Current, {Entry(1, "a.mp3", "/p/a.mp3", "http://d/a.mp3", "http://i/a")});
    A().OpenProperties();  // nothing selected: nothing happens
    EXPECT_TRUE(host.properties.empty());
    Select(ListKind::Current, {0});
    A().OpenProperties();
    A().OpenInfo();
    A().act_newdown->trigger();
    ASSERT_EQ(host.properties.size(), 1u);
    EXPECT_EQ(host.properties[0].Title, "a.mp3");
    EXPECT_EQ(host.propertiesTop[0], 160);
    EXPECT_EQ(host.infoPages, std::vector<std::string>{"http://i/a"});
    EXPECT_EQ(host.newDownloads, 1);
}

TEST_F(ListActionsTest, RedownloadTakesWebEntriesIntoTheCurrentListInStateZero) {
    struct Downloads : IEntryDownloads {
        std::string running;
        std::vector<std::string> started;
        bool Downloading(const std::string& path) override { return path == running; }
        void StartForEntry(const std::string& line) override { started.push_back(line); }
    } downloads;
    A().SetEntryDownloads(&downloads);
    struct Case {
        ListKind list;
        std::string downUrl;
        bool running;
        bool started;
    };
    const Case cases[] = {
        {ListKind::Current, " https://site/a.mp3 ", false, true},
        {ListKind::History, "http://site/a.mp3", false, true},
        {ListKind::Recycle, "HTTP://site/a.mp3", false, true},
        {ListKind::Current, "ftp://site/a.mp3", false, true},
        {ListKind::Recycle, "see http://site/a.mp3", false, false},
        {ListKind::Recycle, "", false, false},
        {ListKind::Current, "http://site/a.mp3", true, false},  // its task still runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.list) << " " << c.downUrl << " running=" << c.running);
        lists->MoveAllCurrentToRecycle();
        lists->MoveAllHistoryToRecycle();
        lists->ClearRecycle();
        Fill(ListKind::Current, {Entry(1, "first", "/p/first.mp3")});
        Fill(c.list, {Entry(3, "t", "/p/t.mp3", c.downUrl)});
        downloads.running = c.running ? "/p/t.mp3" : "";
        downloads.started.clear();
        form->ShowListPanel(int(c.list) + 1);
        Select(c.list, {form->Panels().Model(c.list).Count() - 1});
        A().Redownload();
        Flush();
        if (!c.started) {
            EXPECT_TRUE(downloads.started.empty());
            EXPECT_EQ(Decoded(c.list).back().State, 3);
            continue;
        }
        ASSERT_EQ(downloads.started.size(), 1u);
        const std::vector<model::TFileInfo> current = Decoded(ListKind::Current);
        ASSERT_EQ(current.size(), 2u);  // in place, or appended after "first"
        EXPECT_EQ(current[1].Title, "t");
        EXPECT_EQ(current[1].State, model::stDownloading);
        EXPECT_EQ(downloads.started[0], lists->Snapshot(ListKind::Current)[1]);
        if (c.list != ListKind::Current) {
            EXPECT_TRUE(Decoded(c.list).empty());
        }
        EXPECT_EQ(form->Panels().Model(ListKind::Current).Count(), 2);
    }
}

}  // namespace
}  // namespace tavrin::ui::testing
