#pragma once
// INI files with the meaning of the Windows private-profile functions:
// - section and key names compare without regard to case;
// - when a section or a key occurs twice, the first occurrence counts;
// - a missing key gives the caller's default;
// - integers are decimal (a leading sign allowed); a value that is not a
//   number gives the caller's default; booleans are integers, non-zero true;
// - writing a key changes its line in place, or appends it to its section
//   (the section is appended to the file when missing); every other line,
//   comments and garbage included, is kept as it was.
// The file is read with platform Text rules (each line UTF-8, else GBK;
// CR/LF/CRLF) and saved as UTF-8 with CRLF through an atomic replace, a
// damaged GBK line as the bytes it was read from.
//
// Details of the format:
// - "[Name]" starts a section (blanks around the name do not count, text
//   after the ']' is ignored); "key=value" is a key, blanks around the key
//   and the value do not count, and one pair of matching double or single
//   quotes around the value is dropped on reading; a line starting with ';'
//   is a comment; any other line is kept and ignored. Keys ahead of the
//   first section belong to no section.
// - Integers: the whole value (blanks around it allowed) must be a number:
//   decimal with an optional sign, or hexadecimal after "$" or "0x" as
//   Delphi reads it ("$FFFFFFFF" is -1). Anything else, or a decimal number
//   outside the int range, gives the default.
// - Writing: CR and LF in a value are written as blanks, so a value can
//   never add a line of its own; a value with blanks at either end, or one
//   inside a pair of quotes, is written inside double quotes so that it
//   reads back unchanged. A section name with ']' or a line break, or a key
//   that is empty, holds '=' or a line break, or starts with ';' or '[',
//   cannot be stored: such a write (or delete) does nothing, and such a
//   name is never found.
// - A new key goes after the last non-blank line of its section; DeleteKey
//   removes every occurrence of the key in the section.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

// A profile integer as described above; nullopt when the text is not one.
std::optional<int> ParseProfileInteger(std::string_view text);

class IniFile {
public:
    IniFile() = default;

    // Loads `path`. Returns false (and leaves the document empty) when the
    // file does not exist or cannot be read.
    bool Load(const std::string& path);
    // Parses text already in memory (used by Load and by the fuzzer).
    void Parse(std::string_view text);

    bool HasSection(std::string_view section) const;
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
    void DeleteKey(std::string_view section, std::string_view key);

    // The document as text, CRLF line ends.
    std::string ToText() const;
    // Atomic replace of `path`; throws SystemError.
    void Save(const std::string& path) const;

private:
    std::vector<std::string> lines_;
};

}  // namespace tavrin::platform
