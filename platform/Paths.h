#pragma once
// The program folder and the user's folders.
//
// The program folder holds the working data (ParaFile/, downloads/, ...). It
// is the folder of the executable, ending in "/", for a program run from its
// own folder (a build tree, an unpacked copy); $XDG_DATA_HOME/tavrin/
// (default ~/.local/share/tavrin/) when that folder is not writable or is an
// installed one (IsInstalledFolder: an installed program never keeps data
// beside itself, not even when root runs it and could write there); the
// environment variable TAVRIN_HOME overrides both. Paths use "/".
#include <string>

namespace tavrin::platform {

// Resolved once per process, ends in "/"; created when missing.
std::string ProgramFolder();
// The rule ProgramFolder() applies, with its inputs passed in: `tavrinHome`
// is the value of TAVRIN_HOME (null or empty when unset); the executable's
// folder counts when the process may write to it.
std::string ResolveProgramFolder(const char* tavrinHome, const std::string& executableFolder,
                                 const std::string& userDataFolder);
// Folder of the executable itself, ends in "/" (helpers such as UpdateApp
// and the stacks/ folder live there even when the data lives elsewhere).
std::string ExecutableFolder();
// The executable's own path (ExecutableFolder() + its file name).
std::string ExecutablePath();
// A folder the system's packages install programs into: under /usr/ (which
// holds /usr/local/ too), /bin/ or /sbin/.
bool IsInstalledFolder(const std::string& folder);
// $XDG_CONFIG_HOME or ~/.config, ending in "/".
std::string UserConfigFolder();
// $XDG_DATA_HOME or ~/.local/share, ending in "/".
std::string UserDataFolder();
// $TMPDIR or /tmp, ending in "/".
std::string TempFolder();

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);
// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::string& path);
// Creates every missing level; true when it exists afterwards.
bool ForceFolders(const std::string& path);
// Text after the last '/' (or '\\', for names that came from Windows files).
std::string ExtractFileName(const std::string& path);
// Text up to and including the last '/' or '\\'.
std::string ExtractFilePath(const std::string& path);

}  // namespace tavrin::platform
