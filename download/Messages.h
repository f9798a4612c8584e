#pragma once
// The engine's status and error texts in its three languages. The language
// comes from the language id the component was created with: 2052 gives
// Simplified Chinese, 1028 and 3076 Traditional Chinese, anything else
// English. Texts are joined exactly as the table has them (no blank is
// added: the English "connecting" text reads "Connecting to" + server).
#include <string>
#include <string_view>

namespace tavrin::download {

enum class Language { English, Simplified, Traditional };
Language LanguageFromId(int languageId);

enum class MsgKey {
    ResolvingProxy,          // arg: proxy
    ProxyResolved,           // args: proxy, address
    ProxyResolveFailed,      // arg: proxy
    ResolvingServer,         // arg: server
    ServerResolved,          // args: server, address
    ServerResolveFailed,     // arg: server
    CreatingSocket,
    SocketFailed,
    SelectFailed,
    Connecting,              // arg: server
    ConnectFailed,           // arg: server
    ConnectFailedWithReason, // args: server, system text
    AcceptFailed,            // args: server, system text
    InvalidAddress,          // code 1
    WriteFailed,             // code 4
    CannotResumeFtp,         // code 2
    Downloading,             // remark
    LoggedIn,                // remark
    CanResume,               // remark
    CannotResume,            // remark
    TimeOut,                 // the component's inactivity error, code 3
    BadResponse,             // code 5: unreadable or oversized response header
    BadChunk,                // code 6: malformed chunked body
    UnsupportedCoding,       // code 5: a transfer coding we do not decode
    RequestTooLong,          // code 1: the request does not fit the request buffer
    ReplyTooLong,            // code 5: an FTP reply over the size limit
    TooManyRedirects,        // an HTTP status: the redirect that went one too far
    CertUntrusted,           // code 7, arg: server
    HostMismatch,            // code 8, arg: server
    CertExpired,             // code 9, arg: server
    TlsHandshakeFailed,      // code 10, arg: server
    NotTls,                  // code 11, arg: server
    TlsHandshaking,          // status step, arg: server
    TlsEstablished,          // status step, args: server, protocol and cipher
    Tunnelling,              // status step, arg: server:port asked of the proxy
    PeerText,                // arg: the server's own words (a reason phrase, a reply), as they came
    SystemError,             // arg 2: the system's text for a socket error
};

std::string MessageText(MsgKey key, int languageId, std::string_view arg1 = {},
                        std::string_view arg2 = {});

// The text the user sees for an error, in the language of `languageId`: the
// key's text with the error's argument first and, for a socket error, the
// system's words for its code second.
struct DownloadError;
std::string ErrorText(const DownloadError& error, int languageId);

}  // namespace tavrin::download
