#pragma once
// The folders the program works in: the program folder (see
// platform/Paths.h for how it is chosen, including the fallback to the
// user's data folder when the executable's folder is locked down) and the
// five data folders below it, plus the user folders start-up records.
#include <array>
#include <string>

namespace tavrin::model {

struct TProgramLayout {
    std::string programFolder;  // ends in "/"
    std::string tempFolder;     // the user's temporary folder, ends in "/"
    std::string desktopFolder;  // the user's desktop folder, ends in "/"

    std::string Ads() const { return programFolder + "Ads/"; }
    std::string Downloads() const { return programFolder + "downloads/"; }
    std::string TmpFile() const { return programFolder + "TmpFile/"; }
    std::string ParaFile() const { return programFolder + "ParaFile/"; }
    std::string GameIcons() const { return programFolder + "gameIcons/"; }
    std::string ConfigIni() const { return ParaFile() + "Config.ini"; }
    // Files phones pushed to this PC; made by the receiver when it starts.
    std::string Received() const { return programFolder + "Received/"; }

    // The data folders in the order start-up creates them.
    std::array<std::string, 5> DataFolders() const {
        return {Ads(), Downloads(), TmpFile(), ParaFile(), GameIcons()};
    }
};

// The layout around `programFolder` (a missing final "/" is added); the
// user folders come from the environment.
TProgramLayout MakeProgramLayout(std::string programFolder);
// The layout of this process: platform::ProgramFolder().
TProgramLayout CurrentProgramLayout();

// $XDG_DESKTOP_DIR when it is an absolute path, else `home` + "Desktop/".
std::string DesktopFolder(const char* xdgDesktopDir, const std::string& home);

// Creates each data folder that does not exist, one level each (the program
// folder itself must exist). A failure is silent: the part that needs the
// folder fails in its own way later. True when all five exist afterwards.
bool CreateDataFolders(const TProgramLayout& layout);

}  // namespace tavrin::model
