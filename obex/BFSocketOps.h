#pragma once
// Internal: the calls a socket link is read, written and closed with. The
// Microsoft stack and IrDA links go through the bound Winsock entry points;
// a socket handed in by a subclass (AdoptSocket) uses the system's own.
#include "bluetooth/BFAPITables.h"
#include "stackabi/BFStackTypes.h"

#include <cstdint>
#include <memory>

namespace tavrin::obex {

class TBFSocketOps {
public:
    virtual ~TBFSocketOps() = default;

    // A descriptor that polls readable while a network event is waiting.
    virtual int EventDescriptor() const = 0;
    // The descriptor to wait on for room to send.
    virtual int SendDescriptor() const = 0;
    // The events since the last call (read 1, close 32 ...), -1 when the
    // call failed (code in errno).
    virtual long TakeEvents() = 0;
    // >0 bytes, 0 the peer closed, -1 failure (errno).
    virtual int Receive(std::uint8_t* buffer, int length) = 0;
    virtual int Send(const std::uint8_t* data, int length) = 0;
    // Releases the socket and its event; later calls do nothing.
    virtual void Close() = 0;
};

// A Winsock socket and its event object from WSACreateEvent.
std::unique_ptr<TBFSocketOps> MakeWinsockOps(const bluetooth::TBFEntryTable<stackabi::WinsockFn>& table,
                                             stackabi::BFSocket socket, stackabi::BFHandle event);
// A plain stream socket descriptor.
std::unique_ptr<TBFSocketOps> MakeNativeSocketOps(int fd);

}  // namespace tavrin::obex
