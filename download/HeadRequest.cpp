// One HEAD request to an http:// server, outside a transfer.
#include "download/HeadRequest.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "download/DownloadSettings.h"
#include "download/HttpRequest.h"
#include "download/SocketOps.h"
#include "platform/MessageLoop.h"
#include "platform/UniqueFd.h"

namespace tavrin::download {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on the socket until the deadline, handling the
// caller's messages meanwhile.
bool WaitSocket(int fd, short events, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    return platform::MessageLoop::WaitForFd(fd, events, static_cast<int>(left)) ==
           platform::MessageLoop::FdWait::Ready;
}

// The head as it came, up to its blank line or kMaxHeadAnswerBytes;
// nothing on a failure or the time limit.
std::optional<std::string> Exchange(const ParsedUrl& target, const std::string& request, Clock::time_point deadline) {
    const ResolvedAddress address = ResolveIPv4(target.Server);
    if (address.error != 0) return std::nullopt;
    platform::UniqueFd socket(NewStreamSocket());
    if (!socket.valid()) return std::nullopt;
    if (StartConnect(socket.get(), address.address, target.Port) != 0) return std::nullopt;
    if (!WaitSocket(socket.get(), POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;

    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitSocket(socket.get(), POLLOUT, deadline)) return std::nullopt;
        } else if (n < 0 && errno != EINTR) {
            return std::nullopt;
        }
    }

    std::string head;
    char buffer[kMaxHeadAnswerBytes];
    while (head.size() < kMaxHeadAnswerBytes && head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(socket.get(), buffer, kMaxHeadAnswerBytes - head.size(), 0);
        if (n > 0) {
            head.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN) {
            if (!WaitSocket(socket.get(), POLLIN, deadline)) return std::nullopt;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (head.empty()) return std::nullopt;
    return head;
}

}  // namespace

std::string BuildHeadRequest(const ParsedUrl& target, std::string_view hostField, std::string cookies) {
    std::string request = "HEAD " + RequestTarget(DownloadSettings{}, target) +
                          " HTTP/1.1\r\n"
                          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                          "Pragma: no-cache\r\n"
                          "Cache-Control: no-cache\r\n"
                          "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n"
                          "Host: ";
    request += hostField;
    request += "\r\n";
    std::erase_if(cookies, [](char c) { return c == '\r' || c == '\n'; });
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    request += "\r\n";
    return request;
}

std::optional<HttpResponseHead> FetchHead(const std::string& address, const ParsedUrl& target, int timeOutMs,
                                          ICookieJar* cookies) {
    const std::string hostField =
        target.Server + (address.find(':', 7) < address.find('/', 7) ? ":" + std::to_string(target.Port) : "");
    std::string jar;
    if (cookies != nullptr) {
        if (auto found = cookies->CookiesFor(address)) jar = std::move(*found);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeOutMs);
    const auto text = Exchange(target, BuildHeadRequest(target, hostField, std::move(jar)), deadline);
    if (!text) return std::nullopt;
    // "HTTP/1.x NNN ...": another first line is no answer of an HTTP server.
    if (text->rfind("HTTP/", 0) != 0) return std::nullopt;
    return ParseResponseHead(std::string_view(*text).substr(0, text->find("\r\n\r\n")));
}

}  // namespace tavrin::download
