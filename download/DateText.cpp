#include "download/DateText.h"

#include <optional>
#include <vector>

#include "platform/Text.h"

namespace tavrin::download {

namespace {

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<int> Number(std::string_view s, size_t maxDigits) {
    if (!AllDigits(s) || s.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (const char c : s) value = value * 10 + (c - '0');
    return value;
}

int MonthNumber(std::string_view name) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string key = platform::AsciiLower(name.substr(0, 3));
    for (int i = 0; i < 12; ++i) {
        if (key == kMonths[i]) return i + 1;
    }
    return 1;
}

// "H:MM:SS" or "HH:MM:SS".
bool IsTime(std::string_view s) {
    const size_t first = s.find(':');
    const size_t second = s.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    const auto hours = Number(s.substr(0, first), 2);
    const auto minutes = s.substr(first + 1, second - first - 1);
    const auto seconds = s.substr(second + 1);
    return hours && *hours < 24 && minutes.size() == 2 && AllDigits(minutes) && seconds.size() == 2 &&
           AllDigits(seconds);
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t start = s.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        const size_t end = s.find(' ', start);
        words.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        pos = end == std::string_view::npos ? s.size() : end;
    }
    return words;
}

// "15 Nov 1995 06:25:24" or "15-Nov-95 06:25:24" (the weekday and " GMT"
// already removed).
std::optional<std::string> HttpDate(std::string_view s) {
    const auto words = Words(s);
    std::string_view day, month, year, time;
    bool twoDigitYear = false;
    if (words.size() == 4) {
        day = words[0], month = words[1], year = words[2], time = words[3];
    } else if (words.size() == 2) {
        const size_t dash1 = words[0].find('-');
        const size_t dash2 = words[0].find('-', dash1 == std::string_view::npos ? 0 : dash1 + 1);
        if (dash1 == std::string_view::npos || dash2 == std::string_view::npos) return std::nullopt;
        day = words[0].substr(0, dash1);
        month = words[0].substr(dash1 + 1, dash2 - dash1 - 1);
        year = words[0].substr(dash2 + 1);
        time = words[1];
        twoDigitYear = year.size() == 2;
    } else {
        return std::nullopt;
    }
    const auto dayNumber = Number(day, 2);
    auto yearNumber = Number(year, 4);
    if (!dayNumber || *dayNumber < 1 || *dayNumber > 31 || !yearNumber || month.size() < 3 || !IsTime(time))
        return std::nullopt;
    if (twoDigitYear) *yearNumber += *yearNumber < 70 ? 2000 : 1900;
    return std::to_string(*yearNumber) + "-" + std::to_string(MonthNumber(month)) + "-" +
           std::to_string(*dayNumber) + " " + std::string(time);
}

// "FTP " + "YYYYMMDDhhmmss" (an MDTM answer may carry fractions after it).
std::optional<std::string> FtpDate(std::string_view s) {
    if (s.size() < 18) return std::nullopt;
    const std::string_view d = s.substr(4, 14);
    if (!AllDigits(d)) return std::nullopt;
    std::string out;
    out.append(d.substr(0, 4)).append("-").append(d.substr(4, 2)).append("-").append(d.substr(6, 2));
    out.append(" ").append(d.substr(8, 2)).append(":").append(d.substr(10, 2)).append(":").append(d.substr(12, 2));
    return out;
}

std::string TwoDigits(int v) {
    return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

}  // namespace

std::string FormatDateTime(const std::tm& local) {
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + " " + TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" +
           TwoDigits(local.tm_sec);
}

std::string LocalNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatDateTime(local);
}

std::string NormalizeDate(std::string_view lastModified, const std::function<std::string()>& nowText) {
    const std::string_view value = platform::Trim(lastModified);
    std::optional<std::string> result;
    if (value.size() > 4 && platform::EqualsNoCase(value.substr(value.size() - 3), "gmt")) {
        const size_t comma = value.find(", ");
        if (comma != std::string_view::npos && comma + 2 <= value.size() - 4)
            result = HttpDate(value.substr(comma + 2, value.size() - 4 - (comma + 2)));
    } else if (value.size() >= 3 && platform::EqualsNoCase(value.substr(0, 3), "ftp")) {
        result = FtpDate(value);
    }
    return result ? *result : nowText();
}

}  // namespace tavrin::download
