#include "tests/support/DemoSite.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "tests/support/Loopback.h"

extern char** environ;

namespace tavrin::testsupport {
namespace {

constexpr int kStartAttempts = 3;  // a free port can be taken by someone else before nginx binds it
constexpr auto kScriptLimit = std::chrono::seconds(60);  // a deadlock guard; a start takes well under a second

// Runs tools/demo-site.sh with `args`, stdout and stderr into `outputPath`;
// its exit status (-1 when it could not run or was killed at the limit).
int RunScript(const std::vector<std::string>& args, const std::string& outputPath) {
    std::vector<std::string> argv = {"/bin/bash", TAVRIN_DEMO_SITE_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;

    const auto deadline = std::chrono::steady_clock::now() + kScriptLimit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(20000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

DemoSite::DemoSite() {
    const std::string output = folder_ / "script.log";
    for (int attempt = 1;; ++attempt) {
        port_ = UnusedPort();
        if (port_ != 0 && RunScript({"start", std::to_string(port_), folder_.path()}, output) == 0 &&
            ReadFile(output).find(Address()) != std::string::npos) {
            return;
        }
        if (attempt == kStartAttempts) {
            RunScript({"stop", folder_.path()}, folder_ / "stop.log");
            throw std::runtime_error("the demo site did not start on 127.0.0.1:" + std::to_string(port_) +
                                     ":\n" + ReadFile(output));
        }
    }
}

DemoSite::~DemoSite() { RunScript({"stop", folder_.path()}, folder_ / "stop.log"); }

std::string DemoSite::Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string DemoSite::Url(std::string_view path) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return Address() + std::string(path);
}

std::string DemoSite::FeedbackLog() const { return ReadFile(FeedbackLogPath()); }

std::string DemoSite::AccessLog() const { return ReadFile(folder_ / "logs/access.log"); }

}  // namespace tavrin::testsupport
