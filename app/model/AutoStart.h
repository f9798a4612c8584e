#pragma once
// Starting with the desktop session: an XDG autostart entry
// "<config>/autostart/tavrin.desktop" whose Exec runs this program with the
// argument "--autostart" (kAutoStartArgument, app/model/StartupCommand.h).
//
// There is no separate launcher program: the launcher's whole job, starting
// the program when the session starts, is done by the program itself. A
// start with "--autostart" is a first start like one without arguments (no
// page command); when a copy already runs it ends without handing anything
// over (app/model/StartupCommand.h).
#include <string>

#include "app/model/StartupCommand.h"  // kAutoStartArgument

namespace tavrin::model {

// The whole autostart entry that starts `program` (the executable's path).
std::string AutoStartEntryText(const std::string& program);

// on: writes `autostartFolder` + "tavrin.desktop" (folder created when
// missing, atomic replace) only when its content differs from the entry;
// off: deletes it. Every failure is ignored silently, as when the user lacks
// the rights.
void SetAutoStart(bool on, const std::string& autostartFolder, const std::string& program);
// The same with the user's config folder + "autostart/" and the running
// executable.
void SetAutoStart(bool on);

}  // namespace tavrin::model
