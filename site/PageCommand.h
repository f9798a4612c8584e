#pragma once
// Page commands: the "zuvozivi:" addresses by which a page of the resource
// site hands work to the program (download a file, take local files, save
// a text note, show an information page).
//
// This file only reads a command into a typed value; the main window runs
// it. A command is outside input - any page in any browser can produce one -
// so the values here are the page's own words, unchecked. PageCommandChecks.h
// says which of them the program may act on.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::site {

inline constexpr std::string_view kPageScheme = "zuvozivi:";

// "bdown": a file to download, its information page, its title and its icon.
// Every value arrives lower-cased (the whole command is, before the values
// are taken); the title is UTF-8 text.
struct TDownloadCommand {
    std::string durl;  // "&durl=": the file's address
    std::string iurl;  // "&iurl=": the information address
    std::string name;  // "&name=": the title
    std::string iico;  // "&iico=": the icon address

    bool operator==(const TDownloadCommand&) const = default;
};

// "bfile": local files to add to the current list (state 1).
struct TLocalFilesCommand {
    std::vector<std::string> paths;

    bool operator==(const TLocalFilesCommand&) const = default;
};

// "btext": a text note to save and add to the current list (case kept).
struct TTextNoteCommand {
    std::string note;

    bool operator==(const TTextNoteCommand&) const = default;
};

// "binfo": an address to show in the information window.
struct TInfoCommand {
    std::string address;

    bool operator==(const TInfoCommand&) const = default;
};

// monostate: a text that is no command of ours, or an unknown command word;
// nothing is done for it.
using TPageCommand =
    std::variant<std::monostate, TDownloadCommand, TLocalFilesCommand, TTextNoteCommand, TInfoCommand>;

// True when `text` begins with the scheme (ASCII case ignored).
bool IsPageCommand(std::string_view text);

// The encoded form: a text that contains "zuvozivi:" but no "." carries
// Base64 after the scheme (the text is taken to begin with it). Gives
// "zuvozivi:" + the decoded bytes for such a text and the text itself for
// any other. Bad Base64 decodes leniently (download/Base64.h), never fails.
std::string DecodePageCommand(std::string_view text);

// The pending command text -> what to do. The encoded form is decoded
// first; the command word is the scheme and the next five characters,
// compared lower-cased ("zuvozivi:bdown", "...bfile", "...btext",
// "...binfo"); the rest is everything after it.
//  - bdown: the whole command lower-cased (ASCII letters); each value runs
//    from its marker to the next marker of the fixed order "&durl=",
//    "&iurl=", "&name=", "&iico=" (the last to the end), and is empty when
//    its marker is missing or the next marker is missing or stands before
//    it. The title is read as UTF-8, and as GBK when it is not UTF-8.
//  - bfile: the rest cut at each "<"; every piece before a "<" is a path,
//    text after the last "<" is ignored. The paths keep their case (Linux
//    file names are case-sensitive) and are not tested here.
//  - btext: the rest, as it is.
//  - binfo: the rest, as it is.
TPageCommand ParsePageCommand(std::string_view text);

}  // namespace tavrin::site
