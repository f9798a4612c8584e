#pragma once
// The small socket steps the transfer engine is built from: resolving an
// IPv4 address, starting a non-blocking connect, reading the two ends of a
// connection, hard closing, and a queue that sends a text until all of it
// is out even when the socket's buffer is full for a while.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::download {

// A socket field that holds no socket.
inline constexpr int kNoSocket = -1;

// Reported when a host name does not resolve. No errno value means "host
// not found", so the number Windows used for it is kept (like the other
// socket codes above 10000 the system reports).
inline constexpr int kErrHostNotFound = 11001;

// The operating system's text for an error number; the Windows numbers the
// system keeps (11001, 10053, 10054, 10060, ...) read as Windows words them.
std::string SystemText(int error);

struct ResolvedAddress {
    int error = 0;         // 0, kErrHostNotFound or an errno value
    in_addr address{};     // the first IPv4 address when error is 0
};
// Resolves a name or dotted address to its first IPv4 address. Blocks while
// the name service answers.
ResolvedAddress ResolveIPv4(const std::string& host);

// "a.b.c.d".
std::string DottedText(in_addr address);

// A new non-blocking TCP/IPv4 socket, or kNoSocket with errno set.
int NewStreamSocket();

// Starts connecting a non-blocking socket: 0 when the connect finished or
// is under way, else the errno value.
int StartConnect(int fd, in_addr address, uint16_t port);

// The local and the remote end of a connected socket as dotted text and
// port. False when the system cannot tell.
bool LocalEndOf(int fd, std::string& address, int& port);
bool PeerAddressOf(int fd, std::string& address);

// Closes a socket without waiting for unsent data (SO_LINGER on with a zero
// time-out, so the peer sees a reset), after its notifications are switched
// off. Sets `fd` to kNoSocket; does nothing for kNoSocket.
void HardCloseSocket(int& fd);

// Bytes waiting to go out on one connection.
class SendQueue {
public:
    void Append(std::string_view bytes) { pending_.append(bytes); }
    bool Empty() const { return pending_.empty(); }
    void Clear() { pending_.clear(); }
    // For a sender of its own (TLS): what waits, and dropping what went out.
    std::string_view Pending() const { return pending_; }
    void Consume(size_t count) { pending_.erase(0, count); }

    // Sends as much as the socket takes. 0: everything is out; EAGAIN: the
    // rest waits for the socket to become writable; any other errno: the
    // send failed and the rest is dropped.
    int Flush(int fd);

private:
    std::string pending_;
};

}  // namespace tavrin::download
