#pragma once
// The per-user key store: the place for the few values the Windows design
// kept in the registry (for instance the authentication agent's switch).
//
// Values live in an INI file, UserConfigFolder() + "tavrin/keys.ini" unless
// another path is given: one section per key path, one line per value.
// Key paths compare without regard to case, '/' and '\' both separate their
// parts, and separators at either end do not count ("\Software\A" is
// "software/a"). The unnamed (default) value of a key is stored as "@".
// Values are single-line texts: a line break in one is stored as a blank.
// Names cannot begin or end with blanks (they are trimmed); a key path with
// ']' or a line break, or a value name with '=' or a line break, cannot be
// stored.
//
// Every call reads the file afresh, so values another process wrote are
// seen; every change is written at once through an atomic replace. Changes
// are serialised within the process by a mutex and between processes by a
// lock on the store's folder, so none is lost.
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

class KeyStore {
public:
    // UserConfigFolder() + "tavrin/keys.ini".
    static std::string DefaultPath();

    KeyStore();
    explicit KeyStore(std::string path);

    std::optional<std::string> GetString(std::string_view keyPath, std::string_view valueName) const;
    // nullopt when the value is missing or is not a number.
    std::optional<int> GetInteger(std::string_view keyPath, std::string_view valueName) const;

    // Create or replace a value (and its key). Throw SystemError when the
    // store cannot be written, or with EINVAL when the name cannot be stored.
    void SetString(std::string_view keyPath, std::string_view valueName, std::string_view value);
    void SetInteger(std::string_view keyPath, std::string_view valueName, int value);
    // Removes a value; false when there was none. Throws SystemError when the
    // store cannot be written.
    bool DeleteValue(std::string_view keyPath, std::string_view valueName);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tavrin::platform
