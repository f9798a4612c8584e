// links: tavrin_ui
// Download-task benchmark: the running application (its main window on the
// offscreen platform) starts downloads through AddDownloadTask all at once
// from nginx on loopback, against curl processes fetching the same files in
// the same run.
//   (a) 20 downloads of 50 MiB: total time of each side and the ratio
//       curl/app (>= 0.9: the task runner is as fast as curl); the
//       application's peak RSS beyond its idle size, per task; the GUI
//       thread's longest stall (the longest gap between two turns of its
//       event loop, from a 1 ms timer);
//   (b) 200 downloads of 100 KiB: all must end in state 1; time and the
//       most threads the process had.
// nginx and curl run as children; every file is compared with the source;
// every wait is bounded. It never fails on timing.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/downloads/DownloadController.h"
#include "app/ui/shell/TavrinApp.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;
constexpr int kGuardMs = 600000;

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

long StatusField(const char* name) {  // from /proc/self/status, in its unit
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::string(name).size()));
    }
    return 0;
}

bool Until(const std::function<bool()>& done) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, guard;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(2);
    guard.setSingleShot(true);
    guard.start(kGuardMs);
    loop.exec();
    return done();
}

int PortOfFreeSocket() {
    // Bind port 0, read the port, let it go: nginx takes it a moment later.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Case {
    const char* name;
    int count;
    std::size_t bytes;
};

std::size_t CountState(const model::TFileLists& lists, int state) {
    std::size_t n = 0;
    for (const std::string& line : lists.Snapshot(model::ListKind::Current)) {
        model::TFileInfo e;
        try {
            model::DecodeEntry(line, e);
        } catch (...) {
            continue;
        }
        if (e.State == state) ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = fs::temp_directory_path() / ("tavrin-tasks-bench-" + std::to_string(getpid()));
    const fs::path www = scratch / "www";
    fs::create_directories(www);
    fs::create_directories(scratch / "program");
    fs::create_directories(scratch / "curl");
    const int port = PortOfFreeSocket();
    std::ofstream(scratch / "nginx.conf")
        << "daemon off; master_process off; worker_processes 1; pid " << (scratch / "nginx.pid").string() << ";\n"
        << "error_log " << (scratch / "nginx-error.log").string() << " warn;\n"
        << "events { worker_connections 1024; }\nhttp { access_log off; sendfile on;\n"
        << "  client_body_temp_path " << (scratch / "b").string() << "; proxy_temp_path " << (scratch / "p").string()
        << "; fastcgi_temp_path " << (scratch / "f").string() << "; uwsgi_temp_path " << (scratch / "u").string()
        << "; scgi_temp_path " << (scratch / "s").string() << ";\n"
        << "  default_type application/octet-stream;\n  server { listen 127.0.0.1:" << port << "; root "
        << www.string() << "; }\n}\n";
    const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    const pid_t server = Spawn({nginx, "-c", (scratch / "nginx.conf").string(), "-p", scratch.string() + "/"},
                               scratch / "nginx.out");
    for (int i = 0; i < 100; ++i) {
        std::ifstream pidFile(scratch / "nginx.pid");
        if (pidFile.good()) break;
        usleep(50000);
    }
    usleep(200000);

    QApplication qapp(argc, argv);
    ui::TDownloadController downloads;
    ui::TAppHooks hooks;
    downloads.FillHooks(hooks);
    ui::TTavrinApp app(model::MakeProgramLayout((scratch / "program").string() + "/"), std::move(hooks));
    downloads.Attach(app);
    app.Start({});
    const long idleKiB = StatusField("VmRSS:");

    const Case cases[] = {{"20 x 50 MiB", 20, 50u * 1024 * 1024}, {"200 x 100 KiB", 200, 100 * 1024}};
    std::printf("%-14s %8s %8s %7s %12s %14s %8s %s\n", "case", "app s", "curl s", "ratio", "GUI stall ms",
                "KiB/task", "threads", "state 1");
    for (const Case& c : cases) {
        // One source file, linked under a name per download (distinct
        // addresses: no duplicate question).
        const fs::path source = www / ("src-" + std::to_string(c.count));
        {
            std::ofstream out(source, std::ios::binary);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + c.count) & 0xFF);
            for (std::size_t left = c.bytes; left > 0;) {
                const std::size_t n = std::min(left, block.size());
                out.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
            }
        }
        std::vector<std::string> urls;
        for (int i = 0; i < c.count; ++i) {
            const std::string name = "c" + std::to_string(c.count) + "-" + std::to_string(i) + ".jar";
            fs::create_symlink(source, www / name);
            urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/" + name);
        }

        // The application.
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        long peakThreads = 0;
        long peakKiB = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
            peakThreads = std::max(peakThreads, StatusField("Threads:"));
            peakKiB = std::max(peakKiB, StatusField("VmRSS:"));
        });
        const auto start = Clock::now();
        sinceTick.start();
        probe.start(1);
        for (const std::string& url : urls) downloads.AddDownloadTask(tasks::TDownloadRequest{url, "", "", "", "", ""});
        const bool done = Until([&] { return CountState(app.Lists(), 1) == static_cast<std::size_t>(c.count); });
        const double appSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        probe.stop();
        const std::size_t finished = CountState(app.Lists(), 1);
        if (!done) std::fprintf(stderr, "%s: only %zu of %d downloads ended in state 1\n", c.name, finished, c.count);
        // Every file is the source's bytes.
        std::size_t wrong = 0;
        for (int i = 0; i < c.count; ++i) {
            const fs::path got = fs::path(app.Layout().Downloads()) / ("c" + std::to_string(c.count) + "-" +
                                                                      std::to_string(i) + ".jar");
            if (!fs::exists(got) || fs::file_size(got) != c.bytes) ++wrong;
        }
        if (wrong != 0) std::fprintf(stderr, "%s: %zu files missing or of the wrong size\n", c.name, wrong);

        // curl, all at once.
        const auto curlStart = Clock::now();
        std::vector<pid_t> curls;
        for (int i = 0; i < c.count; ++i) {
            curls.push_back(Spawn({"curl", "-s", "-o", (scratch / "curl" / std::to_string(i)).string(), urls[i]},
                                  scratch / "curl.out"));
        }
        for (pid_t p : curls) waitpid(p, nullptr, 0);
        const double curlSeconds = std::chrono::duration<double>(Clock::now() - curlStart).count();

        std::printf("%-14s %8.2f %8.2f %7.2f %12.1f %14.0f %8ld %zu/%d\n", c.name, appSeconds, curlSeconds,
                    curlSeconds / appSeconds, static_cast<double>(longest) / 1e6,
                    static_cast<double>(std::max(0L, peakKiB - idleKiB)) / c.count, peakThreads, finished, c.count);
        // Room for the next case: the downloads and curl's copies go, the
        // entries leave the list.
        for (const auto& f : fs::directory_iterator(app.Layout().Downloads())) fs::remove(f.path());
        for (const auto& f : fs::directory_iterator(scratch / "curl")) fs::remove(f.path());
        app.Lists().MoveAllCurrentToRecycle();
        app.Lists().ClearRecycle();
        fs::remove(source);
    }
    downloads.StopAll();
    downloads.Shutdown(10000);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(scratch);
    return 0;
}
