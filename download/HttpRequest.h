#pragma once
// The request text the engine sends once its connection is up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::download {

// Where the engine finds the browser's cookies for a server.
class ICookieJar {
public:
    virtual ~ICookieJar() = default;
    // The Cookie header value for the address ("http://" + server), or
    // nothing when the store has none.
    virtual std::optional<std::string> CookiesFor(const std::string& url) = 0;
};

struct CivilDate {
    int Year = 1970;
    int Month = 1;  // 1..12
    int Day = 1;    // 1..31
};
CivilDate LocalToday();

// The engine fields the request is built from.
struct HttpRequestSettings {
    bool PostBody = false;               // "POST" instead of "GET"
    bool UseProxy = false;               // absolute address in the request line
    std::string SchemePrefix = "http://";  // "ftp://" for an ftp address through the proxy
    std::string Server;
    uint16_t Port = 80;
    std::string Path = "/";
    bool UseHttpUser = false;
    std::string HttpUserName, HttpPassword;
    std::string FtpUserName, FtpPassword;
    // Proxy-Authorization goes out through a proxy when UseProxyUser is set
    // or a proxy user name is set.
    bool UseProxyUser = false;
    std::string ProxyUserName, ProxyPassword;
    std::string HostHeader;  // used verbatim as Host when not empty
    bool UseCookie = false;
    std::string Accept;
    std::string PostType;  // Content-Type of Body when PostBody
    std::string Body;      // appended whenever not empty, also to a GET
    bool UseReferer = false;
    std::string Referer;
    std::string UserAgent;
    int64_t StartOffset = 0;  // Range when above 0
    std::string Connection;
};

struct HttpRequestText {
    std::string Text;     // the bytes to send
    std::string LogText;  // what the engine shows as the sent request (message type 1)
};

// Largest request header (without its closing blank line; the body is
// not counted).
inline constexpr size_t kMaxRequestHeader = 199999;

// Builds the request. `cookies` may be null (the fallback Cookie line is
// used); `today` dates that fallback. CR and LF are dropped from header
// values, so no setting or cookie can start a header line of its own.
// Nothing when the header would be longer than kMaxRequestHeader: a cut
// request line would ask the server for some other resource.
std::optional<HttpRequestText> BuildHttpRequest(const HttpRequestSettings& settings, ICookieJar* cookies,
                                                CivilDate today);

// Every byte above "}" (0x7D) before the first "?", and every blank, becomes
// "%" and two upper-case hex digits (a blank would end the request target);
// everything else is sent as it is.
std::string EscapePath(std::string_view path);

}  // namespace tavrin::download
