#pragma once
// The decisions of the resource browser: which navigations of a tab become
// download requests, where a page's new windows go, what a tab's caption
// says and when it starts intercepting, what the decision thread does with
// a resolved address, and the start page. Pure functions of texts; the Qt
// browser tabs call them from their navigation events.
//
// Wherever an address is tested for "http://", "https://" counts the same
// (the engine fetches both).
#include <string>
#include <string_view>

namespace tavrin::site {

// The caption of a tab until its first top-level document completes.
inline constexpr std::string_view kLoadingCaption = "载入中.. ";
// The caption for a document without a title.
inline constexpr std::string_view kUntitledCaption = "Dovral   ";
// The site's brand word that marks its own detail pages.
inline constexpr std::string_view kSiteBrandWord = "mirvex";

// True when `address`, with blanks and control characters trimmed at both
// ends, begins with "http://" or "https://" (scheme case ignored).
bool IsWebAddress(std::string_view address);

// Before-navigate of a tab: true when the navigation is cancelled and the
// address goes to the download decision instead. Only an armed tab
// intercepts, and only a web address whose lower-cased form contains
// "/down" or whose last four characters are a phone file suffix.
bool InterceptsNavigation(std::string_view address, bool armed);

// Where the hidden browser sends a new window's navigation.
enum class TNewWindowRoute {
    LoadHidden,      // not a web address: it loads invisibly, nothing else
    InfoWindow,      // a detail page of the site: ShowInfoWindow (TnewWeb)
    DownloadOrPage,  // anything else: the download decision
};
// The lower-cased address contains "detail" and the brand word "mirvex",
// each after its first character, for a detail page.
TNewWindowRoute RouteNewWindow(std::string_view address);

// The decision thread, before asking the server: an address whose last four
// characters are a phone file suffix is used as it is; any other is
// resolved first.
bool NeedsResolving(std::string_view address);

// The decision thread, after resolving.
struct TDownloadDecision {
    enum class Kind {
        OpenTab,   // not a file: the address as it was before resolving opens in a new tab
        Download,  // a file: TnewWeb closes, then a download of `address`
    };
    Kind kind;
    std::string address;

    bool operator==(const TDownloadDecision&) const = default;
};
// `resolved` is what the resolver gave (empty when it failed, and then the
// address stays unresolved); a phone file suffix on it means a download.
TDownloadDecision DecideDownloadOrPage(std::string_view original, std::string_view resolved);

// The caption for a document title: a title of at most 6 characters
// followed by three spaces ("Dovral   " for none); a longer one's first 5
// characters followed by ".. ". Characters are counted in UTF-8 code
// points, so a Chinese title is cut between characters, never inside one.
std::string TabCaption(std::string_view title);

// A tab's caption and its armed flag.
struct TTabState {
    std::string caption{kLoadingCaption};
    bool armed = false;

    bool operator==(const TTabState&) const = default;
};
// Document complete: only the top-level document (its address equals the
// tab's current location) sets the caption from its title and arms the
// tab; a frame changes nothing. A tab stays armed.
void CompleteDocument(TTabState& tab, std::string_view completedAddress, std::string_view location,
                      std::string_view title);

// The tab control's own close button: the last tab is kept and goes to the
// start page; otherwise the active tab closes. (A tab's close picture
// always closes its tab.)
enum class TCloseButtonAction { ShowStartPage, CloseActiveTab };
TCloseButtonAction CloseButtonAction(int tabCount);

// A page of the site: the site address (a setting, "http://host[:port]"
// with or without a path) joined to `path` with exactly one "/".
std::string SitePage(std::string_view siteAddress, std::string_view path);
// The built-in start page: the site's "minisite.php".
std::string StartPageAddress(std::string_view siteAddress);

}  // namespace tavrin::site
