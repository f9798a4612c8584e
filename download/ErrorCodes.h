#pragma once
// What went wrong in a transfer, as one typed value. Inside the engine an
// error is a DownloadError: its kind says which numbering its code belongs
// to, its key which text of the message table tells it (ErrorText in
// Messages.h makes that text in the user's language). Only the component's
// OnError turns it into the one integer its owners know; the kinds keep
// their numbers apart: the engine's own codes stay below 100, HTTP statuses
// and FTP replies are 100..599, socket errors are errno values or the
// Windows numbers the system keeps (10000 and above).
#include <cerrno>
#include <string>
#include <utility>

#include "download/Messages.h"

namespace tavrin::download {

// The engine's own codes (1..11; download/README.md lists the https:// ones
// with their texts).
// address is neither http:// nor ftp://, malformed, or too long for the request
inline constexpr int kErrInvalidAddress = 1;
inline constexpr int kErrCannotResume = 2;    // the FTP server rejects REST while resuming
inline constexpr int kErrTimeOut = 3;         // the component's inactivity watch fired
inline constexpr int kErrWriteFailed = 4;     // a block could not be written to the local file
// unreadable status line, bad or disagreeing Content-Length, a 206 range other
// than the one asked for, a transfer coding we do not decode, header over the
// size limit, an FTP reply too long or unreadable
inline constexpr int kErrBadResponse = 5;
inline constexpr int kErrBadChunk = 6;        // malformed chunked body
// https:// (TLS) failures; the text names the server.
inline constexpr int kErrCertUntrusted = 7;   // the certificate chain leads to no trusted CA (or is otherwise invalid)
inline constexpr int kErrHostMismatch = 8;    // the certificate does not name the server asked for
inline constexpr int kErrCertExpired = 9;     // the certificate has expired or is not valid yet
inline constexpr int kErrTlsHandshake = 10;   // the TLS handshake failed for another reason (no common
                                              // version or cipher, an alert, the peer closed during it)
inline constexpr int kErrNotTls = 11;         // the peer answered in plain text (HTTP) on a TLS port

struct DownloadError {
    enum class Kind {
        Engine,      // code: one of the kErr codes above
        HttpStatus,  // code: the status of the server's answer
        FtpReply,    // code: the leading number of the server's reply
        Socket,      // code: an errno value, or a kept Windows number such as 11001
    };
    Kind kind = Kind::Engine;
    int code = 0;
    MsgKey key = MsgKey::PeerText;
    // The text's argument: the server or host named in it, or the peer's own
    // words for PeerText (a reason phrase, a reply). A socket error's system
    // text is not kept here; ErrorText makes it from the code.
    std::string arg;

    static DownloadError Engine(int code, MsgKey key, std::string arg = {}) {
        return {Kind::Engine, code, key, std::move(arg)};
    }
    static DownloadError HttpStatus(int status, MsgKey key, std::string arg = {}) {
        return {Kind::HttpStatus, status, key, std::move(arg)};
    }
    static DownloadError FtpReply(int code, std::string reply) {
        return {Kind::FtpReply, code, MsgKey::PeerText, std::move(reply)};
    }
    static DownloadError Socket(int error, MsgKey key, std::string arg = {}) {
        return {Kind::Socket, error, key, std::move(arg)};
    }

    // The number the component publishes through OnError.
    int Number() const { return code; }

    // May a restart that resumes from the bytes on disk cure it: the
    // inactivity time-out, an HTTP 500 or 503, and the socket errors of a
    // connection that went away or timed out (ENOTSOCK, ETIMEDOUT, and the
    // Windows numbers 10038 and 10060 that stored errors may carry). Decided
    // on the kind, so an FTP reply 500 (a command the server did not
    // understand) or an errno that happens to equal 3 is not retried.
    bool Retryable() const;

    bool operator==(const DownloadError&) const = default;
};

inline bool DownloadError::Retryable() const {
    switch (kind) {
    case Kind::Engine: return code == kErrTimeOut;
    case Kind::HttpStatus: return code == 500 || code == 503;
    case Kind::FtpReply: return false;
    case Kind::Socket: return code == ENOTSOCK || code == ETIMEDOUT || code == 10038 || code == 10060;
    }
    return false;
}

}  // namespace tavrin::download
