/*
 * Starts programs with posix_spawn from a full path, never through a shell, with stdin from
 * /dev/null and output redirected to files. Spawn is shared by ChildProcess, which keeps a
 * long-running server and ends it on destruction, and Run, which waits for a one-shot program and
 * collects its output from a scratch folder. Both wait by polling waitpid with WNOHANG against a
 * deadline. ChildProcess records when its child was reaped, so it never signals or waits on it
 * again. FindProgram supplies the full paths Spawn needs.
 */
#include "tests/e2e/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tests/e2e/TestFiles.h"

// The process environment, copied into each child minus the names that extraEnv replaces.
extern char** environ;

namespace tavrin::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn file actions, released with the object.
class SpawnActions {
public:
    // Init on construction and destroy on every exit from Spawn, throws included; copying is
    // deleted so destroy runs once.
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath,
            const std::string& errPath, const std::string& cwd,
            const std::vector<std::string>& extraEnv) {
    // argv[0] is both the program path and the child's own name, so an empty vector cannot be
    // spawned.
    if (argv.empty()) throw std::invalid_argument("empty argument vector");
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 1, outPath.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_addopen(actions.get(), 2, errPath.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Only with a non-empty cwd; otherwise the child keeps the test's working folder.
    if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str());

    // Pointers into argv's strings, valid while argv lives; posix_spawn needs the null terminator.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The extra variables replace inherited ones of the same name.
    const auto overridden = [&](std::string_view entry) {
        // The name keeps its '=', so a prefix match is exact. With extraEnv {"LANG=C"}, "LANG=en"
        // is dropped but "LANGUAGE=en" stays. An entry without '=' gives an empty name and is
        // dropped whenever extraEnv is non-empty.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        for (const auto& extra : extraEnv) {
            if (extra.compare(0, name.size(), name) == 0) return true;
        }
        return false;
    };
    // Owns the strings so env can point at them until posix_spawn returns.
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must already be a path. It returns an error
    // number rather than setting errno.
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), env.data());
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for the child up to `limit`; true (and *status) when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int* status) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Polls without blocking every 5 ms. An error other than EINTR, such as a child already
        // reaped, counts as ended and leaves *status unchanged.
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath)
    : logPath_(logPath) {
    // stdout and stderr both append to the one log, so their lines interleave in the order
    // written.
    pid_ = Spawn(argv, logPath, logPath, {}, {});
}

ChildProcess::~ChildProcess() {
    // Skips a child that was never started or that Running already reaped, whose pid may by now
    // belong to another process.
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM comes first so the server can shut down. After two seconds, SIGKILL and a blocking
    // waitpid make sure it is reaped.
    if (!WaitFor(pid_, std::chrono::seconds(2), &status)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    int status = 0;
    // Any result but 0, the pid or an error, marks the child reaped, after which the destructor
    // sends no signal.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    reaped_ = true;
    return false;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
    ScratchFolder logs;
    const std::string outPath = logs / "stdout";
    const std::string errPath = logs / "stderr";
    const pid_t pid = Spawn(argv, outPath, errPath, options.cwd, options.extraEnv);
    RunResult result;
    int status = 0;
    // On timeout the child is killed and reaped, so exitCode becomes -1 because a signal, not
    // exit, ended it.
    if (!WaitFor(pid, options.limit, &status)) {
        result.timedOut = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Output is read only after the child ended, so the files are complete.
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

std::string FindProgram(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        // Splits on ':' and skips empty entries: PATH "/bin::/opt/bin:" gives /bin and /opt/bin.
        while (start <= list.size()) {
            const size_t colon = list.find(':', start);
            const size_t end = colon == std::string::npos ? list.size() : colon;
            if (end > start) folders.push_back(list.substr(start, end - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // The fallback folders come after PATH, so sbin programs are found even when PATH lacks them;
    // the first executable candidate wins.
    folders.insert(folders.end(), {"/usr/sbin", "/usr/bin", "/sbin"});
    for (const auto& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace tavrin::e2e
