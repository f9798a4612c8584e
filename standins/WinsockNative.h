#pragma once
// The Linux calls behind the Winsock stand-in, kept apart from the file that
// exports the Winsock names ("socket", "getsockopt", ...) so the two sets of
// names never meet in one translation unit. The kernel is reached through
// syscall() for the same reason: a call by name could land on our own export.
#include <cstddef>

namespace tavrin::standins {

// A descriptor of no particular kind (at least 3): the handle of a virtual
// socket. -1 on failure.
int OpenPlaceholderDescriptor();
// A Linux IrDA socket (AF_IRDA, stream); -1 where the kernel has no IrDA.
int OpenLinuxIrDASocket();
// Enumerates IrDA devices on a Linux IrDA socket into `buffer`; false on
// failure.
bool EnumerateLinuxIrDA(int fd, char* buffer, int* length);
// Closes a socket handle for closesocket: the handle is the caller's
// descriptor, not one the stand-in owns.
void CloseDescriptor(int fd);

}  // namespace tavrin::standins

namespace tavrin::standins {

// Calls behind the Bluetooth sockets of the Winsock stand-in. Each returns
// -errno on failure.

// A TCP socket, non-blocking and close-on-exec.
int NativeTcpSocket();
// Starts a connect to `endpoint` ("tcp:HOST:PORT"): 0 when connected at
// once, -EINPROGRESS while pending, -errno otherwise (-EINVAL for a bad
// endpoint).
int NativeConnectEndpoint(int fd, const char* endpoint);
// The pending error of a socket (SO_ERROR), 0 when none.
int NativeSocketError(int fd);
// recv/send without SIGPIPE.
long NativeRecv(int fd, void* buffer, std::size_t length, bool peek, bool dontWait);
long NativeSend(int fd, const void* buffer, std::size_t length);

}  // namespace tavrin::standins
