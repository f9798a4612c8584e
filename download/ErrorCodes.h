#pragma once
// The engine's own error codes, reported with a text of the message table.
// Other errors carry the HTTP status, the FTP reply code or the system's
// socket error number (10000 and above), so these stay below 100.
namespace tavrin::download {

// address is neither http:// nor ftp://, malformed, or too long for the request
inline constexpr int kErrInvalidAddress = 1;
inline constexpr int kErrCannotResume = 2;    // the FTP server rejects REST while resuming
inline constexpr int kErrTimeOut = 3;         // the component's inactivity watch fired
inline constexpr int kErrWriteFailed = 4;     // a block could not be written to the local file
// unreadable status line, bad or disagreeing Content-Length, a 206 range other
// than the one asked for, a transfer coding we do not decode, header over the
// size limit
inline constexpr int kErrBadResponse = 5;
inline constexpr int kErrBadChunk = 6;        // malformed chunked body

}  // namespace tavrin::download
