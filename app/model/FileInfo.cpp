/*
 * Turns file entries into TAB-joined lines and back, checks lines cheaply without building an
 * entry, and builds the texts shown for an entry: size, time, file name and state labels.
 * EncodeEntry writes the fields in the order in which StoreField reads them by index, and
 * AppendText cleans the text fields on the way. The parsers come in two layers: the Try forms
 * return false and serve PeekEntryLine, while the Parse forms throw EDecodeError and serve
 * DecodeEntry.
 */
#include "app/model/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace tavrin::model {
namespace {

// DecodeEntry stops after index 13, so a line needs all fourteen TABs to fill Spare3.
constexpr int kStoredFields = 14;  // ProgressText is never read back

void AppendText(std::string& out, std::string_view text) {
    // A first scan lets clean text, the common case, be appended in one call; only text holding
    // TAB, CR or LF is copied byte by byte.
    bool clean = true;
    for (char c : text) clean = clean && c != '\t' && c != '\r' && c != '\n';
    if (clean) {
        out.append(text);
        return;
    }
    for (char c : text) out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool TryParseInteger(std::string_view text, int& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An empty text or a lone sign has no digits and is rejected.
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        // Checking before each digit keeps value below about 2.1e10, well inside long long.
        // 2147483648 itself is let through so that "-2147483648" parses, while "2147483648" then
        // fails the range check below.
        if (!IsDigit(text[i]) || value > 2147483648LL) return false;
        value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value < -2147483648LL || value > 2147483647LL) return false;
    out = static_cast<int>(value);
    return true;
}

bool TryParseBoolean(std::string_view text, bool& out) {
    if (platform::EqualsNoCase(text, "true") || platform::EqualsNoCase(text, "false")) {
        // Both words already passed the match, so the length tells them apart: "True" has 4
        // letters, "FALSE" has 5.
        out = text.size() == 4;
        return true;
    }
    std::size_t i = 0;
    // A sign is allowed and then ignored: "-1", which EncodeEntry writes for true, is non-zero;
    // "-0" and "000" read as false, and a lone sign fails.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    bool nonZero = false;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        nonZero = nonZero || text[i] != '0';
    }
    out = nonZero;
    return true;
}

int ParseInteger(std::string_view text) {
    int value = 0;
    if (!TryParseInteger(text, value))
        throw EDecodeError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

bool ParseBoolean(std::string_view text) {
    bool value = false;
    if (!TryParseBoolean(text, value))
        throw EDecodeError("'" + std::string(text) + "' is not a valid boolean value");
    return value;
}

// The indexes follow EncodeEntry's field order; DecodeEntry never passes more than 13, and the
// default case stores nothing.
void StoreField(TFileInfo& e, int index, std::string_view text) {
    switch (index) {
        case 0: e.Reserved = ParseInteger(text); break;
        case 1: e.State = ParseInteger(text); break;
        case 2: e.Title.assign(text); break;
        case 3: e.FileName.assign(text); break;
        case 4: e.FilePath.assign(text); break;
        case 5: e.DownUrl.assign(text); break;
        case 6: e.InfoUrl.assign(text); break;
        case 7: e.SizeText.assign(text); break;
        case 8: e.CreateTime.assign(text); break;
        case 9: e.Marked = ParseBoolean(text); break;
        case 10: e.IconPath.assign(text); break;
        case 11: e.Spare1.assign(text); break;
        case 12: e.Spare2.assign(text); break;
        case 13: e.Spare3.assign(text); break;
        default: break;
    }
}

std::string TwoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

}  // namespace

std::string EncodeEntry(const TFileInfo& e) {
    std::string out;
    // The 64 bytes cover the two integers, the Marked text and the 14 TABs.
    out.reserve(64 + e.Title.size() + e.FileName.size() + e.FilePath.size() + e.DownUrl.size() +
                e.InfoUrl.size() + e.SizeText.size() + e.CreateTime.size() + e.IconPath.size() +
                e.Spare1.size() + e.Spare2.size() + e.Spare3.size() + e.ProgressText.size());
    out += std::to_string(e.Reserved);
    out += '\t';
    out += std::to_string(e.State);
    for (const std::string* field : {&e.Title, &e.FileName, &e.FilePath, &e.DownUrl, &e.InfoUrl,
                                     &e.SizeText, &e.CreateTime}) {
        out += '\t';
        AppendText(out, *field);
    }
    out += '\t';
    // "-1" reads back as true because TryParseBoolean takes any non-zero number as true.
    out += e.Marked ? "-1" : "0";
    for (const std::string* field : {&e.IconPath, &e.Spare1, &e.Spare2, &e.Spare3, &e.ProgressText}) {
        out += '\t';
        AppendText(out, *field);
    }
    return out;
}

