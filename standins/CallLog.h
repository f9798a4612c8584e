#pragma once
// A call log for tests: when TAVRIN_STANDIN_LOG names a file, each stand-in
// library appends one line per entry point it acts on, "<library>:<call>",
// for example "btfunc:BT_IsBlueSoleilStarted(5)". The file is opened for each
// line in append mode and written with one write(), so lines of several
// libraries and threads never interleave. Without the variable nothing is
// written.
#include <string_view>

namespace tavrin::standins {

void LogCall(std::string_view library, std::string_view call);

}  // namespace tavrin::standins
