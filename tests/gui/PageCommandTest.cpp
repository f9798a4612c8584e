// Page commands through the running application (pending command ->
// Timer2 -> the runner) against a loopback HTTP server, and the lists'
// redownload action: what lands in the lists, on disk and in the dialog.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>
#include <vector>

#include "app/ui/downloads/NewDownForm.h"
#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListActions.h"
#include "app/ui/lists/ListPanels.h"
#include "download/Base64.h"
#include "tests/gui/AppFixture.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/gui/VeskFormFixture.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::ui::testing {
namespace {

using model::ListKind;
using testsupport::Close;
using testsupport::ExpectHead;
using testsupport::ExpectUntil;
using testsupport::ScriptedPeer;
using testsupport::Send;

// Ok builds a whole HTTP/1.1 200 answer whose Content-Length is the body's byte count; for body
// "jar" it is "Content-Length: 3", which tells the client where the body ends.
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
// A HEAD answered with `answer`, for the look-up before a download.
testsupport::Script Head(const std::string& path, const std::string& answer) {
    // The space after the path makes the request line match this path only: "/b64.jar " is not
    // part of "GET /b64.jar.x ". The head is read, the answer is sent as given and the connection
    // closes, so one script serves one request.
    return {ExpectUntil("HEAD " + path + " "), ExpectHead(), Send(answer), Close()};
}
// The same shape as Head, but for a GET, always answered with 200 and the body.
testsupport::Script Get(const std::string& path, const std::string& body) {
    return {ExpectUntil("GET " + path + " "), ExpectHead(), Send(Ok(body)), Close()};
}
// The same, answered only once `gate` opens: the download is seen running.
testsupport::Script GatedGet(const std::string& path, const std::string& body, testsupport::Gate& gate) {
    // WaitGate holds the answer until the test opens the gate, so the entry stays in its
    // downloading state long enough to be checked.
    return {ExpectUntil("GET " + path + " "), ExpectHead(), WaitGate(gate), Send(Ok(body)), Close()};
}

// Answers every message box with its default button and keeps its text.
class BoxAnswerer {
public:
    // Every 10 ms the timer walks the top-level widgets. It can only fire while an event loop
    // runs, as inside Until or processEvents, so a box is answered only while the test is waiting.
    BoxAnswerer() {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // accept() hides the box, so the next tick skips it and each box's text is kept
                // once.
                if (!box || !box->isVisible()) continue;
                texts << box->text();
                box->accept();
            }
        });
        poll_.start();
    }
    // The texts in the order the boxes were answered; the test clears it before each case.
    QStringList texts;

private:
    QTimer poll_;
};

class PageCommandTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Both hooks stand in for the information window. binfo commands are recorded by address,
        // and closes are counted, so a case can check that the dialog closed that window first.
        commands.SetShowInfoWindow([this](const std::string& address) { infos.push_back(address); });
        downloads.SetCloseInfoWindow([this] { ++infoCloses; });
    }
    // The command as Timer2 takes it from the pending command.
    void Run(const std::string& command) {
        app->SetPendingCommand(command);
        // The wait ends as soon as Timer2 has taken the pending command. That says nothing of
        // whether its work is done, so callers wait for the results separately.
        ASSERT_TRUE(Until([&] { return !app->PendingCommand(); }));
    }
    // (file path, state, title) of each current line.
    std::vector<std::tuple<std::string, int, std::string>> Current() {
        std::vector<std::tuple<std::string, int, std::string>> out;
        for (std::size_t i = 0; i < app->Lists().Count(ListKind::Current); ++i) {
            const model::TFileInfo e = Entry(i);
            // The tuple has the same order as Case::current, so a whole list compares in one
            // EXPECT_EQ.
            out.emplace_back(e.FilePath, e.State, e.Title);
        }
        return out;
    }

    std::vector<std::string> infos;
    int infoCloses = 0;
};

