// Download tasks against real servers (nginx, pyftpdlib) and the scripted
// web server on loopback: the entry's way from state 0 with its percentage
// to state 1 or 4, retries that resume, the duplicate question, the icon,
// the file-name rules on disk, and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/model/FileLists.h"
#include "app/tasks/FileDown.h"
#include "download/CookieJar.h"
#include "platform/Locks.h"
#include "tests/e2e/Peers.h"
#include "tests/model/ViewRecorder.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/tasks/TaskHostRecorder.h"

namespace tavrin::tasks {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using model::ListKind;
using model::TFileInfo;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;
using namespace testsupport;  // script steps

std::string Head200(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class Tasks : public ::testing::Test {
protected:
    Tasks() {
        WriteFile(www / "files/a.bin", content);
        WriteFile(www / "files/i.png", "PNGDATA");
    }

    TTaskConfig Config() const {
        TTaskConfig c;
        c.downloadsFolder = work / "downloads/";
        c.iconsFolder = work / "gameIcons/";
        c.languageId = 1033;
        return c;
    }
    void Make(TTaskConfig config) { tasks = std::make_unique<TDownloadTasks>(lists, locks.worker, host, config); }
    void Make() { Make(Config()); }

    TDownloadRequest Request(const std::string& url) const {
        TDownloadRequest r;
        r.url = url;
        r.folder = work / "dl";
        return r;
    }

    // Waits (deadlock guard only) until `ready` holds.
    static bool WaitFor(const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Line `index` of `list`, decoded (an empty entry when there is none).
    TFileInfo Entry(std::size_t index = 0, ListKind list = ListKind::Current) const {
        TFileInfo entry;
        std::string line;
        if (lists.LineAt(list, index, line)) model::DecodeEntry(line, entry);
        return entry;
    }
    // Waits until the current list's first entry has `state`, then for the
    // task threads; the entry.
    TFileInfo WaitState(int state) {
        EXPECT_TRUE(WaitFor([&] { return lists.Count(ListKind::Current) > 0 && Entry().State == state; }))
            << "state " << Entry().State;
        EXPECT_TRUE(tasks->WaitAll(kGuardMs));
        return Entry();
    }
    std::string RowCaption(std::size_t row = 0) {
        platform::LockGuard view(locks.view);
        auto& rows = views.Rows(ListKind::Current);
        return row < rows.size() ? rows[row].caption : std::string();
    }
    bool RowSays(const std::string& text) {
        return WaitFor([&] { return RowCaption().find(text) != std::string::npos; });
    }

    const std::string content = e2e::RandomBytes(300000 + 17, 3);
    ScratchFolder www, work;
    platform::AppLocks locks;
    model::test::ViewRecorder views;
    model::TFileLists lists{locks.view, &views};
    test::TaskHostRecorder host;
    std::unique_ptr<TDownloadTasks> tasks;
};

TEST_F(Tasks, DownloadFromNginxEndsInStateOneWithTheServersBytes) {
    e2e::NginxServer nginx(www.path());
    // A longer file of the same name that no entry owns is replaced whole:
    // no stale byte of it stays behind the new content.
    WriteFile(work / "dl/a.bin", std::string(content.size() + 5000, 'x'));
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(nginx.Url("/files/a.bin"))));
    const TFileInfo entry = WaitState(model::stWaiting);
    EXPECT_EQ(entry.FilePath, work / "dl/a.bin");
    EXPECT_EQ(entry.Title, "a.bin");
    EXPECT_EQ(entry.SizeText, "300K");
    EXPECT_EQ(entry.DownUrl, nginx.Url("/files/a.bin"));
    EXPECT_TRUE(entry.Marked);
    EXPECT_EQ(ReadFile(work / "dl/a.bin"), content);
    EXPECT_FALSE(fs::exists(work / "dl/a.bin.part"));
    EXPECT_EQ(host.Count("show current"), 1);
    EXPECT_EQ(host.Count("rebuild soon"), 1);
    EXPECT_EQ(host.Count("folder " + work / "dl/"), 1);
}

TEST_F(Tasks, RowShowsTheGrowingPercentageThenTheEntryIsDone) {
    Gate half;
    const std::string body = e2e::RandomBytes(1000, 5);
    ScriptedPeer peer({{ExpectHead(), Send(Head200(1000) + body.substr(0, 500)), WaitGate(half),
                        Send(body.substr(500)), Close()}});
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/d/song.mp3?x=1"))));
    ASSERT_TRUE(RowSays("下载 50%")) << RowCaption();
    EXPECT_EQ(RowCaption(), "song.mp3?x=1\r\n1K  下载 50%");  // the title is the given name
    EXPECT_EQ(Entry().State, model::stDownloading);
    half.Open();
    const TFileInfo entry = WaitState(model::stWaiting);
    EXPECT_EQ(entry.FilePath, work / "dl/song.mp3");
    EXPECT_EQ(ReadFile(work / "dl/song.mp3"), body);
    ASSERT_TRUE(peer.Finish()) << peer.Failures();
    const std::string request = peer.Received().at(0);
    EXPECT_THAT(request, HasSubstr("Referer: " + peer.Url("/d/") + "\r\n"));
    EXPECT_THAT(request, HasSubstr("User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"));
}

TEST_F(Tasks, ChunkedBodyWithoutLengthEndsDoneWithoutSizeText) {
    ScriptedPeer peer({{ExpectHead(),
                        Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
                        Close()}});
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/c.txt"))));
    const TFileInfo entry = WaitState(model::stWaiting);
    EXPECT_EQ(entry.SizeText, "");
    EXPECT_EQ(ReadFile(work / "dl/c.txt"), "hello world");
}

TEST_F(Tasks, EmptyFileEndsDone) {
    ScriptedPeer peer({{ExpectHead(), Send(Head200(0)), Close()}});
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/empty.txt"))));
    WaitState(model::stWaiting);
    EXPECT_TRUE(fs::is_regular_file(work / "dl/empty.txt"));
    EXPECT_EQ(ReadFile(work / "dl/empty.txt"), "");
}

TEST_F(Tasks, NotFoundFailsAtOnceWithoutRetry) {
    e2e::NginxServer nginx(www.path());
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(nginx.Url("/files/missing.jar"))));
    WaitState(model::stDownloadFailed);
    EXPECT_THAT(RowCaption(), HasSubstr("下载失败"));
    const std::string log = nginx.AccessLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(work / "dl/missing.jar"));
}

