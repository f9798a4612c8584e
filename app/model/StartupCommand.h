#pragma once
// The command line of a start and the single-instance hand-over.
//
// The argument format is "1" followed by a page command: a launcher or a
// link on the site starts the program with that one argument. A first start
// strips the "1" itself. A second start sends the running copy the payload
// "1" + its argument + NUL; the running copy strips the payload's "1" and
// then reads the argument by the same rule as a first start. So both paths
// give the same pending command for the same argument ("1X" -> "X"), and an
// argument without the leading "1" gives no command on either path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::model {

// The argument of a start with the desktop session (app/model/AutoStart.h):
// a first start without a page command; a second start with it ends without
// handing anything over, since the session only wants the program running.
inline constexpr const char* kAutoStartArgument = "--autostart";

// What a first start takes from its arguments (the program name excluded).
struct TStartupCommand {
    std::optional<std::string> pending;  // the pending page command, if any
    bool allowUpdateCheck = true;        // false for exactly two arguments

    bool operator==(const TStartupCommand&) const = default;
};

// One argument: PendingCommandFromArgument. Two: nothing, and no update
// check in this run. Three or more: joined with single spaces; a joined text
// that starts with "1" gives the rest. None: nothing.
TStartupCommand CommandFromArguments(const std::vector<std::string>& args);

// The command an argument in our format carries: the text after its leading
// "1"; nothing when it does not start with "1".
std::optional<std::string> PendingCommandFromArgument(std::string_view argument);

// A second start hands over only when it has exactly one argument, and not
// when that is kAutoStartArgument.
bool ShouldHandOver(const std::vector<std::string>& args);

// The hand-over payload: "1" + argument + NUL.
std::string EncodeHandOver(std::string_view argument);

// The receiver's side: the payload is read up to its first NUL (all of it
// when there is none); a text that starts with "1" carries the sender's
// argument (the rest), any other text is ignored. The argument then goes
// through PendingCommandFromArgument.
std::optional<std::string> ArgumentFromHandOver(std::string_view payload);
std::optional<std::string> PendingCommandFromHandOver(std::string_view payload);

// A hand-over payload is never longer than this (an argument is a page
// command or a list of paths; the limit only keeps a peer from making the
// receiver buffer without end).
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;

}  // namespace tavrin::model
