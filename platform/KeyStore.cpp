// The per-user key store over an INI file.
#include "platform/KeyStore.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

// One mutex for every store object: two objects on the same file must not
// interleave their read-change-write.
std::mutex& StoreMutex() {
    static std::mutex m;
    return m;
}

// An exclusive lock on the store's folder, held while a change is read,
// made and written, so that two processes do not lose each other's change.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!fd_) RaiseLastOSError();
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) RaiseLastOSError(errno);
        }
    }
    // Closing the descriptor releases the lock.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    UniqueFd fd_;
};

// "\Software//Tavrin\" -> "Software\Tavrin".
std::string SectionFor(std::string_view keyPath) {
    std::string section;
    for (char c : keyPath) {
        if (c == '/') c = '\\';
        if (c == '\\' && (section.empty() || section.back() == '\\')) continue;
        section += c;
    }
    if (!section.empty() && section.back() == '\\') section.pop_back();
    return section;
}

std::string KeyFor(std::string_view valueName) {
    return valueName.empty() ? std::string("@") : std::string(valueName);
}

bool Storable(const std::string& section, const std::string& key) {
    const auto bad = [](const std::string& s, std::string_view chars) {
        return s.find_first_of(chars) != std::string::npos;
    };
    return !bad(section, "]\r\n") && !bad(key, "=\r\n") && key.front() != ';' && key.front() != '[' &&
           key.find_first_not_of(" \t\v\f") != std::string::npos;
}

// Loads the store; a store that does not exist yet is empty, one that
// exists but cannot be read is an error (writing over it would lose it).
void LoadForChange(IniFile& ini, const std::string& path) {
    if (ini.Load(path)) return;
    const int err = errno;
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return;
    RaiseLastOSError(err != 0 && err != ENOENT ? err : EIO);
}

}  // namespace

std::string KeyStore::DefaultPath() {
    return UserConfigFolder() + "tavrin/keys.ini";
}

KeyStore::KeyStore() : path_(DefaultPath()) {}

KeyStore::KeyStore(std::string path) : path_(std::move(path)) {}

std::optional<std::string> KeyStore::GetString(std::string_view keyPath, std::string_view valueName) const {
    // Files are replaced whole, so a read needs no lock.
    IniFile ini;
    if (!ini.Load(path_)) return std::nullopt;
    return ini.Get(SectionFor(keyPath), KeyFor(valueName));
}

std::optional<int> KeyStore::GetInteger(std::string_view keyPath, std::string_view valueName) const {
    const auto text = GetString(keyPath, valueName);
    if (!text) return std::nullopt;
    return ParseProfileInteger(*text);
}

void KeyStore::SetString(std::string_view keyPath, std::string_view valueName, std::string_view value) {
    const std::string section = SectionFor(keyPath);
    const std::string key = KeyFor(valueName);
    if (!Storable(section, key)) RaiseLastOSError(EINVAL);

    std::lock_guard<std::mutex> guard(StoreMutex());
    const std::string folder = ExtractFilePath(path_);
    if (!folder.empty() && !ForceFolders(folder)) RaiseLastOSError();
    FolderLock lock(folder);
    IniFile ini;
    LoadForChange(ini, path_);
    ini.WriteString(section, key, value);
    ini.Save(path_);
}

void KeyStore::SetInteger(std::string_view keyPath, std::string_view valueName, int value) {
    SetString(keyPath, valueName, std::to_string(value));
}

bool KeyStore::DeleteValue(std::string_view keyPath, std::string_view valueName) {
    const std::string section = SectionFor(keyPath);
    const std::string key = KeyFor(valueName);

    std::lock_guard<std::mutex> guard(StoreMutex());
    const std::string folder = ExtractFilePath(path_);
    if (!folder.empty() && !DirectoryExists(folder)) return false;
    FolderLock lock(folder);
    IniFile ini;
    LoadForChange(ini, path_);
    if (!ini.Get(section, key)) return false;
    ini.DeleteKey(section, key);
    ini.Save(path_);
    return true;
}

}  // namespace tavrin::platform