TEST_F(Tasks, TransientErrorsRestartAndResumeFromTheBytesOnDisk) {
    const std::string body = e2e::RandomBytes(1000, 9);
    const std::string unavailable = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
    ScriptedPeer peer({
        {ExpectHead(), Send(unavailable), Close()},
        {ExpectHead(), Send(unavailable), Close()},
        {ExpectHead(), Send(Head200(1000) + body.substr(0, 400)), Stall()},  // inactivity: error 3
        {ExpectHead(),
         Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nContent-Length: 600\r\n\r\n" +
              body.substr(400)),
         Close()},
    });
    TTaskConfig config = Config();
    config.inactivityMs = 300;
    Make(config);
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/r.bin"))));
    WaitState(model::stWaiting);
    EXPECT_EQ(ReadFile(work / "dl/r.bin"), body);
    ASSERT_TRUE(peer.Finish()) << peer.Failures();
    const auto received = peer.Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_THAT(received[2], Not(HasSubstr("Range:")));
    EXPECT_THAT(received[3], HasSubstr("Range: bytes=400-\r\n"));
}

TEST_F(Tasks, TheTenthTimeOutFailsTheEntry) {
    ScriptedPeer peer({{ExpectHead(), Stall()}}, PeerOptions{0, true});
    TTaskConfig config = Config();
    config.inactivityMs = 100;
    Make(config);
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/s.bin"))));
    WaitState(model::stDownloadFailed);
    EXPECT_EQ(peer.Accepted(), 1 + kMaxRestarts);
}

