#pragma once
// Child processes for the end-to-end tests: long-running servers that die
// with their owner, and one-shot runs of a program whose output is kept.
// Children are started with posix_spawn (safe while the test has threads
// running) and never through a shell.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavrin::e2e {

// Starts argv[0] (a path) with stdout and stderr appended to `logPath`.
// The destructor ends the child: SIGTERM, then SIGKILL when it has not ended
// within two seconds, and reaps it, so no server outlives its test.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False once the child has ended (it is reaped then).
    bool Running();
    const std::string& logPath() const { return logPath_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string logPath_;
};

struct RunResult {
    int exitCode = -1;      // the exit status; -1 when killed by a signal
    bool timedOut = false;  // killed because it ran past the limit
    std::string out, err;
};

struct RunOptions {
    std::string cwd;                       // empty: the test's own folder
    std::vector<std::string> extraEnv;     // "NAME=value", set in the inherited environment
    std::chrono::milliseconds limit{60000};  // a deadlock guard, not a timing check
};

// Runs argv to the end (or kills it at the limit) and returns its exit
// status and what it printed.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The full path of a program: `name` looked up on PATH, then in /usr/sbin,
// /usr/bin and /sbin. Empty when not found.
std::string FindProgram(const std::string& name);

}  // namespace tavrin::e2e
