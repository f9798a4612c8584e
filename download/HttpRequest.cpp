#include "download/HttpRequest.h"

#include <ctime>

#include "download/Base64.h"
#include "download/Url.h"
#include "platform/Hex.h"

namespace tavrin::download {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string HeaderValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

void AddLine(std::string& text, std::string_view name, std::string_view value) {
    text.append(name).append(": ").append(HeaderValue(value)).append(kCrLf);
}

bool IsBlank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string RequestLine(const HttpRequestSettings& s) {
    std::string line = s.PostBody ? "POST " : "GET ";
    if (s.UseProxy) {
        const bool ftp = s.SchemePrefix == "ftp://";
        line += s.SchemePrefix;
        if (!ftp && s.UseHttpUser) {
            line += s.HttpUserName + ":" + s.HttpPassword + "@";
        } else if (ftp && s.FtpUserName != kAnonymousUser && s.FtpPassword != kAnonymousPassword) {
            line += s.FtpUserName + ":" + s.FtpPassword + "@";
        }
        line += s.Server;
        if (s.Port != (ftp ? 21 : 80)) line += ":" + std::to_string(s.Port);
    }
    line += EscapePath(s.Path);
    line += " HTTP/1.1";
    return HeaderValue(line);
}

std::string CookieFallback(CivilDate today) {
    return "iscookies=0; hnol%5Fdate=" + std::to_string(today.Year) + "%2D" + std::to_string(today.Month) + "%2D" +
           std::to_string(today.Day);
}

}  // namespace

CivilDate LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string EscapePath(std::string_view path) {
    constexpr const char* kHex = platform::kUpperHexDigits;
    const size_t query = path.find('?');
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<unsigned char>(path[i]);
        if ((b > 0x7D && i < query) || b == ' ') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += path[i];
        }
    }
    return out;
}

std::optional<HttpRequestText> BuildHttpRequest(const HttpRequestSettings& s, ICookieJar* cookies, CivilDate today) {
    std::string text = RequestLine(s);
    text += kCrLf;

    if (s.UseProxy && (s.UseProxyUser || !s.ProxyUserName.empty()))
        AddLine(text, "Proxy-Authorization", "Basic " + Base64Encode(s.ProxyUserName + ":" + s.ProxyPassword));

    if (!s.HostHeader.empty()) {
        AddLine(text, "Host", s.HostHeader);
    } else if (s.Port == 80) {
        AddLine(text, "Host", s.Server);
    } else {
        AddLine(text, "Host", s.Server + ":" + std::to_string(s.Port));
    }

    if (s.UseCookie) {
        std::optional<std::string> jar;
        if (cookies != nullptr) jar = cookies->CookiesFor("http://" + s.Server);
        AddLine(text, "Cookie", jar && !jar->empty() ? *jar : CookieFallback(today));
    }

    AddLine(text, "Accept", s.Accept);

    if (s.PostBody) {
        AddLine(text, "Content-Type", s.PostType);
        AddLine(text, "Content-Length", std::to_string(s.Body.size()));
    }

    if (s.UseReferer) {
        if (!IsBlank(s.Referer)) {
            AddLine(text, "Referer", s.Referer);
        } else {
            AddLine(text, "Referer", "http://" + s.Server + s.Path.substr(0, s.Path.rfind('/') + 1));
        }
    }

    AddLine(text, "User-Agent", s.UserAgent);

    if (s.UseHttpUser)
        AddLine(text, "Authorization", "Basic " + Base64Encode(s.HttpUserName + ":" + s.HttpPassword));

    if (s.StartOffset > 0) AddLine(text, "Range", "bytes=" + std::to_string(s.StartOffset) + "-");

    AddLine(text, "Pragma", "no-cache");
    AddLine(text, "Cache-Control", "no-cache");
    text.append("Connection: ").append(HeaderValue(s.Connection));
    if (text.size() > kMaxRequestHeader) return std::nullopt;
    text.append(kCrLf).append(kCrLf);

    HttpRequestText out;
    if (s.Body.empty()) {
        out.LogText = text.substr(0, text.size() - 4);
    } else {
        text += s.Body;
        out.LogText = text;
    }
    out.Text = std::move(text);
    return out;
}

}  // namespace tavrin::download