TEST_F(Tasks, AddressAlreadyInAListAsksBeforeDownloadingAgain) {
    e2e::NginxServer nginx(www.path());
    const std::string url = nginx.Url("/files/a.bin");
    for (const ListKind list : {ListKind::Current, ListKind::History, ListKind::Recycle}) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(list)) + (yes ? " yes" : " no"));
            platform::AppLocks l;
            model::TFileLists own(l.view);
            test::TaskHostRecorder asker;
            asker.answer = yes;
            const std::string old = model::MakeDownloadEntryLine("old", "/elsewhere/a.bin", 1, url, "", "1K", "");
            const std::string other = model::MakeDownloadEntryLine("o", "/elsewhere/o.bin", 1, "http://x/o", "", "", "");
            own.AppendToCurrent(other);
            if (list == ListKind::Current) own.AppendToCurrent(old);
            if (list == ListKind::History) own.AppendToHistory(old);
            if (list == ListKind::Recycle) own.AppendToRecycle(old);
            TDownloadTasks t(own, l.worker, asker, Config());
            EXPECT_EQ(t.AddDownloadTask(Request(url)), yes);
            EXPECT_EQ(asker.Count("ask"), 1);
            EXPECT_EQ(own.IndexOf(list, old) >= 0, !yes);
            if (yes) {
                ASSERT_TRUE(t.WaitAll(kGuardMs));
                std::string line;
                ASSERT_TRUE(own.LineAt(ListKind::Current, own.Count(ListKind::Current) - 1, line));
                EXPECT_THAT(line, HasSubstr(work / "dl/a.bin"));
            } else {
                EXPECT_EQ(own.Count(ListKind::Current), list == ListKind::Current ? 2u : 1u);
            }
        }
    }
    EXPECT_EQ(ReadFile(work / "dl/a.bin"), content);
}

TEST_F(Tasks, EmptyAddressStartsNothing) {
    Make();
    EXPECT_FALSE(tasks->AddDownloadTask(Request("   ")));
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"info 网址链接无法下载"}));
    EXPECT_EQ(lists.Count(ListKind::Current), 0u);
}

TEST_F(Tasks, IconIsStoredOrLeftOutWhileTheDownloadGoesOn) {
    e2e::NginxServer nginx(www.path());
    struct Case {
        const char* icon;
        bool stored;
    } cases[] = {{"/files/i.png", true}, {"/files/gone.png", false}, {"/files/..", false}};
    Make();
    host.answer = true;  // the same address again each time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        TDownloadRequest r = Request(nginx.Url("/files/a.bin"));
        r.fileName = std::string("f") + std::to_string(&c - cases) + ".bin";
        r.iconUrl = nginx.Url(c.icon);
        lists.MoveAllCurrentToRecycle();
        ASSERT_TRUE(tasks->AddDownloadTask(r));
        const TFileInfo entry = WaitState(model::stWaiting);
        EXPECT_EQ(entry.IconPath, c.stored ? work / "gameIcons/i.png" : "");
        EXPECT_EQ(ReadFile(entry.FilePath), content);
    }
    EXPECT_EQ(ReadFile(work / "gameIcons/i.png"), "PNGDATA");
    for (const auto& e : fs::directory_iterator(work / "gameIcons/"))
        EXPECT_EQ(e.path().filename(), "i.png");  // no scratch file left
}

