#pragma once
// Socket notifications as window messages, with the meaning of
// WSAAsyncSelect: the thread owning the window watches the socket in its
// message loop and posts `msg` to the window with wParam = the socket and
// lParam = MakeSelectReply(event, error).
//
// - FD_CONNECT: once, when a connect started on the non-blocking socket has
//   finished; the error is the connect's result (for example ECONNREFUSED).
//   A socket that is already connected when it is registered gets it at once.
// - FD_READ: data can be read. After one notification the next comes only
//   once that message has been handled (Windows re-enabled it when the
//   program read); data still unread then gives another one, so a handler
//   may read one block per message.
// - FD_WRITE: sending is possible; once after the connect (or at
//   registration of a connected socket), then again only after
//   ReenableSelect(fd, FD_WRITE), to be called when a send returned EAGAIN.
// - FD_ACCEPT: a listening socket has a connection to accept; re-enabled
//   once the message has been handled, like FD_READ.
// - FD_CLOSE: the peer closed or reset the connection; error 0 for an
//   orderly close, else the error (for example ECONNRESET). It comes only
//   after all data that arrived before the close has been read, and it ends
//   the notifications for that socket.
//
// A socket has at most one registration: a new AsyncSelect replaces the one
// before (even on another window) and keeps what was learnt of the socket,
// so FD_CONNECT is not reported twice; data or a connection already waiting
// is reported again. AsyncSelect(window, fd, 0, 0) stops watching, and a
// later registration starts afresh. Messages already queued stay queued. Register a
// socket before starting its connect, and stop watching before closing it
// (CloseSocket does both steps), because a closed descriptor number may soon
// name another socket.
// Error numbers are errno values. Sockets are made non-blocking.
#include <cstdint>

#include "platform/MessageWindow.h"

namespace tavrin::platform {

inline constexpr std::uint16_t FD_READ = 0x01;
inline constexpr std::uint16_t FD_WRITE = 0x02;
inline constexpr std::uint16_t FD_ACCEPT = 0x08;
inline constexpr std::uint16_t FD_CONNECT = 0x10;
inline constexpr std::uint16_t FD_CLOSE = 0x20;

// lParam of a notification: the event in the low 16 bits, the error in the
// high 16 bits.
constexpr std::intptr_t MakeSelectReply(std::uint16_t event, int error) {
    return static_cast<std::intptr_t>(static_cast<std::uint32_t>(event) |
                                      (static_cast<std::uint32_t>(error & 0xFFFF) << 16));
}
constexpr std::uint16_t WSAGetSelectEvent(std::intptr_t lParam) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
}
constexpr int WSAGetSelectError(std::intptr_t lParam) {
    return static_cast<int>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}

// Starts, changes or (msg 0 and events 0) stops the notifications of `fd`.
// Returns 0, or an errno value: EBADF for a bad descriptor, EINVAL for a
// dead window or unknown event bits.
int AsyncSelect(WindowHandle window, int fd, std::uint32_t msg, std::uint16_t events);

// Re-enables notifications that wait for the program (FD_WRITE after a send
// returned EAGAIN; FD_READ or FD_ACCEPT for a caller that took the message
// without handling it; FD_CONNECT right after connect() was started on a
// socket registered before it, so the connect is watched at once rather
// than at the next recheck of idle sockets, up to 50 ms later).
// 0, or EBADF when the socket is not registered.
int ReenableSelect(int fd, std::uint16_t events);

// Stops watching `fd` and closes it. 0, or the errno of close().
int CloseSocket(int fd);

// Sets O_NONBLOCK. 0, or an errno value.
int SetNonBlocking(int fd);

}  // namespace tavrin::platform
