#pragma once
// What the send benchmarks share: the programs they start beside themselves
// (vphone, tavrin-cli from this program's own bin/ folder), the port a
// vphone prints, and a wait on the Qt event loop bounded by a guard.
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin::bench {

inline std::filesystem::path BinFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// A child process with its stdout in a file; stopped and reaped at the end.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> raw;
        for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int Wait() {
        int status = -1;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        done_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

// The port of "listening PORT" in a vphone's output (empty after 5 s).
inline std::string ReadPort(const std::filesystem::path& log) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(log);
        std::string word, port;
        if (in >> word >> port && word == "listening") return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

// Runs the event loop until `done` or `guardMs`; `done` is looked at every
// 1 ms, and the loop sleeps between events as the program's own does.
inline bool Until(const std::function<bool()>& done, int guardMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    guard.start(guardMs);
    loop.exec();
    return done();
}

}  // namespace tavrin::bench
