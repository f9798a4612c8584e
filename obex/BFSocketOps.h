#pragma once
// Internal: socket links. TBFSocketOps are the calls a socket is read,
// written and closed with: the Microsoft stack and IrDA links go through the
// bound Winsock entry points, a socket handed in by a subclass (AdoptSocket)
// uses the system's own. TBFSocketStream reads and writes through them: the
// reader waits on the socket's event, a receive that brings nothing asks
// which events are pending (the peer's close among them), writes wait up to
// WriteTimeOut for room.
#include "bluetooth/BFAPITables.h"
#include "obex/BFLink.h"
#include "stackabi/BFStackTypes.h"

#include <cstdint>
#include <memory>

#include "platform/UniqueFd.h"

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
// A plain stream socket descriptor; it is closed with the ops.
std::unique_ptr<TBFSocketOps> MakeNativeSocketOps(platform::UniqueFd fd);

class TBFSocketStream final : public TBFLinkStream {
public:
    // The socket is closed with the stream.
    explicit TBFSocketStream(std::unique_ptr<TBFSocketOps> ops) : ops_(std::move(ops)) {}

    int WaitDescriptor() const override { return ops_->EventDescriptor(); }
    TBFLinkError WaitFailed(int code) const override;
    TBFReadStep ReadSome(bluetooth::TBFByteArray& chunk) override;
    std::optional<TBFLinkError> Write(const std::uint8_t* data, std::size_t size, std::uint32_t timeoutMs) override;
    bool LostWithAnyFailure() const override { return true; }

private:
    std::unique_ptr<TBFSocketOps> ops_;
};

}  // namespace tavrin::obex
