// The program folder and the user's folders.
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrin::platform {
namespace {

std::string WithSlash(std::string path) {
    // "/a" becomes "/a/", "/a/" is unchanged, and an empty path stays empty.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// An environment value that names a folder; relative values are ignored,
// as the XDG rules ask.
const char* AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::string HomeFolder() {
    // The password database is read only when HOME is unset or relative.
    if (const char* home = AbsoluteEnv("HOME")) return WithSlash(home);
    // If the entry's strings do not fit in this buffer, getpwuid_r fails and the /tmp/ fallback is
    // used.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return WithSlash(found->pw_dir);
    }
    return "/tmp/";
}

// The executable's path; "./tavrin" when the kernel does not tell.
std::string ReadExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        // readlink adds no terminator and truncates silently, so a result that fills the buffer
        // may be cut off; the buffer is doubled and the call repeated.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "./tavrin";
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string ResolveProgramFolder(const char* tavrinHome, const std::string& executableFolder,
                                 const std::string& userDataFolder) {
    // A set TAVRIN_HOME wins even when it is relative.
    if (tavrinHome != nullptr && tavrinHome[0] != '\0') return WithSlash(tavrinHome);
    // Example: an executable in /usr/bin/ is installed, so with an unset XDG_DATA_HOME its data
    // goes to ~/.local/share/tavrin/.
    if (!IsInstalledFolder(WithSlash(executableFolder)) && ::access(executableFolder.c_str(), W_OK) == 0) {
        return WithSlash(executableFolder);
    }
    return WithSlash(userDataFolder) + "tavrin/";
}

std::string ProgramFolder() {
    // The lambda runs once per process; the result of ForceFolders is not checked.
    static const std::string folder = [] {
        std::string f = ResolveProgramFolder(std::getenv("TAVRIN_HOME"), ExecutableFolder(), UserDataFolder());
        // The data folders below it are created one level at a time, so the
        // program folder itself must exist.
        ForceFolders(f);
        return f;
    }();
    return folder;
}

std::string ExecutablePath() {
    static const std::string path = ReadExecutablePath();
    return path;
}

std::string ExecutableFolder() { return ExtractFilePath(ExecutablePath()); }

bool IsInstalledFolder(const std::string& folder) {
    for (const char* root : {"/usr/", "/bin/", "/sbin/"}) {
        // rfind with position 0 is a prefix test; because each root ends in '/', "/usr/local/bin/"
        // matches and "/usrx/" does not.
        if (folder.rfind(root, 0) == 0) return true;
    }
    return false;
}

std::string UserConfigFolder() {
    if (const char* v = AbsoluteEnv("XDG_CONFIG_HOME")) return WithSlash(v);
    return HomeFolder() + ".config/";
}

std::string UserDataFolder() {
    if (const char* v = AbsoluteEnv("XDG_DATA_HOME")) return WithSlash(v);
    return HomeFolder() + ".local/share/";
}

std::string TempFolder() {
    const char* v = std::getenv("TMPDIR");
    if (v != nullptr && v[0] != '\0') return WithSlash(v);
    return "/tmp/";
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    // EEXIST alone is not enough, since a regular file with that name would also cause it.
    return errno == EEXIST && DirectoryExists(path);
}

bool ForceFolders(const std::string& path) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    // Create each level from the top; a level that exists already is fine.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        // A level ending in '/' comes from a doubled slash, as in "/a//b", and is skipped.
        if (!level.empty() && level.back() != '/' && !DirectoryExists(level)) {
            if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return CreateFolder(path);
}

std::string ExtractFileName(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ExtractFilePath(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    // A name with no separator has an empty folder part.
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

}  // namespace tavrin::platform
