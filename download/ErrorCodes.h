#pragma once
// The engine's own error codes, reported with a text of the message table.
// Other errors carry the HTTP status, the FTP reply code or the system's
// socket error number (10000 and above), so these stay below 100.
namespace tavrin::download {

inline constexpr int kErrInvalidAddress = 1;  // address is neither http:// nor ftp://, or malformed
inline constexpr int kErrCannotResume = 2;    // the FTP server rejects REST while resuming
inline constexpr int kErrTimeOut = 3;         // the component's inactivity watch fired
inline constexpr int kErrWriteFailed = 4;     // a block could not be written to the local file
inline constexpr int kErrBadResponse = 5;     // unreadable status line, bad Content-Length, header over the size limit
inline constexpr int kErrBadChunk = 6;        // malformed chunked body

}  // namespace tavrin::download