TEST_F(PageCommandTest, CommandsReachListsFilesDialogAndInformationWindow) {
    // The trailing slash lets file names be appended directly, as the bfile commands do.
    const std::string files = target / "files/";
    std::filesystem::create_directories(files);
    const std::string notes = app->Layout().TmpFile() + "Notes/";
    using Row = std::tuple<std::string, int, std::string>;  // file path, state, title
    // An empty field expects nothing of its kind: no server, no current lines, no file body, no
    // dialog, no message box and no information window.
    struct Case {
        const char* what = "";
        std::string command{};                    // "{base}": the server's address
        bool encoded = false;                     // sent in the Base64 form
        std::vector<testsupport::Script> server{};
        bool defaultDown = true;
        bool plainText = false;
        std::string defaultPath{};                // DefaultDownPath
        std::vector<Row> current{};
        std::string body{};                       // the first entry's file, when not empty
        QStringList dialog{};                     // link page: url, title, info, icon; text page: the note
        QString message{};
        std::vector<std::string> infos{};
    };
    const std::string tone = "tone bytes";
    const Case cases[] = {
        {.what = "plain bdown: lower-cased, into DefaultDownPath",
         .command = "zuvozivi:bdown&durl={base}/Ring/Tone.MP3&iurl={base}/i.php&name=My Song&iico=",
         .server = {Head("/ring/tone.mp3", Ok("")), Get("/ring/tone.mp3", tone)},
         .defaultPath = target.path(),
         .current = {{target / "tone.mp3", 1, "my song"}},
         .body = tone},
        {.what = "Base64 bdown; a DefaultDownPath that is gone gives the downloads folder",
         .command = "zuvozivi:bdown&durl={base}/b64.jar&iurl=&name=&iico=",
         .encoded = true,
         .server = {Head("/b64.jar", Ok("")), Get("/b64.jar", "jar")},
         .defaultPath = target / "gone/",
         .current = {{app->Layout().Downloads() + "b64.jar", 1, "b64.jar"}},
         .body = "jar"},
        {.what = "bdown with DefaultDownFlag off: the resolved address in the dialog",
         .command = "zuvozivi:bdown&durl={base}/r.mp3&iurl={base}/i.php&name=t&iico={base}/c.png",
         .server = {Head("/r.mp3", "HTTP/1.1 302 Found\r\nLocation: /real.mp3\r\nContent-Length: 0\r\n\r\n")},
         .defaultDown = false,
         .dialog = {"{base}/real.mp3", "t", "{base}/i.php", "{base}/c.png"}},
        {.what = "bdown whose address does not resolve",
         .command = "zuvozivi:bdown&durl={base}/none.mp3&iurl=&name=&iico=",
         .server = {Head("/none.mp3", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
         .message = "网址链接无法下载"},
        {.what = "bdown of a local file is no download",
         .command = "zuvozivi:bdown&durl=file:///tmp/a.mp3&iurl=&name=&iico=",
         .message = "网址链接无法下载"},
        {.what = "bfile: each path before a \"<\", in its case",
         .command = "zuvozivi:bfile" + files + "Song.MP3<" + files + "b.jpg<" + files + "c.txt",
         .current = {{files + "Song.MP3", 1, "Song.MP3"}, {files + "b.jpg", 1, "b.jpg"}}},
        {.what = "bfile: a relative path and a folder are refused",
         .command = "zuvozivi:bfile" + files + "d.mp3<relative/e.mp3<" + files + "<",
         .current = {{files + "d.mp3", 1, "d.mp3"}}},
        {.what = "btext saved as vNote",
         .command = "zuvozivi:btextHello. World",
         .current = {{notes + "Note.vnt", 1, "Note.vnt"}},
         .body = "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Hello. World\r\nEND:VNOTE\r\n"},
        {.what = "btext saved as plain text",
         .command = "zuvozivi:btextHi. There",
         .plainText = true,
         .current = {{notes + "Note.txt", 1, "Note.txt"}},
         .body = "Hi. There\r\n"},
        {.what = "btext with DefaultDownFlag off: the note in the dialog",
         .command = "zuvozivi:btextLine one.\nLine two",
         .defaultDown = false,
         .dialog = {"Line one.\nLine two"}},
        {.what = "binfo reaches the information window",
         .command = "zuvozivi:binfohttp://127.0.0.1/detail.php",
         .infos = {"http://127.0.0.1/detail.php"}},
        {.what = "binfo of a local file does nothing", .command = "zuvozivi:binfofile:///tmp/a.html"},
        {.what = "unknown word", .command = "zuvozivi:bwhat&durl=http://127.0.0.1/a.mp3"},
    };
    // A single answerer lives for the whole loop, so a box raised by any case is answered and its
    // text kept.
    BoxAnswerer boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScriptedPeer> peer;
        if (!c.server.empty()) peer.emplace(c.server);
        // peer->Url("") gives the loopback server's base address, which replaces "{base}" in
        // commands and expected rows.
        const std::string base = peer ? peer->Url("") : "http://127.0.0.1:1";
        auto subst = [&](std::string s) {
            // The loop replaces every "{base}" (6 characters), not just the first; the third
            // case's command holds three of them.
            for (std::size_t at; (at = s.find("{base}")) != std::string::npos;) s.replace(at, 6, base);
            return s;
        };
        // All three settings are set in every case, so a value set for one case never carries into
        // the next.
        app->Settings().DefaultDownFlag = c.defaultDown;
        app->Settings().DefaultTextType = c.plainText;
        app->Settings().DefaultDownPath = c.defaultPath;
        boxes.texts.clear();
        infos.clear();
        infoCloses = 0;
        const std::string command = subst(c.command);
        // substr(9) drops "zuvozivi:" (9 characters). Only the rest is Base64-encoded, and then
        // the prefix is put back in front.
        Run(c.encoded ? "zuvozivi:" + download::Base64Encode(command.substr(9)) : command);

        ASSERT_TRUE(Until([&] {
            // A download case waits until the first current line exists and has state 1. Without a
            // peer this check is skipped, so file and text cases do not wait here for lines.
            if (peer && !c.current.empty() && (Current().empty() || std::get<1>(Current()[0]) != 1)) return false;
            // A dialog case waits until the dialog is visible, and a message case until one box
            // has been answered.
            if (!c.dialog.isEmpty() && !(downloads.Dialog() && downloads.Dialog()->isVisible())) return false;
            return c.message.isEmpty() || !boxes.texts.isEmpty();
        })) << "current lines: " << Current().size() << ", boxes: " << boxes.texts.join("|").toStdString()
            << ", peer: " << (peer ? peer->Failures() : std::string("none"));
        if (peer) {
            // Finish reports whether the peer's scripts ran as written.
            EXPECT_TRUE(peer->Finish()) << peer->Failures();
        }
        // This lets events posted by the last step be handled before the checks read the lists and
        // widgets.
        QCoreApplication::processEvents();

        EXPECT_EQ(Current(), c.current);
        if (!c.body.empty()) {
            EXPECT_EQ(testsupport::ReadFile(std::get<0>(c.current[0])), c.body);
        }
        EXPECT_EQ(boxes.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(infos, c.infos);
        TnewDown* dialog = downloads.Dialog();
        const bool shown = dialog && dialog->isVisible();
        EXPECT_EQ(shown, !c.dialog.isEmpty());
        // The main window is disabled exactly while the dialog shows; this is checked both ways.
        EXPECT_EQ(app->MainWindow().isEnabled(), !shown);
        // Four expected fields mean the link page (url, title, info, icon); one field means the
        // text page.
        if (shown && c.dialog.size() == 4) {
            EXPECT_EQ(dialog->CurrentPage(), TnewDown::kLinkPage);
            const QStringList fields{dialog->edt_url->text(), dialog->edt_remark->text(), dialog->edt_infourl->text(),
                                     dialog->edt_iconUrl->text()};
            QStringList expected;
            // The expected fields get the same substitution, since the resolved address holds the
            // server's base.
            for (const QString& f : c.dialog) expected << QString::fromStdString(subst(f.toStdString()));
            EXPECT_EQ(fields, expected);
            EXPECT_EQ(infoCloses, 1);  // the information window closed first
        } else if (shown) {
            EXPECT_EQ(dialog->CurrentPage(), TnewDown::kTextPage);
            EXPECT_EQ(dialog->mmo_text->toPlainText(), c.dialog[0]);
        }
        if (shown) dialog->CloseDialog();
        // Emptying the current list and the recycle bin after each case means Entry(0) in the next
        // case is that case's own first line.
        app->Lists().MoveAllCurrentToRecycle();
        app->Lists().ClearRecycle();
    }
}

TEST_F(PageCommandTest, RedownloadWritesTheEntrysFileAgain) {
    const std::string cur = target / "cur.mp3", his = target / "his.mp3", local = target / "local.mp3";
    for (const std::string& path : {cur, his, local}) {
        // The old contents are longer than the new ones, so an exact match with "new cur" shows
        // the whole file was written anew, with no old tail left.
        std::ofstream(path) << "old bytes, longer than the new ones";
    }
    testsupport::Gate curAnswer, hisAnswer;
    // Each GET is held by its own gate, so each redownload can be seen in its downloading state
    // before its answer is let through.
    ScriptedPeer peer({GatedGet("/cur.mp3", "new cur", curAnswer), GatedGet("/his.mp3", "new his", hisAnswer)});
    model::TFileLists& lists = app->Lists();
    lists.AppendToCurrent(model::EncodeEntry(testing::Entry(1, "cur", cur, peer.Url("/cur.mp3"))));
    // Upper-case as an old list may hold it: the engine takes any case.
    std::string upper = peer.Url("/his.mp3");
    // Only the scheme, the first 4 characters, is made upper case, and leading spaces are added.
    // The engine must cope with both.
    upper.replace(0, 4, "HTTP");
    lists.AppendToHistory(model::EncodeEntry(testing::Entry(2, "his", his, "  " + upper)));
    // Given no address, this entry stands for a local file.
    lists.AppendToHistory(model::EncodeEntry(testing::Entry(2, "local", local)));
    lists.RebuildCurrentView();
    lists.RebuildHistoryView();
    // The views are rebuilt and events flushed so the models have their rows before a row is
    // selected.
    Flush();
    TListActions& actions = app->MainWindow().Actions();
    auto redownload = [&](ListKind list, int row) {
        app->MainWindow().ShowListPanel(int(list) + 1);
        TEntryListView& view = app->MainWindow().Panels().View(list);
        view.clearSelection();
        // Only the given row is selected, and the action is triggered as the menu would trigger
        // it.
        view.selectionModel()->select(app->MainWindow().Panels().Model(list).index(row), QItemSelectionModel::Select);
        actions.act_redownload->trigger();
    };

    redownload(ListKind::Current, 0);  // in place
    // This is checked at once, because the answer is still held by the gate.
    EXPECT_EQ(Entry(0).State, model::stDownloading);
    curAnswer.Open();
    // When the download ends, the entry returns to the waiting state.
    ASSERT_TRUE(Until([&] { return Entry(0).State == model::stWaiting; }));
    EXPECT_EQ(testsupport::ReadFile(cur), "new cur");

    redownload(ListKind::History, 0);  // moved to the end of the current list
    // The history entry moved to the end of the current list, leaving only "local" in the history.
    ASSERT_EQ(lists.Count(ListKind::Current), 2u);
    EXPECT_EQ(Entry(1).FilePath, his);
    EXPECT_EQ(Entry(1).State, model::stDownloading);
    ASSERT_EQ(lists.Count(ListKind::History), 1u);
    EXPECT_EQ(Entry(0, ListKind::History).Title, "local");
    hisAnswer.Open();
    ASSERT_TRUE(Until([&] { return Entry(1).State == model::stWaiting; }));
    EXPECT_EQ(testsupport::ReadFile(his), "new his");
    EXPECT_TRUE(peer.Finish()) << peer.Failures();

    // Row 0 of the history is now the local entry.
    redownload(ListKind::History, 0);  // a local file has no address: nothing happens
    Flush();
    EXPECT_EQ(lists.Count(ListKind::Current), 2u);
    EXPECT_EQ(lists.Count(ListKind::History), 1u);
    // Still 2 accepted connections: the local entry opened none.
    EXPECT_EQ(peer.Accepted(), 2);
    EXPECT_EQ(testsupport::ReadFile(local), "old bytes, longer than the new ones");
}

}  // namespace
}  // namespace tavrin::ui::testing
