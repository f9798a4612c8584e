// The new-download dialog on its own (pages, keys, folder list, accessible
// names) and in the running application: "新建下载" -> address -> a row that
// downloads -> state 1, with the redownload question answered on the GUI
// thread for the helper that asks.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/downloads/NewDownForm.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "platform/Text.h"
#include "tests/gui/AppFixture.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/gui/MessageBoxProbe.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::ui::testing {
namespace {

using model::ListKind;

void Press(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QCoreApplication::sendEvent(target, &press);
}

struct DialogFixture : ::testing::Test {
    DialogFixture() {
        TnewDown::Hooks hooks;
        hooks.startDownload = [this](const TnewDown::LinkFields& f) { started.push_back(f); };
        hooks.saveNote = [this](bool plain, const QString& name, const QString& text) {
            notes.push_back({plain ? "txt" : "vnt", name, text});
            return true;
        };
        hooks.message = [this](const QString& text) { messages << text; };
        hooks.chooseFolder = [this](const QString& prompt, const QString&) {
            messages << prompt;
            return chosen;
        };
        settings.DownloadPaths = "/music/|/games/|";
        dialog = std::make_unique<TnewDown>(settings, QStringLiteral("/prog/downloads/"), std::move(hooks));
        QObject::connect(dialog.get(), &TnewDown::closed, [this] { ++closedCount; });
    }
    struct Note {
        const char* form;
        QString name, text;
    };
    model::TSettings settings;
    std::vector<TnewDown::LinkFields> started;
    std::vector<Note> notes;
    QStringList messages;
    QString chosen;
    int closedCount = 0;
    std::unique_ptr<TnewDown> dialog;
};

TEST_F(DialogFixture, FolderListComesFromTheSettingAndBrowseAddsToIt) {
    EXPECT_EQ(dialog->Folders(), (QStringList{"/music/", "/games/"}));
    EXPECT_EQ(dialog->cb_folderPath->currentText(), "/music/");
    struct Case {
        const char* paths;
        QStringList items;
    } cases[] = {{"", {"/prog/downloads/"}}, {"/a/|tail", {"/a/"}}, {"|", {""}}};
    for (const Case& c : cases) {
        model::TSettings s;
        s.DownloadPaths = c.paths;
        TnewDown d(s, QStringLiteral("/prog/downloads/"), {});
        EXPECT_EQ(d.Folders(), c.items) << c.paths;
        EXPECT_EQ(d.cb_folderPath->currentText(), c.items.front());
    }
    chosen = QStringLiteral("/picked");
    dialog->RzBmpButton1->click();
    EXPECT_EQ(messages, QStringList{"选择路径："});
    EXPECT_EQ(dialog->Folders(), (QStringList{"/picked/", "/music/", "/games/"}));
    EXPECT_EQ(dialog->cb_folderPath->currentText(), "/picked/");
    EXPECT_EQ(settings.DownloadPaths, "/picked/|/music/|/games/|");
    chosen.clear();  // cancelled: nothing changes
    dialog->Browse();
    EXPECT_EQ(dialog->Folders().size(), 3);
}

TEST_F(DialogFixture, LinkPageKeysAndFields) {
    settings.DefaultDownFlag = false;
    dialog->Open(TnewDown::kLinkPage);
    EXPECT_FALSE(dialog->cb_defaultDown->isChecked());
    Shot(*dialog, "newdown_link_empty.png");
    Press(dialog->edt_url, Qt::Key_Return);  // Enter is "确认": an empty address is refused
    EXPECT_EQ(messages, QStringList{"网址错误"});
    EXPECT_TRUE(dialog->isVisible());

    dialog->edt_url->setText(QStringLiteral("http://127.0.0.1/a.jar"));
    dialog->edt_filename->setText(QStringLiteral("b.jar"));
    dialog->edt_remark->setText(QStringLiteral("游戏"));
    dialog->edt_infourl->setText(QStringLiteral("http://127.0.0.1/info"));
    dialog->cb_defaultDown->setChecked(true);
    Shot(*dialog, "newdown_link.png");
    Press(dialog->edt_remark, Qt::Key_Enter);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].url, "http://127.0.0.1/a.jar");
    EXPECT_EQ(started[0].folder, "/music/");
    EXPECT_EQ(started[0].fileName, "b.jar");
    EXPECT_EQ(started[0].title, "游戏");
    EXPECT_EQ(started[0].infoUrl, "http://127.0.0.1/info");
    EXPECT_TRUE(settings.DefaultDownFlag);
    Press(dialog->edt_url, Qt::Key_Return);  // a second Enter while the look-up runs starts nothing
    EXPECT_EQ(started.size(), 1u);

    dialog->FolderSettled(QStringLiteral("/prog/downloads/"));
    EXPECT_EQ(dialog->cb_folderPath->currentText(), "/prog/downloads/");
    dialog->DownloadStarted(false);  // not started: the dialog stays
    EXPECT_TRUE(dialog->isVisible());
    Press(dialog->edt_url, Qt::Key_Escape);  // Escape closes and clears
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(closedCount, 1);
    EXPECT_TRUE(dialog->edt_url->text().isEmpty());
    EXPECT_TRUE(dialog->edt_remark->text().isEmpty());
}

