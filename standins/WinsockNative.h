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
void CloseDescriptor(int fd);

}  // namespace tavrin::standins
