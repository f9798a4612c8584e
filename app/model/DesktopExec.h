#pragma once
// Exec lines of the desktop entries we write (the scheme handler, the
// autostart entry), by the freedesktop.org desktop entry rules.
//
// A desktop that reads an Exec line first undoes the string escapes of the
// value (\\, \n, \t, \r, \s), then splits it into arguments at blanks
// outside double quotes (inside them \ escapes ", `, $ and \), and finally
// expands the field codes (%u, %f, ... and %% for a percent sign).
//
// GLib (gio launch, GNOME, every GTK browser) checks before it runs anything
// that the program of the line exists, and looks for it under its name
// *before* the field codes are expanded: a program path with "%" in it
// (written "%%" in the line) is then not found and the whole entry is
// refused ("Unable to load application information"). So a path holding "%"
// is started through /bin/sh instead, with the path as an argument, where
// "%%" is expanded like everywhere else:
//     /bin/sh -c "exec \"\$0\" \"\$@\"" "/opt/100%%/tavrin" 1%u
// /bin/sh exists on every system we run on and its exec keeps the process
// what the desktop started (no extra parent stays behind).
#include <string>
#include <string_view>

namespace tavrin::model {

// The Exec value of one argument that must reach the program as it is:
// quoted (", `, $ and \ escaped inside the quotes, % doubled), then written
// with the string escapes of a desktop entry. So spaces, quotes, dollar
// signs or a newline can never split the argument or add arguments, field
// codes or lines.
std::string DesktopExecValue(std::string_view argument);

// The Exec value that runs `program` followed by `arguments`, which are
// already in Exec form ("1%u", "--autostart"). The path is written bare when
// it holds no reserved character, quoted by DesktopExecValue otherwise, and
// started through /bin/sh when it holds "%" (see above).
std::string DesktopExecLine(std::string_view program, std::string_view arguments);

}  // namespace tavrin::model