// The icon's address comes from a page: an icon over the bound is never
// kept, and one that keeps coming ends its fetch at the bound, not at the
// fetch's time limit. The download itself goes on either way.
TEST_F(Tasks, AnIconOverTheBoundLeavesNothingAndTheDownloadGoesOn) {
    const std::size_t bound = static_cast<std::size_t>(kMaxIconBytes);
    const std::string over(bound + 1, 'i');
    struct Case {
        const char* what;
        Script icon;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"exactly the bound", {ExpectHead(), Send(Head200(bound) + over.substr(1)), Close()}, true},
        {"announced over it", {ExpectHead(), Send(Head200(bound + 1) + over), Close()}, false},
        {"no length, more bytes", {ExpectHead(), Send("HTTP/1.1 200 OK\r\n\r\n" + over), Close()}, false},
        {"no length, without end", {ExpectHead(), Send("HTTP/1.1 200 OK\r\n\r\n" + over + over), Stall()}, false},
    };
    TTaskConfig config = Config();
    config.iconTimeOutMs = 8000;
    Make(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work / "gameIcons/");
        lists.MoveAllCurrentToRecycle();
        ScriptedPeer peer({c.icon, {ExpectHead(), Send(Head200(3) + "abc"), Close()}});
        TDownloadRequest r = Request(peer.Url("/g.jar"));
        r.fileName = std::string("g") + std::to_string(&c - cases.data()) + ".jar";
        r.iconUrl = peer.Url("/big.png");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(tasks->AddDownloadTask(r));
        const TFileInfo entry = WaitState(model::stWaiting);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(config.iconTimeOutMs / 2));
        EXPECT_EQ(ReadFile(entry.FilePath), "abc");
        EXPECT_EQ(entry.IconPath, c.stored ? work / "gameIcons/big.png" : "");
        std::vector<std::string> icons;
        for (const auto& e : fs::directory_iterator(work / "gameIcons/")) icons.push_back(e.path().filename());
        EXPECT_EQ(icons, c.stored ? std::vector<std::string>{"big.png"} : std::vector<std::string>{});
        if (c.stored) {
            EXPECT_EQ(fs::file_size(work / "gameIcons/big.png"), bound);
        }
    }
}

TEST_F(Tasks, NamesOnDiskStayInTheFolderAndNeverShareAFile) {
    e2e::NginxServer nginx(www.path());
    WriteFile(www / "files/b.bin", "bee");
    Make();
    host.answer = true;  // the same address again: download it once more
    // An entry of the history owns dl/a.bin: the new file is a(1).bin.
    lists.AppendToHistory(model::MakeDownloadEntryLine("a", work / "dl/a.bin", 2, "http://x/a", "", "", ""));
    WriteFile(work / "dl/a.bin", "theirs");
    ASSERT_TRUE(tasks->AddDownloadTask(Request(nginx.Url("/files/a.bin"))));
    ASSERT_TRUE(tasks->WaitAll(kGuardMs));
    EXPECT_EQ(ReadFile(work / "dl/a.bin"), "theirs");
    EXPECT_EQ(ReadFile(work / "dl/a(1).bin"), content);

    // Two tasks told to save under one name at once: each gets its own file.
    lists.MoveAllCurrentToRecycle();
    TDownloadRequest first = Request(nginx.Url("/files/a.bin"));
    TDownloadRequest second = Request(nginx.Url("/files/b.bin"));
    first.fileName = second.fileName = "same.bin";
    ASSERT_TRUE(tasks->AddDownloadTask(first));
    ASSERT_TRUE(tasks->AddDownloadTask(second));
    ASSERT_TRUE(tasks->WaitAll(kGuardMs));
    const std::string one = ReadFile(work / "dl/same.bin"), two = ReadFile(work / "dl/same(1).bin");
    EXPECT_TRUE((one == content && two == "bee") || (one == "bee" && two == content));

    // Names that would leave the folder.
    lists.MoveAllCurrentToRecycle();
    TDownloadRequest up = Request(nginx.Url("/files/a.bin"));
    up.fileName = "../../escape.bin";
    ASSERT_TRUE(tasks->AddDownloadTask(up));
    ASSERT_TRUE(tasks->WaitAll(kGuardMs));
    EXPECT_FALSE(fs::exists(work / "escape.bin"));
    // The address's name; a.bin is the history entry's, a(1).bin free again
    // (its entry went when the address was downloaded once more).
    EXPECT_EQ(ReadFile(work / "dl/a(1).bin"), content);
    for (const auto& e : fs::recursive_directory_iterator(work.path()))
        EXPECT_THAT(e.path().string(), HasSubstr(work.path())) << "outside";
}

