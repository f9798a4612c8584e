#include "app/model/AutoStart.h"

#include <unistd.h>

#include <exception>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace tavrin::model {

std::string DesktopExecValue(std::string_view program) {
    // Quote rule of the Exec key.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // String escapes of a desktop entry value, which are undone first.
    std::string value;
    for (char c : quoted) {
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

std::string AutoStartEntryText(const std::string& executableFolder) {
    std::string folder = executableFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin手机平台\n"
           "Exec=" + DesktopExecValue(folder + "veskstart") + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void SetAutoStart(bool on, const std::string& autostartFolder, const std::string& executableFolder) {
    try {
        std::string folder = autostartFolder;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::string path = folder + "tavrin.desktop";
        if (!on) {
            ::unlink(path.c_str());
            return;
        }
        std::string wanted = AutoStartEntryText(executableFolder);
        std::string present;
        if (platform::ReadFileBytes(path, present) && present == wanted) return;
        platform::ForceFolders(folder);
        platform::WriteFileAtomic(path, wanted);
    } catch (const std::exception&) {
        // No rights or no disk: auto start simply stays as it was.
    }
}

void SetAutoStart(bool on) {
    SetAutoStart(on, platform::UserConfigFolder() + "autostart/", platform::ExecutableFolder());
}

}  // namespace tavrin::model
