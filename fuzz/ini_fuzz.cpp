// links: tavrin_platform
// INI documents: parsing any bytes, reading any names, and writing a value
// that must read back as written, from the same document and from its text.
//
// The first three lines of the input name a section, a key and a value to
// write; the whole input is also the document.
#include "platform/IniFile.h"
#include "platform/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using tavrin::platform::IniFile;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string text = tavrin::platform::DecodeFileText(input);
    std::vector<std::string> head = tavrin::platform::SplitLines(text);
    head.resize(3);
    const std::string& section = head[0];
    const std::string& key = head[1];
    const std::string& value = head[2];

    IniFile ini;
    ini.Parse(text);

    // Reads agree with each other.
    const auto got = ini.Get(section, key);
    const int number = ini.ReadInteger(section, key, 12345);
    const auto parsed = got ? tavrin::platform::ParseProfileInteger(*got) : std::nullopt;
    Check(number == (parsed ? *parsed : 12345));
    Check(ini.ReadBool(section, key, true) == (got && parsed ? *parsed != 0 : true));
    Check(ini.ReadString(section, key, "\x01") == (got ? *got : "\x01"));

    // The text of a document parses back into the same document.
    const std::string before = ini.ToText();
    IniFile again;
    again.Parse(before);
    Check(again.ToText() == before);

    // A written value reads back as written, line breaks turned to blanks;
    // names that a line cannot hold are neither written nor found.
    std::string expected = value;
    for (char& c : expected) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    ini.WriteString(section, key, value);
    const auto written = ini.Get(section, key);
    Check(!written || *written == expected);
    Check(written || ini.ToText() == before);
    IniFile reread;
    reread.Parse(ini.ToText());
    Check(reread.Get(section, key) == written);

    ini.DeleteKey(section, key);
    Check(!ini.Get(section, key));
    return 0;
}
