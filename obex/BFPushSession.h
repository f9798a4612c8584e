#pragma once
// Internal: the Object Push session under a TBFObjectPushClient. Every way
// a push reaches a phone is one TBFPushSession class in one file, as every
// connect path is one TBFLink:
//
// - BFLinkPushSession.cpp: our own OBEX session (Connect, Put, Disconnect)
//   over the byte link the client holds (MakeLink);
// - BFObexdPushSession.cpp: a session run by obexd, for a stack that keeps
//   RFCOMM and OBEX to itself (BlueZ).
//
// MakePushSession (BFLinkFactory.cpp) picks the class from the same tables
// that pick the link: by transport, and for Bluetooth by the radio's stack.
//
// Ownership: a session is made by the client's open and belongs to that
// client alone; it owns what it opened (the OBEX session on the client's
// link, or the obexd session with its bus connection) and nothing of it is
// shared or process-wide, so clients for several phones run side by side.
// Close ends the session; the object itself stays with the client until the
// next open or the client goes, because a close can happen while one of the
// session's own calls is on the stack (a failed read closes the client).
//
// Failures raise the client's errors (EBFError, EOBEXRefused,
// platform::SystemError). A failure that ends the session closes the client
// before the exception leaves, so its callers see the same states on every
// path.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace tavrin::obex {

class TBFOBEXClient;

// The object's source changed while it was sent (a file cut or written to).
inline constexpr const char* kObjectChangedText = "Object changed while it was sent.";

// What a session reaches of the client that owns it.
class TBFPushHost {
public:
    // The client's settings, transports, context and its OBEX layer
    // (requests, response checks, progress).
    virtual TBFOBEXClient& Client() = 0;
    // Makes the client's byte link and runs the AT dialogue on serial
    // ports (the OBEX layer's open).
    virtual void OpenByteLink() = 0;
    // Releases the link without a word to the phone (a session that never
    // started).
    virtual void DropByteLink() = 0;
    // The packet size the phone announced in its Connect response.
    virtual void SetPeerPacketSize(std::uint16_t size) = 0;
    // Closes the client; what that runs into is never reported.
    virtual void CloseQuietly() = 0;

protected:
    ~TBFPushHost() = default;
};

class TBFPushSession {
public:
    TBFPushSession() = default;
    TBFPushSession(const TBFPushSession&) = delete;
    TBFPushSession& operator=(const TBFPushSession&) = delete;
    virtual ~TBFPushSession() = default;

    // Pushes the stream's whole content (from its start) as one object
    // named after `name` (TBFObjectPushClient::Put says how).
    virtual void Put(std::istream& stream, const std::string& name) = 0;
    // Pushes the regular file `fileName` of `size` bytes, checked by the
    // client just before.
    virtual void PutFile(const std::string& fileName, std::int64_t size) = 0;
    // Ends the session the way its path does (OBEX Disconnect, obexd's
    // RemoveSession). Never raises; runs once per open, from the client's
    // close.
    virtual void Close() = 0;
};

using TBFPushOpen = std::unique_ptr<TBFPushSession> (*)(TBFPushHost& host);

// The two kinds; each opens its session or raises, leaving nothing behind.
std::unique_ptr<TBFPushSession> OpenLinkPushSession(TBFPushHost& host);
std::unique_ptr<TBFPushSession> OpenObexdPushSession(TBFPushHost& host);

// The session for the client's transport (and for Bluetooth its radio's
// stack; PushRoute in BFLink.h says which).
std::unique_ptr<TBFPushSession> MakePushSession(TBFPushHost& host);

}  // namespace tavrin::obex
