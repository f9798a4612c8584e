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
};

std::string MessageText(MsgKey key, int languageId, std::string_view arg1 = {},
                        std::string_view arg2 = {});

}  // namespace tavrin::download
