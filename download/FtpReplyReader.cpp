// Framing of FTP control replies (see the header).
#include "download/FtpReplyReader.h"

namespace tavrin::download {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithCode(std::string_view line) {
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A line end is LF; a CR right before it belongs to the line end.
std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

bool FtpReplyReader::Feed(std::string_view bytes, std::vector<std::string>& replies) {
    while (!failed_ && !bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf);
        line_.append(piece);
        // The delivered reply holds the finished lines, this line and its CR LF.
        if (reply_.size() + WithoutCr(line_).size() + 2 > kMaxReplySize) {
            failed_ = true;
            line_ = std::string();
            reply_ = std::string();
            openCode_.clear();
            break;
        }
        if (lf == std::string_view::npos) break;
        TakeLine(WithoutCr(line_), replies);
        line_.clear();
        bytes.remove_prefix(lf + 1);
    }
    return !failed_;
}

void FtpReplyReader::TakeLine(std::string_view line, std::vector<std::string>& replies) {
    if (openCode_.empty()) {
        if (IsBlank(line)) return;
        if (StartsWithCode(line) && line.size() > 3 && line[3] == '-') {
            openCode_ = line.substr(0, 3);
            reply_.assign(line).append("\r\n");
            return;
        }
        replies.push_back(std::string(line) + "\r\n");
        return;
    }
    reply_.append(line).append("\r\n");
    const bool closes = line.substr(0, 3) == openCode_ && (line.size() == 3 || line[3] == ' ');
    if (closes) {
        replies.push_back(std::move(reply_));
        reply_.clear();
        openCode_.clear();
    }
}

}  // namespace tavrin::download
