#include "site/PageCommand.h"

#include "download/Base64.h"
#include "platform/Text.h"

#include <array>
#include <cstddef>

namespace tavrin::site {
namespace {

constexpr std::size_t kWordLength = 5;  // "bdown", "bfile", ...

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value of marker `i` of the fixed order in `text`.
std::string MarkerValue(std::string_view text, std::size_t i) {
    static constexpr std::array<std::string_view, 4> kMarkers = {"&durl=", "&iurl=", "&name=", "&iico="};
    const std::size_t at = text.find(kMarkers[i]);
    if (at == std::string_view::npos) return {};
    const std::size_t begin = at + kMarkers[i].size();
    if (i + 1 == kMarkers.size()) return std::string(text.substr(begin));
    const std::size_t next = text.find(kMarkers[i + 1]);
    if (next == std::string_view::npos || next < begin) return {};
    return std::string(text.substr(begin, next - begin));
}

TDownloadCommand ParseDownload(std::string_view command) {
    const std::string lower = AsciiLower(command);
    const std::string_view rest = std::string_view(lower).substr(kPageScheme.size() + kWordLength);
    TDownloadCommand out{MarkerValue(rest, 0), MarkerValue(rest, 1), MarkerValue(rest, 2), MarkerValue(rest, 3)};
    // UTF-8 is the code page here; a title that is not UTF-8 came from a
    // page in GBK. Decoding never gives an empty text for a non-empty value,
    // so the undecoded value is never needed in its place.
    out.name = platform::DecodeLine(out.name);
    return out;
}

TLocalFilesCommand ParseLocalFiles(std::string_view rest) {
    TLocalFilesCommand out;
    for (std::size_t cut = rest.find('<'); cut != std::string_view::npos; cut = rest.find('<')) {
        out.paths.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    return out;
}

}  // namespace

bool IsPageCommand(std::string_view text) {
    return text.size() >= kPageScheme.size() && AsciiLower(text.substr(0, kPageScheme.size())) == kPageScheme;
}

std::string DecodePageCommand(std::string_view text) {
    if (text.find(kPageScheme) == std::string_view::npos || text.find('.') != std::string_view::npos)
        return std::string(text);
    return std::string(kPageScheme) + download::Base64Decode(text.substr(kPageScheme.size()));
}

TPageCommand ParsePageCommand(std::string_view text) {
    const std::string command = DecodePageCommand(text);
    const std::size_t wordEnd = kPageScheme.size() + kWordLength;
    if (command.size() < wordEnd) return {};
    const std::string word = AsciiLower(std::string_view(command).substr(0, wordEnd));
    const std::string_view rest = std::string_view(command).substr(wordEnd);
    const std::string_view verb = std::string_view(word).substr(kPageScheme.size());
    if (word.compare(0, kPageScheme.size(), kPageScheme) != 0) return {};
    if (verb == "bdown") return ParseDownload(command);
    if (verb == "bfile") return ParseLocalFiles(rest);
    if (verb == "btext") return TTextNoteCommand{std::string(rest)};
    if (verb == "binfo") return TInfoCommand{std::string(rest)};
    return {};
}

}  // namespace tavrin::site
