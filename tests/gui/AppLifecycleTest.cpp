// The real program, started as a child process in a fresh program folder:
// the hand-over from a second start, the exit on SIGTERM that writes the
// settings and list files, and a new start after a copy was killed.
//
// The running copy reports to the file named by TAVRIN_TRACE: "ready" when
// it serves, "pending <command>" for each pending page command, "saved"
// when the exit sequence has written its files.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include "tests/gui/DesktopExec.h"
#include "tests/gui/RealScreen.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui {
namespace {

// Deadlock guards only; a start normally takes a second or two.
constexpr int kGuardMs = 60000;

class AppLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QDir root(QString::fromStdString(dir_.path()));
        for (const char* sub : {"home", "run", "config", "data"}) root.mkdir(QLatin1String(sub));
        QFile::setPermissions(QString::fromStdString(dir_ / "run"), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        // Offscreen, or the Wayland desktop of the run's own entry (its
        // socket is named by an absolute WAYLAND_DISPLAY, so the program's
        // own runtime folder below does not hide it).
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"),
                    testing::OnWayland() ? QGuiApplication::platformName() : QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("TAVRIN_HOME"), Home());
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir_ / "run"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir_ / "config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir_ / "data"));
        env_.insert(QStringLiteral("TAVRIN_TRACE"), TracePath());
        env_.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    void TearDown() override {
        for (auto& p : running_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(kGuardMs);
            }
        }
    }

    QString Home() const { return QString::fromStdString(dir_ / "home") + QLatin1Char('/'); }
    QString TracePath() const { return QString::fromStdString(dir_ / "trace.log"); }
    QStringList Trace() const {
        QFile f(TracePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits (bounded) until the trace holds `count` lines equal to `line`.
    bool WaitForTrace(const QString& line, int count = 1) const {
        return WaitFor([&] { return Trace().count(line) >= count; });
    }
    bool WaitFor(const std::function<bool()>& done) const {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kGuardMs) {
            if (done()) return true;
            QThread::msleep(50);
        }
        return false;
    }
    QProcess& Start(const QStringList& args, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->setProcessChannelMode(channels);
        process->start(QStringLiteral(TAVRIN_APP), args);
        EXPECT_TRUE(process->waitForStarted(kGuardMs));
        running_.push_back(std::move(process));
        return *running_.back();
    }
    // A start that must end by itself (a second start), with its status.
    int RunToEnd(const QStringList& args) {
        QProcess& p = Start(args);
        EXPECT_TRUE(p.waitForFinished(kGuardMs));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadFile(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    testsupport::ScratchFolder dir_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> running_;
};

TEST_F(AppLifecycleTest, SecondStartHandsOverAndSigtermSavesEverything) {
    // A list line from an earlier run must survive the run.
    QDir(Home()).mkdir(QStringLiteral("ParaFile"));
    const QByteArray line = "0\t1\tsong\tsong.mp3\t/tmp/song.mp3\t\t\t1K\t2024-01-01 00:00:00\t-1\t\t\t\t\t";
    WriteFile(Home() + QStringLiteral("ParaFile/History.btd"), line + "\r\n");

    QProcess& first = Start({QStringLiteral("1zuvozivi:btext first")});
    ASSERT_TRUE(WaitForTrace(QStringLiteral("ready")));
    // The window was drawn (on Wayland: once the compositor configured it).
    EXPECT_TRUE(WaitFor([this] { return !Trace().filter(QRegularExpression(QStringLiteral("^painted [0-9]+$"))).isEmpty(); }));
    EXPECT_EQ(Trace().count(QStringLiteral("pending zuvozivi:btext first")), 1);
    for (const char* folder : {"Ads", "downloads", "TmpFile", "ParaFile", "gameIcons"}) {
        EXPECT_TRUE(QFileInfo(Home() + QLatin1String(folder)).isDir()) << folder;
    }

    // The same argument format through a running copy.
    EXPECT_EQ(RunToEnd({QStringLiteral("1zuvozivi:binfo http://127.0.0.1/a")}), 0);
    EXPECT_EQ(Trace().count(QStringLiteral("pending zuvozivi:binfo http://127.0.0.1/a")), 1);
    // No argument, or two: nothing reaches the running copy.
    const auto commands = [this] { return Trace().filter(QRegularExpression(QStringLiteral("^pending "))).size(); };
    const int before = commands();
    EXPECT_EQ(RunToEnd({}), 0);
    EXPECT_EQ(RunToEnd({QStringLiteral("1a"), QStringLiteral("b")}), 0);
    EXPECT_EQ(commands(), before);

    first.terminate();  // SIGTERM
    ASSERT_TRUE(first.waitForFinished(kGuardMs));
    EXPECT_TRUE(Trace().contains(QStringLiteral("saved")));
    const QString para = Home() + QStringLiteral("ParaFile/");
    for (const char* file : {"Config.ini", "BtDevList.btd", "Current.btd", "History.btd", "Huishou.btd"}) {
        EXPECT_TRUE(QFileInfo(para + QLatin1String(file)).isFile()) << file;
    }
    EXPECT_TRUE(ReadFile(para + QStringLiteral("History.btd")).contains(line));
    EXPECT_TRUE(ReadFile(para + QStringLiteral("Config.ini")).contains("DefaultDownFlag=1"));
    // First run: the session start entry was written from the default.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir_ / "config/autostart/tavrin.desktop")).isFile());
}

// A list file that cannot be written at the exit (a folder stands in its
// place): the program says so on stderr and ends with status 1; the other
// files are written.
TEST_F(AppLifecycleTest, SigtermWithAListFileInTheWayEndsWithStatusOne) {
    const QString para = Home() + QStringLiteral("ParaFile/");
    ASSERT_TRUE(QDir().mkpath(para + QStringLiteral("Current.btd/inner")));
    QProcess& first = Start({}, QProcess::SeparateChannels);
    ASSERT_TRUE(WaitForTrace(QStringLiteral("ready")));
    first.terminate();  // SIGTERM
    ASSERT_TRUE(first.waitForFinished(kGuardMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 1);
    const QString err = QString::fromUtf8(first.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("tavrin: cannot save ") + para + QStringLiteral("Current.btd: ")))
        << err.toStdString();
    EXPECT_TRUE(Trace().contains(QStringLiteral("save failed")));
    EXPECT_FALSE(Trace().contains(QStringLiteral("saved")));
    EXPECT_TRUE(QFileInfo(para + QStringLiteral("History.btd")).isFile());
}

TEST_F(AppLifecycleTest, AStartAfterAKilledCopyTakesOver) {
    QProcess& first = Start({});
    ASSERT_TRUE(WaitForTrace(QStringLiteral("ready")));
    first.kill();  // SIGKILL: the socket file stays behind
    ASSERT_TRUE(first.waitForFinished(kGuardMs));
    EXPECT_FALSE(Trace().contains(QStringLiteral("saved")));

    QProcess& next = Start({QStringLiteral("1zuvozivi:bfile /tmp/a.jpg<")});
    ASSERT_TRUE(WaitForTrace(QStringLiteral("ready"), 2));
    EXPECT_TRUE(Trace().contains(QStringLiteral("pending zuvozivi:bfile /tmp/a.jpg<")));
    EXPECT_EQ(next.state(), QProcess::Running);

    // And it serves hand-overs itself.
    EXPECT_EQ(RunToEnd({QStringLiteral("1again")}), 0);
    EXPECT_TRUE(WaitForTrace(QStringLiteral("pending again")));
    next.terminate();
    ASSERT_TRUE(next.waitForFinished(kGuardMs));
    EXPECT_TRUE(Trace().contains(QStringLiteral("saved")));
}

// The demo road in the real program: stand-in stacks and a world in which a
// virtual phone is in range; the first scan finds it and the exit keeps it
// in the device list file.
TEST_F(AppLifecycleTest, FirstScanFindsThePhoneInRangeAndTheExitKeepsIt) {
    QProcess phone;
    phone.start(QStringLiteral(TAVRIN_VPHONE), {"--tcp", "127.0.0.1:0", "--inbox", QString::fromStdString(dir_ / "inbox")});
    ASSERT_TRUE(phone.waitForReadyRead(kGuardMs));
    const QString port = QString::fromUtf8(phone.readLine()).trimmed().section(QLatin1Char(' '), 1);
    const QString world = QString::fromStdString(dir_ / "BtWorld.ini");
    WriteFile(world, QStringLiteral("[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\n"
                                    "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Demo Phone\nClassOfDevice=0x5A020C\n"
                                    "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:%1\n").arg(port).toUtf8());
    env_.insert(QStringLiteral("TAVRIN_BT_WORLD"), world);
    env_.insert(QStringLiteral("TAVRIN_STACKS"), QStringLiteral(TAVRIN_STANDIN_DIR));
    QProcess& app = Start({});
    ASSERT_TRUE(WaitForTrace(QStringLiteral("devices 1")));
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(kGuardMs));
    EXPECT_TRUE(Trace().contains(QStringLiteral("saved")));
    EXPECT_EQ(ReadFile(Home() + QStringLiteral("ParaFile/BtDevList.btd")), QByteArray("0(00:11:22:33:44:55)Demo Phone\r\n"));
    phone.kill();
    phone.waitForFinished(kGuardMs);
}

// A page command clicked in any browser: the desktop runs the Exec line of
// the handler entry the program installed, and the running copy gets the
// command like from any second start.
TEST_F(AppLifecycleTest, SchemeHandlerEntryHandsABrowsersCommandToTheRunningCopy) {
    QProcess& app = Start({});
    ASSERT_TRUE(WaitForTrace(QStringLiteral("ready")));
    const QByteArray entry = ReadFile(QString::fromStdString(dir_ / "data/applications/tavrin-zuvozivi.desktop"));
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_TRUE(ReadFile(QString::fromStdString(dir_ / "config/mimeapps.list"))
                    .contains("\nx-scheme-handler/zuvozivi=tavrin-zuvozivi.desktop\n"));

    const QString command = QStringLiteral("zuvozivi:binfohttp://127.0.0.1:8088/mirvex/detail-ring1.html");
    QStringList argv = test::SplitDesktopExec(test::DesktopEntryValue(entry, "Exec"), command);
    ASSERT_GE(argv.size(), 2);
    const QString program = argv.takeFirst();
    EXPECT_EQ(QFileInfo(program).canonicalFilePath(), QFileInfo(QStringLiteral(TAVRIN_APP)).canonicalFilePath());
    QProcess& click = *running_.emplace_back(std::make_unique<QProcess>());
    click.setProcessEnvironment(env_);
    click.start(program, argv);
    ASSERT_TRUE(click.waitForFinished(kGuardMs));
    EXPECT_EQ(click.exitCode(), 0);
    EXPECT_TRUE(WaitForTrace(QStringLiteral("pending ") + command));

    // Where xdg-utils is installed, it names our entry as the default.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        QProcessEnvironment env = env_;
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env.remove(QLatin1String(name));
        query.setProcessEnvironment(env);
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/zuvozivi")});
        ASSERT_TRUE(query.waitForFinished(kGuardMs));
        EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), QStringLiteral("tavrin-zuvozivi.desktop"));
    }
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(kGuardMs));
}

}  // namespace
}  // namespace tavrin::ui
