#include "site/BrowserRules.h"

#include "platform/Text.h"
#include "site/FileKinds.h"

#include <cstddef>

namespace tavrin::site {
namespace {

bool ContainsAfterFirst(std::string_view text, std::string_view word) {
    return text.find(word, 1) != std::string_view::npos;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
    const std::string lower = platform::AsciiLower(platform::TrimControl(address).substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

bool InterceptsNavigation(std::string_view address, bool armed) {
    if (!armed || !IsWebAddress(address)) return false;
    const std::string_view trimmed = platform::TrimControl(address);
    return platform::AsciiLower(trimmed).find("/down") != std::string::npos || IsPhoneFileSuffix(trimmed);
}

TNewWindowRoute RouteNewWindow(std::string_view address) {
    if (!IsWebAddress(address)) return TNewWindowRoute::LoadHidden;
    const std::string lower = platform::AsciiLower(address);
    if (ContainsAfterFirst(lower, "detail") && ContainsAfterFirst(lower, kSiteBrandWord))
        return TNewWindowRoute::InfoWindow;
    return TNewWindowRoute::DownloadOrPage;
}

bool NeedsResolving(std::string_view address) { return !IsPhoneFileSuffix(address); }

TDownloadDecision DecideDownloadOrPage(std::string_view original, std::string_view resolved) {
    const std::string_view address = resolved.empty() ? original : resolved;
    if (!IsPhoneFileSuffix(address)) return {TDownloadDecision::Kind::OpenTab, std::string(original)};
    return {TDownloadDecision::Kind::Download, std::string(address)};
}

std::string TabCaption(std::string_view title) {
    // The title is the browser's text, UTF-8: a character starts at every
    // byte that is no continuation byte.
    std::size_t characters = 0, fifthEnd = title.size();
    for (std::size_t i = 0; i < title.size(); ++i) {
        if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
        if (characters == 5) fifthEnd = i;
        ++characters;
    }
    if (title.empty()) return std::string(kUntitledCaption);
    if (characters <= 6) return std::string(title) + "   ";
    return std::string(title.substr(0, fifthEnd)) + ".. ";
}

void CompleteDocument(TTabState& tab, std::string_view completedAddress, std::string_view location,
                      std::string_view title) {
    if (completedAddress != location) return;
    tab.caption = TabCaption(title);
    tab.armed = true;
}

TCloseButtonAction CloseButtonAction(int tabCount) {
    return tabCount <= 1 ? TCloseButtonAction::ShowStartPage : TCloseButtonAction::CloseActiveTab;
}

std::string SitePage(std::string_view siteAddress, std::string_view path) {
    while (siteAddress.ends_with('/')) siteAddress.remove_suffix(1);
    while (path.starts_with('/')) path.remove_prefix(1);
    return std::string(siteAddress) + "/" + std::string(path);
}

std::string StartPageAddress(std::string_view siteAddress) { return SitePage(siteAddress, "minisite.php"); }

}  // namespace tavrin::site
