#pragma once
// Starting with the desktop session: an XDG autostart entry
// "<config>/autostart/tavrin.desktop" whose Exec runs the launcher
// "veskstart" from the executable's folder.
#include <string>
#include <string_view>

namespace tavrin::model {

// The Exec value that runs `program`: the path is quoted as one argument
// (", `, $ and \ escaped inside the quotes, % doubled), then written with the
// string escapes of a desktop entry (\\, \n, \t, \r). So spaces, quotes,
// dollar signs or a newline in the folder can never split the path or add
// arguments, field codes or lines.
std::string DesktopExecValue(std::string_view program);

// The whole autostart entry for `executableFolder` + "veskstart".
std::string AutoStartEntryText(const std::string& executableFolder);

// on: writes `autostartFolder` + "tavrin.desktop" (folder created when
// missing, atomic replace) only when its content differs from the entry;
// off: deletes it. Every failure is ignored silently, as when the user lacks
// the rights.
void SetAutoStart(bool on, const std::string& autostartFolder, const std::string& executableFolder);
// The same with the user's config folder + "autostart/" and the folder of
// the running executable.
void SetAutoStart(bool on);

}  // namespace tavrin::model
