#include "app/tasks/ResolveUrl.h"

#include "download/HeadRequest.h"
#include "download/Url.h"
#include "platform/Text.h"

namespace tavrin::tasks {

std::string ResolveDownloadUrl(const std::string& url, int timeOutMs, download::ICookieJar* cookies) {
    std::string address(platform::Trim(url));
    const std::string lower = platform::AsciiLower(address);
    if (lower.rfind("http://", 0) != 0) {
        if (address.find("://") != std::string::npos) return download::IsDownloadAddress(address) ? address : "";
        address = "http://" + address;
    }
    const auto target = download::ParseUrl(address);
    if (!target) return {};
    const auto head = download::FetchHead(address, *target, timeOutMs, cookies);
    if (!head) return {};
    const int status = head->StatusCode;
    if (status >= 200 && status <= 299) return address;
    if (status >= 300 && status <= 399) {
        const std::string* location = head->Field("location");
        if (location != nullptr && !location->empty()) {
            // A server may send us anywhere; where it sends us must be a
            // download address as much as the one we asked for.
            std::string next = download::ResolveLocation(address, *location);
            return download::IsDownloadAddress(next) ? next : "";
        }
    }
    return {};
}

}  // namespace tavrin::tasks
