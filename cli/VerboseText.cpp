#include "cli/VerboseText.h"

#include <cctype>

namespace tavrin::cli {
namespace {

constexpr std::string_view kMask = "****";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// "scheme://user:password@host..." -> "scheme://user:****@host...", for
// every address in the line.
std::string MaskUrlPasswords(std::string line) {
    size_t from = 0;
    while ((from = line.find("://", from)) != std::string::npos) {
        const size_t start = from + 3;
        const size_t hostEnd = line.find_first_of("/ \t", start);
        const size_t authority = (hostEnd == std::string::npos ? line.size() : hostEnd) - start;
        const size_t at = line.rfind('@', start + authority);
        if (at != std::string::npos && at >= start && at < start + authority) {
            const size_t colon = line.find(':', start);
            if (colon != std::string::npos && colon < at) line.replace(colon + 1, at - colon - 1, kMask);
        }
        from = start;
    }
    return line;
}

std::string MaskLine(std::string_view line) {
    for (const std::string_view header : {"Authorization:", "Proxy-Authorization:"}) {
        if (!StartsWithNoCase(line, header)) continue;
        // Keep the name and the scheme word ("Basic"), hide the credentials.
        size_t pos = header.size();
        while (pos < line.size() && line[pos] == ' ') ++pos;
        const size_t schemeEnd = line.find(' ', pos);
        const std::string_view kept = schemeEnd == std::string_view::npos ? line.substr(0, header.size())
                                                                          : line.substr(0, schemeEnd);
        return std::string(kept) + " " + std::string(kMask);
    }
    if (StartsWithNoCase(line, "PASS ")) return "PASS " + std::string(kMask);
    return MaskUrlPasswords(std::string(line));
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string clean;
        for (char c : line) {
            if (c != '\r') clean += c;
        }
        out += MaskLine(clean);
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

}  // namespace tavrin::cli
