// Values taken out of FTP replies (see the header).
#include "download/FtpReplyFields.h"

#include <climits>

namespace tavrin::download {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != prefix[i]) return false;
    }
    return true;
}

// One number 0..255 of a 227 address: one to three digits, blanks ahead
// allowed (a few servers write "(10, 0, 0, 1, 4, 5)").
std::optional<int> AddressByte(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits])) {
        if (++digits > 3) return std::nullopt;
        value = value * 10 + (text[digits - 1] - '0');
    }
    if (digits == 0 || value > 255) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

}  // namespace

int FtpReplyCode(std::string_view reply) {
    long long code = 0;
    for (char c : reply) {
        if (!IsDigit(c)) break;
        code = code * 10 + (c - '0');
        if (code > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(code);
}

std::optional<int64_t> LeadingNumber(std::string_view text) {
    if (text.empty() || !IsDigit(text.front())) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) break;
        const int digit = c - '0';
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<PassiveAddress> ParsePassiveReply(std::string_view reply) {
    const std::size_t at = reply.find("227 ");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view text = reply.substr(at + 4);
    text = text.substr(0, text.find_first_of("\r\n"));

    const std::size_t open = text.find('(');
    const bool inParentheses = open != std::string_view::npos;
    if (inParentheses) {
        text.remove_prefix(open + 1);
    } else {
        std::size_t first = 0;
        while (first < text.size() && !IsDigit(text[first])) ++first;
        text.remove_prefix(first);
    }

    int values[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != ',') return std::nullopt;
            text.remove_prefix(1);
        }
        const std::optional<int> value = AddressByte(text);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (inParentheses ? (text.empty() || text.front() != ')')
                      : (!text.empty() && (text.front() == ',' || IsDigit(text.front())))) {
        return std::nullopt;
    }

    PassiveAddress address;
    address.host = std::to_string(values[0]) + "." + std::to_string(values[1]) + "." +
                   std::to_string(values[2]) + "." + std::to_string(values[3]);
    address.port = static_cast<uint16_t>(values[4] * 256 + values[5]);
    if (address.port == 0) return std::nullopt;
    return address;
}

std::optional<int64_t> OpeningReplyLength(std::string_view reply) {
    std::size_t end = reply.size();
    while (end > 0) {
        const std::size_t open = reply.rfind('(', end - 1);
        if (open == std::string_view::npos) break;
        std::string_view inside = reply.substr(open + 1);
        std::size_t digits = 0;
        while (digits < inside.size() && IsDigit(inside[digits])) ++digits;
        if (digits > 0 && StartsWithNoCase(inside.substr(digits), " byte")) {
            return LeadingNumber(inside);
        }
        end = open;
    }
    return std::nullopt;
}

std::string_view WithoutFinalLineEnd(std::string_view reply) {
    if (!reply.empty() && reply.back() == '\n') reply.remove_suffix(1);
    if (!reply.empty() && reply.back() == '\r') reply.remove_suffix(1);
    return reply;
}

}  // namespace tavrin::download