void DecodeEntry(std::string_view line, TFileInfo& entry) {
    std::size_t start = 0;
    for (int field = 0; field < kStoredFields; ++field) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return;  // unterminated fields keep their value
        // A parse failure throws out of the loop, so the fields after it keep their old values.
        StoreField(entry, field, line.substr(start, tab - start));
        start = tab + 1;
    }
}

bool EntryLineDecodes(std::string_view line) { return PeekEntryLine(line, nullptr, nullptr); }

bool PeekEntryLine(std::string_view line, int* state, bool* marked) {
    // Only Reserved, State and Marked can fail; the fields after Marked are
    // text.
    constexpr int kLastChecked = 9;
    // Defaults are set first so that an early return on a short line still reports 0 and false.
    if (state) *state = 0;
    if (marked) *marked = false;
    std::size_t start = 0;
    // Fields 2..8 are text and are only skipped; nothing after field 9 can fail, so the loop ends
    // there.
    for (int field = 0; field <= kLastChecked; ++field) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return true;
        std::string_view text = line.substr(start, tab - start);
        int number = 0;
        bool flag = false;
        if ((field == 0 || field == 1) && !TryParseInteger(text, number)) return false;
        if (field == 1 && state) *state = number;
        if (field == 9 && !TryParseBoolean(text, flag)) return false;
        if (field == 9 && marked) *marked = flag;
        start = tab + 1;
    }
    return true;
}

std::string SizeToTextForSize(long long n) {
    if (n < 0) return "无效";
    if (n == 0) return "空";
    if (n < 1000) return std::to_string(n) + "B";
    if (n < 1000000) return std::to_string(n / 1000) + "K";
    // Example: 1234567 gives 1, then 234567 / 10000 = 23, so the result is "1.23M"; 999999 gives
    // "999K" because the division truncates.
    return std::to_string(n / 1000000) + "." + TwoDigits(static_cast<int>((n % 1000000) / 10000)) + "M";
}

std::string SizeToText(const std::string& path) {
    // Look before opening: opening a device or a pipe can block or have side
    // effects, and neither has a size worth showing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "无效";
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return "无效";
    // fstat on the opened descriptor checks the file that was actually opened, which need not be
    // the one stat saw if the path changed in between.
    const bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    return ok ? SizeToTextForSize(static_cast<long long>(st.st_size)) : "无效";
}

std::string FormatTimeText(const std::tm& tm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string LocalTimeText(std::time_t t) {
    std::tm tm {};
    // On failure, a zeroed tm prints as "1900-01-00 00:00:00".
    if (::localtime_r(&t, &tm) == nullptr) return FormatTimeText(std::tm {});
    return FormatTimeText(tm);
}

std::string NowTimeText() { return LocalTimeText(std::time(nullptr)); }

std::string FileNameOfPath(std::string_view path) {
    // Example: "C:\\dir\\a.txt" gives "a.txt"; a path that ends in a separator gives an empty
    // name.
    std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string MakeLocalEntryLine(const std::string& path, int state) {
    TFileInfo e;
    e.State = state;
    e.FileName = FileNameOfPath(path);
    e.Title = e.FileName;
    e.FilePath = path;
    e.SizeText = SizeToText(path);
    e.CreateTime = NowTimeText();
    e.Marked = true;
    return EncodeEntry(e);
}

std::string MakeDownloadEntryLine(const std::string& title, const std::string& path, int state,
                                  const std::string& downUrl, const std::string& infoUrl,
                                  const std::string& sizeText, const std::string& iconPath) {
    TFileInfo e;
    e.State = state;
    e.Title = title;
    e.FileName = FileNameOfPath(path);
    e.FilePath = path;
    e.DownUrl = downUrl;
    e.InfoUrl = infoUrl;
    e.SizeText = sizeText;
    e.CreateTime = NowTimeText();
    e.Marked = true;
    e.IconPath = iconPath;
    return EncodeEntry(e);
}

std::string RowStateLabel(int state, std::string_view progressText) {
    switch (state) {
        // Only state 0 carries the progress text, appended to its label.
        case 0: return "下载" + std::string(progressText);
        case 1: return "待发送";
        case 2: return "发送成功";
        case 3: return "发送失败";
        case 4: return "下载失败";
        case 5: return "回收站";
        case 6: return "不存在";
        default: return {};
    }
}

std::string RecycleStateLabel(int state) {
    // State 0 gets its own label without progress; every other state reuses the row label.
    return state == 0 ? std::string("下载中") : RowStateLabel(state, {});
}

std::string PropertiesStateLabel(int state) {
    if (state == 0) return "状态:下载中 ";
    std::string label = RowStateLabel(state, {});
    // An unknown state stays empty rather than becoming a bare prefix.
    return label.empty() ? label : "状态:" + label;
}

}  // namespace tavrin::model