TEST_F(Tasks, ResumeOfACompleteFileAnswered416IsDone) {
    e2e::NginxServer nginx(www.path());
    Make();
    const std::string url = nginx.Url("/files/a.bin");
    const std::string line = model::MakeDownloadEntryLine("a", work / "dl/a.bin", 0, url, "", "", "");
    lists.AppendToCurrentWithRow(line);
    WriteFile(work / "dl/a.bin.part", content);  // every byte is here already
    ASSERT_TRUE(tasks->StartForEntry(line));
    WaitState(model::stWaiting);
    EXPECT_EQ(ReadFile(work / "dl/a.bin"), content);
    EXPECT_THAT(nginx.AccessLog(), HasSubstr(" 416 "));
}

TEST_F(Tasks, ProxyWithAUserIsToldWhoWeAre) {
    for (const bool withUser : {true, false}) {
        SCOPED_TRACE(withUser);
        // Connections in order: the icon, the file; both through the proxy.
        ScriptedPeer proxy({{ExpectHead(), Send(Head200(3) + "png"), Close()},
                            {ExpectHead(), Send(Head200(3) + "abc"), Close()}});
        Make();
        tasks->SetProxy(download::ProxySettings{true, "127.0.0.1", proxy.Port(), withUser ? "u" : "", "p"});
        lists.MoveAllCurrentToRecycle();
        TDownloadRequest r = Request("http://127.0.0.1:9/p" + std::to_string(withUser) + ".bin");
        r.iconUrl = "http://127.0.0.1:9/p" + std::to_string(withUser) + ".png";
        ASSERT_TRUE(tasks->AddDownloadTask(r));
        WaitState(model::stWaiting);
        ASSERT_TRUE(proxy.Finish()) << proxy.Failures();
        ASSERT_EQ(proxy.Received().size(), 2u);
        EXPECT_THAT(proxy.Received()[0], HasSubstr("GET http://127.0.0.1:9/p"));
        for (const std::string& request : proxy.Received()) {
            if (withUser) EXPECT_THAT(request, HasSubstr("Proxy-Authorization: Basic dTpw\r\n"));
            else EXPECT_THAT(request, Not(HasSubstr("Proxy-Authorization")));
        }
    }
}

TEST_F(Tasks, TheBrowsersCookiesGoWithTheAddressCheckTheIconAndTheFile) {
    // Connections in order: the HEAD of the address check, the icon, the file.
    ScriptedPeer peer({{ExpectHead(), Send("HTTP/1.1 200 OK\r\n\r\n"), Close()},
                       {ExpectHead(), Send(Head200(3) + "png"), Close()},
                       {ExpectHead(), Send(Head200(3) + "abc"), Close()}});
    download::TCookieJar jar;
    download::TCookie sid;
    sid.name = "sid";
    sid.value = "42";
    sid.domain = "127.0.0.1";
    download::TCookie elsewhere;
    elsewhere.name = "other";
    elsewhere.value = "1";
    elsewhere.domain = ".example.com";
    ASSERT_TRUE(jar.Set(sid) && jar.Set(elsewhere));
    TTaskConfig config = Config();
    config.cookies = &jar;
    Make(config);
    TDownloadRequest r = Request(peer.Url("/c.bin"));
    r.iconUrl = peer.Url("/c.png");
    ASSERT_TRUE(tasks->ResolveAndAddDownloadTask(r));
    WaitState(model::stWaiting);
    ASSERT_TRUE(peer.Finish()) << peer.Failures();
    ASSERT_EQ(peer.Received().size(), 3u);
    for (const std::string& request : peer.Received()) EXPECT_THAT(request, HasSubstr("\r\nCookie: sid=42\r\n"));
    EXPECT_EQ(ReadFile(work / "dl/c.bin"), "abc");
}

