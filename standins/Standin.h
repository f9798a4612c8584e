#pragma once
// What every stand-in stack library shares: the export marker, the call log
// under the library's own tag, and the world in effect.
//
// Each library is built with TAVRIN_STANDIN_TAG set to its file stem
// ("btfunc", "irprops", ...). A build with TAVRIN_STANDIN_BROKEN leaves out
// one required name, which is how "broken" is made real: such copies go to
// stacks/broken/ and a test (or a user) points the stack search there.
#include "standins/CallLog.h"
#include "standins/World.h"

#include <string>
#include <string_view>

#define TAVRIN_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace tavrin::standins {

inline void Log(std::string_view call) {
    LogCall(TAVRIN_STANDIN_TAG, call);
}

// "Name(a,b)" from a name and already formatted arguments.
inline std::string Call(std::string_view name, std::string_view args = {}) {
    std::string text(name);
    text.append("(").append(args).append(")");
    return text;
}

}  // namespace tavrin::standins
