#pragma once
// Internal: the link under a client. Every way a client reaches a phone is
// one TBFLink class in one file (BFConnectBlueSoleil, BFConnectMicrosoft,
// BFConnectWidcomm, BFConnectToshiba, BFConnectIrDA, BFConnectSerialPort,
// and BFAdoptedLink for a descriptor a subclass hands over); MakeLink
// (BFLinkFactory.cpp) is the one place that picks the class by the client's
// transport and the radio's stack.
//
// A link is open once made and releases everything it made when it goes
// (its stack's close path, in that stack's order). Its bytes move through a
// TBFLinkStream, a device (BFSerialDevice.h) or a socket (BFSocketOps.h);
// the reader thread and the client's Write see only the stream. Failures
// inside the link layer are TBFLinkError values; only the client raises.
#include "bluetooth/BFByteArray.h"
#include "obex/BFLinkError.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavrin::bluetooth {
class TBFAPI;
}

namespace tavrin::obex {

class TBFCustomClient;

// What one read of the stream brought: `bytes` at the start of the chunk,
// or the failure that ends reading, or neither; `idle` asks the reader to
// pause briefly (the wait descriptor stays signalled with nothing to read).
struct TBFReadStep {
    std::size_t bytes = 0;
    std::optional<TBFLinkError> error;
    bool idle = false;
};

class TBFLinkStream {
public:
    virtual ~TBFLinkStream() = default;

    // The descriptor the reader polls for readability before each read.
    virtual int WaitDescriptor() const = 0;
    // What a failed poll of it means (`code`: poll's errno, EBADF for a
    // descriptor that is no longer open).
    virtual TBFLinkError WaitFailed(int code) const = 0;
    // One read after the descriptor polled ready; the chunk may be grown.
    virtual TBFReadStep ReadSome(bluetooth::TBFByteArray& chunk) = 0;
    // Sends every byte; waits up to timeoutMs whenever the link takes none.
    virtual std::optional<TBFLinkError> Write(const std::uint8_t* data, std::size_t size,
                                              std::uint32_t timeoutMs) = 0;
    // A socket link is lost as a whole: a failed write ends it (the client
    // closes) and after a failed read nothing more is sent. A device
    // reports a failed write and stays open.
    virtual bool LostWithAnyFailure() const = 0;
};

class TBFLink {
public:
    TBFLink() = default;
    TBFLink(const TBFLink&) = delete;
    TBFLink& operator=(const TBFLink&) = delete;
    // The stack's close path: everything the open made is released.
    virtual ~TBFLink() = default;

    virtual TBFLinkStream& Stream() = 0;
    // The stack's own handle of the link (a BlueSoleil connection, the
    // Widcomm or Toshiba COM number, a socket); -1 when it has none.
    virtual std::int32_t Handle() const { return -1; }
};

// A stack connect that outlived the opener's wait. Destroying it waits for
// the connect to end and releases what it made after all.
class TBFPendingConnect {
public:
    virtual ~TBFPendingConnect() = default;
};

// What lives with the client across its links.
struct TBFLinkSlots {
    // The descriptor message 4037 signals while a Toshiba connect waits;
    // -1 when no connect waits.
    std::atomic<int> connectNotice{-1};
    // A connect that outlived its wait; finished before the next one of its
    // stack and when the client goes.
    std::unique_ptr<TBFPendingConnect> pendingConnect;
};

// What an open reaches: the client's settings, transports, window and
// FindChannel, and the slots above.
struct TBFLinkEnv {
    TBFCustomClient& client;
    TBFLinkSlots& linkSlots;  // not "slots": a Qt keyword where Qt code includes this
    // The client's stack access; raises "<transport> transport not
    // available." without one.
    const bluetooth::TBFAPI& API() const;
};

// The link for the client's Transport (and for Bluetooth, its radio's
// stack; with no radio set, the first radio becomes the transport's).
std::unique_ptr<TBFLink> MakeLink(TBFLinkEnv& env);
// How an Object Push client reaches its phone: over a byte link (MakeLink),
// or, for a stack that runs OBEX Object Push itself (BlueZ, through obexd),
// through that stack's session. MakePushSession (BFPushSession.h) makes the
// session of the route: a TBFPushSession of its kind, one per value. For the Bluetooth transport this settles
// the radio the way MakeLink does (the first radio when none is set), so a
// MakeLink after it takes the same path; a radio that cannot be found leaves
// the answer Link and MakeLink raises the reason.
enum class TBFPushRoute { Link = 0, Obexd = 1 };
TBFPushRoute PushRoute(TBFCustomClient& client);
// A descriptor handed over by a subclass, read and written through `stream`.
std::unique_ptr<TBFLink> AdoptLink(std::unique_ptr<TBFLinkStream> stream, std::int32_t handle);

// Waits until `fd` can take more bytes; false after timeoutMs.
bool WaitWritable(int fd, std::uint32_t timeoutMs);
// Waits `ms` while this thread's messages keep flowing.
void SettleWait(int ms);

}  // namespace tavrin::obex
