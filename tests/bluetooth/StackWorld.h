#pragma once
// Test fixture for stack detection: a scratch stacks folder that holds links
// to the chosen stand-in libraries (whole or "broken"), a world file written
// from text, and the stand-ins' call log. The environment variables that
// point the stand-ins at the world and the log are set for the life of the
// object and restored afterwards.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/EnvGuard.h"
#include "tests/support/ScratchFolder.h"

#ifndef TAVRIN_STANDIN_DIR
#error "TAVRIN_STANDIN_DIR must name the folder of the built stand-in libraries"
#endif

namespace tavrin::bluetooth::testing {

using ScopedEnv = testsupport::EnvGuard;

class StackWorld {
public:
    StackWorld() : worldEnv_("TAVRIN_BT_WORLD", root_ / "BtWorld.ini"),
                   logEnv_("TAVRIN_STANDIN_LOG", root_ / "calls.log") {
        std::filesystem::create_directory(Stacks());
    }
    StackWorld(const StackWorld&) = delete;
    StackWorld& operator=(const StackWorld&) = delete;

    // The folder the detection searches, ending in "/".
    std::string Stacks() const { return root_ / "stacks/"; }

    // Puts lib<stem>.so into the stacks folder: the full stand-in, or the
    // copy that lacks one required name.
    void Add(const std::string& stem, bool broken = false) const {
        const std::string file = "lib" + stem + ".so";
        const std::string source = std::string(TAVRIN_STANDIN_DIR) + (broken ? "broken/" : "") + file;
        std::filesystem::create_symlink(source, Stacks() + file);
    }
    void AddAll() const {
        for (const char* stem : {"ws2_32", "RAPI", "btfunc", "wbtapi", "bftowdthunk", "TosBtAPI", "irprops", "bthprops"}) {
            Add(stem);
        }
    }

    // Replaces the world file; without a call there is no world file.
    void Write(const std::string& text) const {
        std::ofstream(root_ / "BtWorld.ini", std::ios::binary | std::ios::trunc) << text;
    }

    // The call log so far, one entry per line.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(root_ / "calls.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void ClearCalls() const { std::filesystem::remove(root_ / "calls.log"); }

private:
    testsupport::ScratchFolder root_;
    ScopedEnv worldEnv_;
    ScopedEnv logEnv_;
};

// True when `expected` occurs in `calls` in this order (other calls may lie
// between).
inline bool InOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    auto it = calls.begin();
    for (const auto& want : expected) {
        it = std::find(it, calls.end(), want);
        if (it == calls.end()) return false;
        ++it;
    }
    return true;
}

// True when some call begins with `prefix` (such as a library tag "btfunc:").
inline bool AnyStartsWith(const std::vector<std::string>& calls, const std::string& prefix) {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

inline std::string Joined(const std::vector<std::string>& calls) {
    std::ostringstream out;
    for (const auto& c : calls) out << c << "\n";
    return out.str();
}

}  // namespace tavrin::bluetooth::testing