TEST_F(Tasks, TaskWhoseLineLeftTheListStopsAndChangesNoList) {
    Gate more;
    const std::string body = e2e::RandomBytes(1000, 11);
    ScriptedPeer peer({{ExpectHead(), Send(Head200(1000) + body.substr(0, 300)), WaitGate(more),
                        Send(body.substr(300, 300)), Stall()}});
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/v.bin"))));
    ASSERT_TRUE(RowSays("下载 30%"));
    {
        platform::LockGuard worker(locks.worker);
        lists.MoveAllCurrentToRecycle();  // "clear list"
    }
    more.Open();
    ASSERT_TRUE(tasks->WaitAll(kGuardMs));  // it ended by itself
    EXPECT_EQ(lists.Count(ListKind::Current), 0u);
    EXPECT_EQ(Entry(0, ListKind::Recycle).State, model::stDownloading);
    EXPECT_FALSE(fs::exists(work / "dl/v.bin"));
}

TEST_F(Tasks, StopAllEndsRunningTasksAndKeepsThePartialFile) {
    const std::string body = e2e::RandomBytes(1000, 13);
    ScriptedPeer peer({{ExpectHead(), Send(Head200(1000) + body.substr(0, 100)), Stall()}});
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(peer.Url("/x.bin"))));
    ASSERT_TRUE(RowSays("下载 10%"));
    tasks->StopAll();
    ASSERT_TRUE(tasks->WaitAll(kGuardMs));
    EXPECT_FALSE(tasks->AddDownloadTask(Request(peer.Url("/y.bin"))));  // nothing new once closing
    EXPECT_EQ(Entry().State, model::stDownloading);
    EXPECT_EQ(ReadFile(work / "dl/x.bin.part"), body.substr(0, 100));
    EXPECT_FALSE(fs::exists(work / "dl/x.bin"));
}

TEST_F(Tasks, TasksOverTheLimitWaitInStateZeroForASlot) {
    Gate rest;
    const std::string body = e2e::RandomBytes(1000, 17);
    ScriptedPeer first({{ExpectHead(), Send(Head200(1000) + body.substr(0, 500)), WaitGate(rest),
                         Send(body.substr(500)), Close()}});
    ScriptedPeer second({{ExpectHead(), Send(Head200(3) + "two"), Close()}});
    TTaskConfig config = Config();
    config.maxRunning = 1;
    Make(config);
    ASSERT_TRUE(tasks->AddDownloadTask(Request(first.Url("/one.bin"))));
    ASSERT_TRUE(RowSays("下载 50%"));
    ASSERT_TRUE(tasks->AddDownloadTask(Request(second.Url("/two.bin"))));
    ASSERT_TRUE(WaitFor([&] { return lists.Count(ListKind::Current) == 2; }));  // its entry shows at once
    EXPECT_EQ(Entry(1).State, model::stDownloading);
    EXPECT_EQ(second.Accepted(), 0);  // but its transfer waits for the slot
    rest.Open();
    ASSERT_TRUE(tasks->WaitAll(kGuardMs));
    EXPECT_EQ(Entry(0).State, model::stWaiting);
    EXPECT_EQ(Entry(1).State, model::stWaiting);
    EXPECT_EQ(ReadFile(work / "dl/two.bin"), "two");
}

TEST_F(Tasks, FtpDownloadFromPyftpdlib) {
    e2e::FtpServer ftp(www.path(), "user", "secret");
    Make();
    ASSERT_TRUE(tasks->AddDownloadTask(Request(ftp.Url("/files/a.bin"))));
    const TFileInfo entry = WaitState(model::stWaiting);
    EXPECT_EQ(ReadFile(entry.FilePath), content);
}

}  // namespace
}  // namespace tavrin::tasks
