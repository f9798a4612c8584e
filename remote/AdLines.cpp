#include "remote/AdLines.h"

#include <algorithm>

#include "platform/Text.h"
#include "remote/AdRotation.h"

namespace tavrin::remote {

namespace {
constexpr std::string_view kClickUrl = "clickurl=";
}

TAdLine SplitAdLine(std::string_view line) {
    TAdLine out;
    if (line.empty()) return out;
    out.kind = line[0];
    const auto mark = line.find(kClickUrl);
    if (mark == std::string_view::npos) {
        // Part 2 from character 9 (index 8).
        if (line.size() > 8) out.part2 = std::string(line.substr(8));
        return out;
    }
    if (mark > 9) out.part1 = std::string(line.substr(9, mark - 9));
    out.part2 = std::string(line.substr(mark + kClickUrl.size()));
    return out;
}

std::vector<std::string> ConfigLines(std::string_view bytes) {
    std::string clean(bytes);
    // NUL bytes are dropped before decoding, so they never reach the decoder.
    std::erase(clean, '\0');
    std::vector<std::string> lines = platform::DecodeTextLines(clean);
    for (std::string& line : lines) {
        if (line.size() > kMaxLineLength) line.clear();
    }
    return lines;
}

std::string AdFileName(std::string_view url) {
    const auto cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    const auto slash = url.rfind('/');
    std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
    // Each of these names would resolve to the folder itself or to its parent.
    if (name.empty() || name == "." || name == "..") return {};
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') return {};
    }
    return name;
}

TBannerLink BannerLinkOf(std::string_view part1) {
    TBannerLink link;
    // "3Home" gives button 3 with caption "Home"; a leading '0' or '9' gives number 0.
    if (part1.empty() || part1[0] < '1' || part1[0] > '8') return link;
    link.number = part1[0] - '0';
    link.caption = std::string(part1.substr(1));
    return link;
}

bool UpdateOffered(const std::vector<std::string>& lines) {
    return lines.size() >= 2 && lines[0] != kProgramVersion && !lines[1].empty();
}

bool UpdateCheckReadable(const std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    // A single line equal to our version is readable, since no update address is then needed.
    return lines[0] == kProgramVersion || lines.size() >= 2;
}

void TAdRotation::ArmPopup(std::string text, std::string address) {
    adText_ = std::move(text);
    adClickUrl_ = std::move(address);
    popupArmed_ = true;
}

}  // namespace tavrin::remote
