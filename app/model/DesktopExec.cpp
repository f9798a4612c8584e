// Exec lines of the desktop entries we write.
#include "app/model/DesktopExec.h"

namespace tavrin::model {
namespace {

// Characters that make an Exec argument need quotes: the reserved ones of
// the rules, blanks and control characters.
bool NeedsQuotes(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (kReserved.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string DesktopExecValue(std::string_view argument) {
    // Quote rule of the Exec key.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // String escapes of a desktop entry value, which are undone first.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

std::string DesktopExecLine(std::string_view program, std::string_view arguments) {
    std::string line;
    if (program.find('%') != std::string_view::npos) {
        line = "/bin/sh -c " + DesktopExecValue("exec \"$0\" \"$@\"") + ' ' + DesktopExecValue(program);
    } else if (NeedsQuotes(program)) {
        line = DesktopExecValue(program);
    } else {
        line = program;
    }
    if (!arguments.empty()) {
        line += ' ';
        line += arguments;
    }
    return line;
}

}  // namespace tavrin::model
