#pragma once
// A response header taken apart: status line and fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::download {

// `s` without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view s);
// A decimal number of 1 to 18 digits (below 10^18), nothing else.
std::optional<int64_t> Decimal(std::string_view text);

struct HttpResponseHead {
    int StatusCode = 0;
    std::string Reason;  // the status line after the code and its space ("Not Found")
    std::string Text;    // status line and fields as received, without the closing blank line
    std::vector<std::pair<std::string, std::string>> Fields;  // name, value without surrounding blanks

    // The value of the first field of that name (case ignored), or null.
    const std::string* Field(std::string_view name) const;
};

// `text` is the header up to, not including, its closing blank line. The
// status code is the word after the first space and must be three digits;
// otherwise there is no head. A field line folded onto the next line
// (starting with a blank) continues the previous value; lines without ":"
// are skipped.
std::optional<HttpResponseHead> ParseResponseHead(std::string_view text);

// A Content-Range value (RFC 9110 14.4): "bytes FIRST-LAST/TOTAL",
// "bytes FIRST-LAST/*" or, in a 416 answer, "bytes */TOTAL".
struct ContentRange {
    int64_t First = -1;  // -1: no range ("bytes */TOTAL")
    int64_t Last = -1;
    int64_t Total = -1;  // -1: unknown ("*")
};

// Nothing for any other form: another unit, a number of more than 18
// digits, LAST before FIRST, or LAST not below TOTAL. The unit's case and
// blanks around the value are ignored.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// The file name of a Content-Disposition value: the text after
// "filename=", cut before the first ";", "," or blank, or the text between
// quotes when it is quoted. Only the last segment after "/" or "\" is kept,
// so a server cannot point outside the download folder; nothing when there
// is no usable name ("", ".", "..", control characters).
std::optional<std::string> DispositionFilename(std::string_view value);

}  // namespace tavrin::download
