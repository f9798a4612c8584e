/*
 * Writes or removes the user's XDG autostart entry. SetAutoStart builds the text with
 * AutoStartEntryText, whose Exec line comes from DesktopExecLine, and rewrites the file only when
 * its bytes differ; the one-argument overload supplies the config folder and the running
 * executable.
 */
#include "app/model/AutoStart.h"

#include <unistd.h>

#include <exception>

#include "app/model/DesktopExec.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace tavrin::model {

std::string AutoStartEntryText(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin手机平台\n"
           "Exec=" + DesktopExecLine(program, kAutoStartArgument) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void SetAutoStart(bool on, const std::string& autostartFolder, const std::string& program) {
    try {
        std::string folder = autostartFolder;
        // A folder given without a trailing "/" gets one, so the entry goes inside it; an empty
        // folder gives the bare relative name.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::string path = folder + "tavrin.desktop";
        if (!on) {
            ::unlink(path.c_str());
            return;
        }
        std::string wanted = AutoStartEntryText(program);
        std::string present;
        if (platform::ReadFileBytes(path, present) && present == wanted) return;
        platform::ForceFolders(folder);
        platform::WriteFileAtomic(path, wanted);
    } catch (const std::exception&) {
        // No rights or no disk: auto start simply stays as it was.
    }
}

void SetAutoStart(bool on) {
    SetAutoStart(on, platform::UserConfigFolder() + "autostart/", platform::ExecutablePath());
}

}  // namespace tavrin::model
