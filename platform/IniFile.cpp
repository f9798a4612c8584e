// INI documents kept as their lines, so that writing a key leaves every other
// line - comments, blank lines, lines we cannot make sense of - as it was.
#include "platform/IniFile.h"

#include "platform/SystemError.h"
#include "platform/Text.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace tavrin::platform {
namespace {

constexpr std::string_view kBlanks = " \t\v\f";

enum class Kind { Other, Section, Key };

// What one line is. Names and values are views into the line.
struct Line {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed, not yet unquoted
};

Line Classify(std::string_view text) {
    const std::string_view t = Trim(text, kBlanks);
    if (t.empty() || t.front() == ';') return {};
    if (t.front() == '[') {
        const size_t close = t.find(']');
        if (close == std::string_view::npos) return {};
        return {Kind::Section, Trim(t.substr(1, close - 1), kBlanks), {}};
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    return {Kind::Key, Trim(t.substr(0, eq), kBlanks), Trim(t.substr(eq + 1), kBlanks)};
}

// Joins texts with one allocation. (Chains of operator+ on temporaries also
// trip a false -Wrestrict warning of GCC 12 at -O3.)
std::string Concat(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (auto part : parts) out.append(part);
    return out;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// One pair of matching quotes around a value is dropped on reading, as the
// Windows profile reader does (so `Path="C:\a b "` keeps its blank).
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) return v.substr(1, v.size() - 2);
    return v;
}

// The text written for a value. A line break inside a value would end the
// line and let the rest pose as another key or section, so CR and LF become
// blanks. A value that reading would change - blanks at either end, or a
// pair of quotes around it - is written inside double quotes, so that it
// reads back exactly as written.
std::string EncodeValue(std::string_view value) {
    std::string v(value);
    for (char& c : v) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (v.empty()) return v;
    const bool edgeBlank = kBlanks.find(v.front()) != std::string_view::npos ||
                           kBlanks.find(v.back()) != std::string_view::npos;
    const bool quoted = v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front();
    if (edgeBlank || quoted) return Concat({"\"", v, "\""});
    return v;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names that a line can hold and that read back as the same name.
bool IsWritableSection(std::string_view section) {
    return !HasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
    return !key.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '[';
}

}  // namespace

std::optional<int> ParseProfileInteger(std::string_view text) {
    std::string_view t = Trim(text, kBlanks);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.starts_with('$')) {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;

    // Decimal must fit an int with its sign; hexadecimal is a 32-bit pattern
    // ($FFFFFFFF is -1), as Delphi's conversion reads it.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull
                                           : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (char c : t) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > limit) return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<int>(bits);  // two's complement, defined since C++20
}

bool IniFile::Load(const std::string& path) {
    if (ReadTextLines(path, lines_)) return true;
    lines_.clear();
    return false;
}

void IniFile::Parse(std::string_view text) {
    lines_ = SplitLines(text);
}

namespace {

// Index range of the first section named `section`: its header line and the
// end of its body (the next header or the end of the document).
struct SectionRange {
    size_t header = 0;
    size_t end = 0;
    bool found = false;
};

SectionRange FindSection(const std::vector<std::string>& lines, std::string_view section) {
    const std::string_view name = Trim(section, kBlanks);
    SectionRange r;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line line = Classify(lines[i]);
        if (line.kind != Kind::Section) continue;
        if (r.found) {
            r.end = i;
            return r;
        }
        if (EqualsNoCase(line.name, name)) {
            r.header = i;
            r.found = true;
        }
    }
    r.end = lines.size();
    return r;
}

}  // namespace

bool IniFile::HasSection(std::string_view section) const {
    return FindSection(lines_, section).found;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const std::string_view name = Trim(key, kBlanks);
    if (name.empty()) return std::nullopt;  // a key that cannot be written cannot be read either
    const SectionRange r = FindSection(lines_, section);
    if (!r.found) return std::nullopt;
    for (size_t i = r.header + 1; i < r.end; ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind == Kind::Key && EqualsNoCase(line.name, name)) return std::string(Unquote(line.value));
    }
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    if (auto v = Get(section, key)) return std::move(*v);
    return std::string(defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const auto v = Get(section, key);
    if (!v) return defaultValue;
    return ParseProfileInteger(*v).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view sectionName = Trim(section, kBlanks);
    const std::string_view keyName = Trim(key, kBlanks);
    if (!IsWritableSection(sectionName) || !IsWritableKey(keyName)) return;
    const std::string encoded = EncodeValue(value);

    const SectionRange r = FindSection(lines_, sectionName);
    if (!r.found) {
        lines_.push_back(Concat({"[", sectionName, "]"}));
        lines_.push_back(Concat({keyName, "=", encoded}));
        return;
    }
    size_t insertAt = r.header + 1;
    for (size_t i = r.header + 1; i < r.end; ++i) {
        const Line line = Classify(lines_[i]);
        if (line.kind == Kind::Key && EqualsNoCase(line.name, keyName)) {
            lines_[i] = Concat({line.name, "=", encoded});  // keeps the name's spelling
            return;
        }
        // New keys go after the last line with content, ahead of the blank
        // lines that separate this section from the next.
        if (!Trim(lines_[i], kBlanks).empty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Concat({keyName, "=", encoded}));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    const SectionRange r = FindSection(lines_, section);
    if (!r.found) return;
    const std::string_view name = Trim(key, kBlanks);
    // Every occurrence in the section goes, so that a later duplicate cannot
    // come to light as the key's value.
    size_t end = r.end;
    for (size_t i = r.header + 1; i < end;) {
        const Line line = Classify(lines_[i]);
        if (line.kind == Kind::Key && EqualsNoCase(line.name, name)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
        } else {
            ++i;
        }
    }
}

std::string IniFile::ToText() const {
    size_t total = 0;
    for (const auto& line : lines_) total += line.size() + 2;
    std::string text;
    text.reserve(total);
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void IniFile::Save(const std::string& path) const {
    // A line read from GBK with bytes GBK cannot decode goes back as the
    // bytes it came from; see EncodeLine.
    WriteTextLines(path, lines_);
}

}  // namespace tavrin::platform