TEST_F(DialogFixture, TextPageEnterMakesANewLineAndOkSavesTheNote) {
    dialog->Open(TnewDown::kTextPage);
    EXPECT_EQ(dialog->CurrentPage(), TnewDown::kTextPage);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Note\\d\\d-\\d\\d-\\d\\d$"))
                    .match(dialog->edt_txtname->text()).hasMatch()) << dialog->edt_txtname->text().toStdString();
    EXPECT_TRUE(dialog->rb_txt->isChecked());
    dialog->mmo_text->setPlainText(QStringLiteral("你好"));
    dialog->mmo_text->moveCursor(QTextCursor::End);
    Press(dialog->mmo_text, Qt::Key_Return);
    EXPECT_TRUE(notes.empty());  // Enter did not save
    EXPECT_EQ(dialog->mmo_text->toPlainText(), "你好\n");
    dialog->rb_vnt->setChecked(true);
    Shot(*dialog, "newdown_text.png");
    dialog->btn_OK->click();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_STREQ(notes[0].form, "vnt");
    EXPECT_EQ(notes[0].text, "你好\n");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->CurrentPage(), TnewDown::kLinkPage);  // closing selects the link page
}

TEST_F(DialogFixture, EveryControlHasAnAccessibleName) {
    for (int page : {TnewDown::kLinkPage, TnewDown::kTextPage}) {
        dialog->Open(static_cast<TnewDown::Page>(page));
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisible() || qobject_cast<QLabel*>(w) || qobject_cast<QStackedWidget*>(w)) continue;
            if (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QToolButton*>(w)) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
}

using AppDownloadTest = AppFixture;

