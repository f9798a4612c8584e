#include "download/HttpHeader.h"

#include "platform/Text.h"

namespace tavrin::download {

namespace {

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<int64_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view TrimBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

const std::string* HttpResponseHead::Field(std::string_view name) const {
    for (const auto& [fieldName, value] : Fields) {
        if (platform::EqualsNoCase(fieldName, name)) return &value;
    }
    return nullptr;
}

std::optional<HttpResponseHead> ParseResponseHead(std::string_view text) {
    HttpResponseHead head;
    head.Text = text;

    const size_t lineEnd = text.find('\n');
    const std::string_view status = WithoutCr(text.substr(0, lineEnd));
    const size_t space = status.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const size_t codeEnd = status.find(' ', space + 1);
    const std::string_view code =
        status.substr(space + 1, codeEnd == std::string_view::npos ? std::string_view::npos : codeEnd - space - 1);
    if (code.size() != 3) return std::nullopt;
    for (const char c : code) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    head.StatusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (codeEnd != std::string_view::npos) head.Reason = status.substr(codeEnd + 1);

    size_t pos = lineEnd;
    while (pos != std::string_view::npos && pos < text.size()) {
        const size_t start = pos + 1;
        const size_t end = text.find('\n', start);
        const std::string_view line =
            WithoutCr(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        pos = end;
        if (line.empty()) continue;
        if ((line.front() == ' ' || line.front() == '\t') && !head.Fields.empty()) {
            auto& value = head.Fields.back().second;
            const std::string_view more = TrimBlanks(line);
            if (!more.empty()) value.append(value.empty() ? "" : " ").append(more);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        head.Fields.emplace_back(std::string(line.substr(0, colon)), std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return head;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = TrimBlanks(value);
    constexpr std::string_view kUnit = "bytes";
    if (value.size() <= kUnit.size() || !platform::EqualsNoCase(value.substr(0, kUnit.size()), kUnit)) return std::nullopt;
    value.remove_prefix(kUnit.size());
    if (value.front() != ' ' && value.front() != '\t') return std::nullopt;
    value = TrimBlanks(value);
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = value.substr(0, slash);
    const std::string_view total = value.substr(slash + 1);

    ContentRange out;
    if (total != "*") {
        const auto t = Decimal(total);
        if (!t) return std::nullopt;
        out.Total = *t;
    }
    if (range == "*") {
        // Only an unsatisfiable answer says "*" here, and it names the size.
        if (out.Total < 0) return std::nullopt;
        return out;
    }
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = Decimal(range.substr(0, dash));
    const auto last = Decimal(range.substr(dash + 1));
    if (!first || !last || *last < *first || (out.Total >= 0 && *last >= out.Total)) return std::nullopt;
    out.First = *first;
    out.Last = *last;
    return out;
}

std::optional<std::string> DispositionFilename(std::string_view value) {
    constexpr std::string_view kKey = "filename=";
    const size_t key = platform::AsciiLower(value).find(kKey);
    if (key == std::string::npos) return std::nullopt;
    std::string_view name = value.substr(key + kKey.size());
    if (!name.empty() && name.front() == '"') {
        name.remove_prefix(1);
        name = name.substr(0, name.find('"'));
    } else {
        name = name.substr(0, name.find_first_of(";, \t"));
    }
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return std::nullopt;
    }
    return std::string(name);
}

}  // namespace tavrin::download
