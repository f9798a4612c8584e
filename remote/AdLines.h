#pragma once
// The lines of the remote configuration file.
//
//   line 1      the newest program version ("1.2.11" is ours)
//   line 2      where the updater finds that version
//   line 3...   advertising lines: characters 1-9 are a key of which the
//               first counts; part 1 runs from character 10 to the first
//               "clickurl=", part 2 is what follows it. Without "clickurl="
//               part 1 is empty and part 2 starts at character 9.
//
// Kinds (each needs both parts): 'b' a file for Ads/, 'i' a banner link
// (part 1 = digit 1..8 + caption, part 2 = address), 'm' a main-window
// animation, 'n' a new-download dialog animation, 'r' the pop-up text.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::remote {

// The version this program is; a different line 1 is a newer one.
inline constexpr std::string_view kProgramVersion = "1.2.11";
// The configuration names under the site's "config/" folder, in the order
// they are tried.
inline constexpr std::string_view kConfigNames[] = {"pelzoconfig1211.txt", "ovconfig.txt"};
// A configuration line longer than this is read as an empty line.
inline constexpr std::size_t kMaxLineLength = 4096;

struct TAdLine {
    char kind = 0;      // the key's first character; 0 for an empty line
    std::string part1;
    std::string part2;
    bool operator==(const TAdLine&) const = default;
};

// Splits one advertising line (byte positions, as the file has them).
TAdLine SplitAdLine(std::string_view line);

// The configuration file's bytes as lines: CR, LF and CRLF end a line, a
// line that is not UTF-8 is read as GBK, NUL bytes are dropped and an
// over-long line reads as empty.
std::vector<std::string> ConfigLines(std::string_view bytes);

// The local name in Ads/ of an advertising file: the text after the last
// "/" of its address, without a query or fragment. Empty when no usable
// name is left (".", "..", a control character, a backslash, nothing), so
// the file always lands inside Ads/.
std::string AdFileName(std::string_view url);

// What a banner line sets: button 1..8 and its caption; number 0 when the
// line names no such button.
struct TBannerLink {
    int number = 0;
    std::string caption;
};
TBannerLink BannerLinkOf(std::string_view part1);

// The updater is offered when the check is allowed, line 1 differs from
// the program's version and line 2 is not empty.
bool UpdateOffered(const std::vector<std::string>& lines);
// A configuration that the update check cannot read (no line 1, or a
// differing line 1 without a line 2) counts as a failed load when the
// check is allowed.
bool UpdateCheckReadable(const std::vector<std::string>& lines);

}  // namespace tavrin::remote
