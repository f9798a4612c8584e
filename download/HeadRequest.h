#pragma once
// One HEAD request to an http:// server, outside a transfer: what a caller
// asks before it starts a download (the address check of the new-download
// dialog, which follows one redirect itself).
//
// The request is built from the engine's pieces (RequestTarget for the
// target, the same escapes) and the answer is taken apart by the engine's
// header parser (ParseResponseHead), so an address is asked for and read the
// way the download itself will ask for and read it. The waiting happens on
// the calling thread, whose pending platform messages are handled meanwhile.
#include <optional>
#include <string>
#include <string_view>

#include "download/HttpHeader.h"
#include "download/Url.h"

namespace tavrin::download {

class ICookieJar;

// The answer's head is read up to its blank line or this many bytes.
inline constexpr std::size_t kMaxHeadAnswerBytes = 4096;

// "HEAD <target> HTTP/1.1" with the system's fixed header lines, the Host
// line `hostField`, then a Cookie line with `cookies` when that is not empty
// (CR and LF dropped from it).
std::string BuildHeadRequest(const ParsedUrl& target, std::string_view hostField, std::string cookies);

// Sends the HEAD request for `address` (an http:// address; `target` is the
// same address taken apart) and reads the answer's head, all within
// `timeOutMs` from the connect on. Nothing on a connect failure, the time
// limit, or an answer without a readable status line. `cookies` may be null.
std::optional<HttpResponseHead> FetchHead(const std::string& address, const ParsedUrl& target, int timeOutMs,
                                          ICookieJar* cookies);

}  // namespace tavrin::download
