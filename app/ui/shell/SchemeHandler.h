#pragma once
// The "zuvozivi:" scheme for every browser on the desktop: a desktop entry
// that starts this program with a page command, made the user's default
// handler of x-scheme-handler/zuvozivi. A page command clicked in any
// browser then starts the program, or hands the command to the running copy
// like any second start.
//
// The entry's Exec runs the program with the argument "1" + the address
// ("1%u"): a start takes a page command only in that form
// (app/model/StartupCommand.h).
#include <QByteArray>
#include <QString>

namespace tavrin::ui {

// File name of the entry inside "<data>/applications/".
inline constexpr const char* kSchemeHandlerEntryName = "tavrin-zuvozivi.desktop";
// The MIME type desktops give to "zuvozivi:" addresses.
inline constexpr const char* kSchemeHandlerMimeType = "x-scheme-handler/zuvozivi";

// The Exec value that runs `program` with one argument: "1" + the address
// (app/model/DesktopExec.h: bare, quoted, or through /bin/sh for a path
// with "%").
QString SchemeHandlerExec(const QString& program);

// The whole desktop entry for `program`.
QByteArray SchemeHandlerEntry(const QString& program);

// `mimeapps` (the text of a mimeapps.list) with our entry as the default
// handler of the scheme under [Default Applications]: an empty value is
// filled, or the key is added at the end of that section, or the section is
// added at the end. A value that names another program is the user's choice
// and the text comes back unchanged. Every other line stays as it was.
QByteArray WithSchemeDefault(const QByteArray& mimeapps);

struct TSchemeHandlerWrites {
    bool entry = false;     // the desktop entry was written
    bool mimeapps = false;  // mimeapps.list was written
};

// Writes `applicationsFolder` + "/tavrin-zuvozivi.desktop" when it is
// absent or differs, and `configFolder` + "/mimeapps.list" when it does not
// already name the entry as the scheme's default; each through a temporary
// file and a rename, folders made when missing. mimeapps.list is written
// through a symbolic link, keeps its mode, owner and group, and is left
// alone when its mode does not let its owner write it. When the entry was written,
// `updateTool` (update-desktop-database, when found) is started on the
// applications folder without waiting for it; an empty `updateTool` skips
// that. Every failure is silent: the program works without the handler.
TSchemeHandlerWrites InstallSchemeHandler(const QString& applicationsFolder, const QString& configFolder,
                                          const QString& program, const QString& updateTool);
// The same for the running program, into "$XDG_DATA_HOME/applications"
// (default ~/.local/share/applications) and $XDG_CONFIG_HOME (default
// ~/.config), with the tool found on PATH.
TSchemeHandlerWrites InstallSchemeHandler();

}  // namespace tavrin::ui
