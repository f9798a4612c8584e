#pragma once
// What the program may act on of a page command. Any page in any browser
// can hand us one, so its addresses, title and paths are outside input: the
// program never writes outside its own folders for them, never overwrites a
// file that is not a task's own, and never runs anything. The download's
// file name is settled by the task (app/tasks/DownloadNames.h keeps it one
// name inside its folder); the checks here cover what the command itself
// carries.
#include "site/PageCommand.h"

#include <string>
#include <string_view>

namespace tavrin::site {

// A download address: http://, https:// or ftp:// (the schemes our engine
// fetches) and no control character. Anything else ("file:", "javascript:",
// a bare path) would be no download at all.
bool IsDownloadAddress(std::string_view address);

// An address a browser of ours may show or the engine may fetch for an icon:
// http:// or https:// and no control character. "file:" would show a local
// file in the information window and "javascript:" would run script there.
bool IsPageAddress(std::string_view address);

// A title as the lists may hold it: every control character (line breaks
// included, they would split an entry's line) becomes a blank, the ends are
// trimmed of blanks, and bytes that are not UTF-8 become U+FFFD.
std::string CleanTitle(std::string_view title);

// Why a path of "bfile" is refused, or that it is accepted.
enum class TLocalPathCheck {
    Accepted,          // an absolute path naming a regular file or nothing yet
    Empty,             // "" (two "<" in a row)
    ControlCharacter,  // a byte below 0x20 or 0x7F: no real file name
    NotAbsolute,       // relative to whatever folder the program runs in
    Folder,            // a folder is no file to send
    NotRegularFile,    // a device, FIFO or socket (reading it may never end), or
                       // a path we may not look at
};
// The path is looked at on disk only when it exists (its target, for a
// symbolic link); a path that does not exist is accepted, as the lists show
// a missing file as such.
TLocalPathCheck CheckLocalFilePath(std::string_view path);

// The command reduced to what may be acted on:
//  - bdown: a durl that is no download address and an iurl or iico that is
//    no page address become empty (an empty durl ends with the "cannot
//    download" message); the title is cleaned;
//  - bfile: refused paths are dropped;
//  - btext: kept (the note is saved under a name of the program's own);
//  - binfo: an address that is no page address gives no command.
TPageCommand ActionablePageCommand(TPageCommand command);

}  // namespace tavrin::site
