// The folders the program works in.
#include "app/model/ProgramLayout.h"

#include <cstdlib>

#include "platform/Paths.h"

namespace tavrin::model {
namespace {

// An empty path stays empty rather than becoming "/".
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // HOME counts only when absolute; unset or relative falls back to "/tmp/".
    return home != nullptr && home[0] == '/' ? WithSlash(home) : std::string("/tmp/");
}

}  // namespace

std::string DesktopFolder(const char* xdgDesktopDir, const std::string& home) {
    // A relative XDG_DESKTOP_DIR is ignored: with home "/home/u" the result is "/home/u/Desktop/".
    if (xdgDesktopDir != nullptr && xdgDesktopDir[0] == '/') return WithSlash(xdgDesktopDir);
    return WithSlash(home) + "Desktop/";
}

TProgramLayout MakeProgramLayout(std::string programFolder) {
    TProgramLayout layout;
    layout.programFolder = WithSlash(std::move(programFolder));
    layout.tempFolder = platform::TempFolder();
    layout.desktopFolder = DesktopFolder(std::getenv("XDG_DESKTOP_DIR"), HomeFolder());
    return layout;
}

TProgramLayout CurrentProgramLayout() { return MakeProgramLayout(platform::ProgramFolder()); }

bool CreateDataFolders(const TProgramLayout& layout) {
    bool all = true;
    // Every folder is attempted even after a failure; the result is false when any CreateFolder
    // call returned false.
    for (const std::string& folder : layout.DataFolders()) {
        if (!platform::CreateFolder(folder)) all = false;
    }
    return all;
}

}  // namespace tavrin::model