TEST_F(AppDownloadTest, NewDownloadShowsARunningRowThenAFinishedEntry) {
    using namespace testsupport;
    Gate rest;
    const std::string body(1000, 'd');
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    ScriptedPeer peer({
        {ExpectHead(), Send(head), Close()},  // the look-up's HEAD
        {ExpectHead(), Send(head + body.substr(0, 400)), WaitGate(rest), Send(body.substr(400)), Close()},
        {ExpectHead(), Send(head), Close()},  // the second look-up
    });
    app->MainWindow().Panels().Header(ListKind::History).click();  // another list shows
    app->NewDownload();
    TnewDown* dialog = downloads.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(app->MainWindow().isEnabled());
    dialog->edt_url->setText(QString::fromStdString(peer.Url("/ring/tone.mp3")));
    dialog->cb_folderPath->setEditText(QString::fromStdString(target.path()));
    dialog->btn_OK->click();
    ASSERT_TRUE(Until([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(app->MainWindow().isEnabled());
    const auto& model = app->MainWindow().Panels().Model(ListKind::Current);
    ASSERT_TRUE(Until([&] {
        return model.rowCount() == 1 &&
               model.data(model.index(0, 0), Qt::DisplayRole).toString().contains(QStringLiteral("下载 40%"));
    }));
    // The "待发送" panel opens; the switch may come after the row's first
    // paint.
    EXPECT_TRUE(Until([&] { return app->MainWindow().Panels().Expanded() == 1; }))
        << app->MainWindow().Panels().Expanded();
    Shot(app->MainWindow(), "download_running.png");
    rest.Open();
    ASSERT_TRUE(Until([&] { return Entry().State == model::stWaiting; }));
    ASSERT_TRUE(Until([&] { return model.data(model.index(0, 0), Qt::DisplayRole).toString().contains(QStringLiteral("待发送")); }));
    EXPECT_EQ(testsupport::ReadFile(target / "tone.mp3"), body);
    Shot(app->MainWindow(), "download_done.png");

    // The same address again: the helper thread asks, the GUI answers No,
    // the dialog stays open and nothing changes.
    int asked = 0;
    downloads.SetQuestionAnswer([&] {
        ++asked;
        return false;
    });
    app->NewDownload();
    dialog->edt_url->setText(QString::fromStdString(peer.Url("/ring/tone.mp3")));
    dialog->btn_OK->click();
    ASSERT_TRUE(Until([&] { return asked == 1 && dialog->btn_OK->isEnabled(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 1u);
    dialog->CloseDialog();
}

TEST_F(AppDownloadTest, ACancelledAddressCheckStartsNothingAndSaysNothing) {
    using namespace testsupport;
    Gate answer;
    // The server holds the check's HEAD until after "取消", then fails it.
    ScriptedPeer peer({{ExpectHead(), WaitGate(answer), Close()}});
    app->NewDownload();
    TnewDown* dialog = downloads.Dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->edt_url->setText(QString::fromStdString(peer.Url("/ring/tone.mp3")));
    dialog->cb_folderPath->setEditText(QString::fromStdString(target.path()));
    dialog->btn_OK->click();
    ASSERT_TRUE(Until([&] { return peer.Accepted() == 1; }));
    dialog->btn_cancel->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(app->MainWindow().isEnabled());
    const std::optional<SeenMessageBox> said = AnswerMessageBox(
        [&] {
            answer.Open();
            QElapsedTimer waited;
            waited.start();
            Until([&] { return waited.elapsed() > 2000; });
        },
        QMessageBox::Ok);
    EXPECT_FALSE(said) << said->text.toStdString();
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 0u);

    // The next check does not wait for the cancelled one and works.
    ScriptedPeer next({{ExpectHead(), Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n"), Close()},
                       {ExpectHead(), Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"), Close()}});
    app->NewDownload();
    dialog->edt_url->setText(QString::fromStdString(next.Url("/ring/two.mp3")));
    dialog->cb_folderPath->setEditText(QString::fromStdString(target.path()));
    dialog->btn_OK->click();
    ASSERT_TRUE(Until([&] { return !dialog->isVisible(); }));
    ASSERT_TRUE(Until([&] { return Entry().State == model::stWaiting; }));
}

TEST_F(AppDownloadTest, TheDuplicateQuestionIsAnInformationBoxWhoseNoKeepsTheList) {
    model::TFileInfo old;
    old.Title = old.FileName = "tone.mp3";
    old.FilePath = target / "tone.mp3";
    old.DownUrl = "http://127.0.0.1:9/ring/tone.mp3";
    old.State = model::stWaiting;
    app->Lists().AppendToCurrent(model::EncodeEntry(old));
    const std::optional<SeenMessageBox> box = AnswerMessageBox(
        [&] {
            EXPECT_FALSE(downloads.AddDownloadTask(
                tasks::TDownloadRequest{old.DownUrl, target.path(), "", "", "", ""}));
        },
        QMessageBox::No, QStringLiteral("download_duplicate.png"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "提示信息");
    EXPECT_EQ(box->text, "该地址已经被下载到文件列表中，是否重新下载该文件吗？");
    EXPECT_EQ(box->icon, QMessageBox::Information);
    EXPECT_EQ(box->buttons, (QStringList{"否", "是"}));
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 1u);
}

TEST_F(AppDownloadTest, ExitStopsARunningDownloadAndWritesItsEntryOnce) {
    using namespace testsupport;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    ScriptedPeer peer({{ExpectHead(), Send(head + std::string(250, 'e')), Stall()}});
    ASSERT_TRUE(downloads.AddDownloadTask(tasks::TDownloadRequest{peer.Url("/long.bin"), target.path(), "", "", "", ""}));
    ASSERT_TRUE(Until([&] { return Entry().SizeText == "1K"; }));
    app->Exit();  // stops the tasks, then writes the settings and the lists
    EXPECT_TRUE(downloads.Shutdown(10000));
    std::vector<std::string> saved;
    ASSERT_TRUE(platform::ReadTextLines(app->Layout().ParaFile() + "Current.btd", saved));
    ASSERT_EQ(saved.size(), 1u);
    model::TFileInfo entry;
    model::DecodeEntry(saved[0], entry);
    EXPECT_EQ(entry.State, model::stDownloading);  // a later redownload resumes it
    EXPECT_EQ(testsupport::ReadFile(target / "long.bin.part"), std::string(250, 'e'));
    EXPECT_FALSE(std::filesystem::exists(target / "long.bin"));
}

}  // namespace
}  // namespace tavrin::ui::testing
