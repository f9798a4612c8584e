#pragma once
// Running the built tavrin-cli from a test.
#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/Process.h"

namespace tavrin::e2e {

// tavrin-cli with `args`, in `cwd` (empty: the test's folder), in the C
// locale so that its texts are the English ones unless --lang says
// otherwise. The limit only guards against a hang.
inline RunResult RunCli(std::vector<std::string> args, const std::string& cwd = {}) {
    args.insert(args.begin(), TAVRIN_CLI);
    RunOptions options;
    options.cwd = cwd;
    options.extraEnv = {"LC_ALL=C", "LANG=C"};
    options.limit = std::chrono::seconds(90);
    return Run(args, options);
}

}  // namespace tavrin::e2e
