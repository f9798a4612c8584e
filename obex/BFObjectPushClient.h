#pragma once
// TBFObjectPushClient: pushes objects to a phone with OBEX Object Push.
// Open makes the link, runs the AT dialogue on serial ports and sends the
// OBEX Connect (SessionPacketSize comes from the answer); Put / PutFile push
// one object each; Close sends Disconnect (its problems are never reported)
// and releases the link.
//
// A push is a first Put (Length and Name headers), data Puts of at most
// SessionPacketSize bytes each and a final Put with an empty End of Body.
// A rejected first Put (the phone's user declined) leaves the session open;
// a rejected data or final Put (Continue to the final Put counts as a
// refusal), an answer that belongs to no request (see SendRequest) and any
// failed read end it (the client is closed before the exception leaves).
//
// How the push reaches the phone is a TBFPushSession (BFPushSession.h), made
// at Open from the same tables that choose the link: our OBEX session over
// the byte link, or, through a BlueZ radio, a session run by obexd. Open
// there stops this program's inquiries, pairs the device when the context
// has an authenticator and creates the obexd session; PutFile hands each
// file to it; Close removes the session. Put of a stream is not possible
// there ("Only files can be sent through obexd."). A transfer obexd ends
// with an error leaves the session open for the next file; a stall, a
// cancel that obexd does not confirm, and obexd leaving the bus close the
// client. The session belongs to the thread that opened the client, which
// also sends and closes.
#include "obex/BFOBEXClient.h"
#include "obex/BFPushSession.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace tavrin::obex {

class TBFPushSession;

class TBFObjectPushClient : public TBFOBEXClient, private TBFPushHost {
public:
    // The Bluetooth transport's ServiceUUID becomes OBEX Object Push (0x1105).
    explicit TBFObjectPushClient(TBFClientContext context = {});
    ~TBFObjectPushClient() override;

    // Pushes the stream's whole content (from its start) as one object named
    // ObjectName(name): decoded, without a folder part. Needs an active
    // client ("Client not connected."); a null stream does nothing. Streams
    // of 4 GiB and more are refused ("Object too large."), since OBEX's
    // Length header has 32 bits. The object is sent only when the phone
    // answers the final Put with success. A stream whose size changes
    // during the push (a file cut or written to) is aborted before the
    // final Put: "Stream read error." when it ran short, "Object changed
    // while it was sent." when its end moved after the last read; through
    // obexd, a file whose size moved fails the push with the latter.
    void Put(std::istream* stream, const std::string& name);
    // Put of the file under its name without the folder. Checked before
    // anything is sent: "File not found." when it does not exist or is a
    // folder, "Not a regular file." for a FIFO, device or socket (never
    // opened in a way that waits).
    void PutFile(const std::string& fileName);

protected:
    void InternalOpen() override;
    void InternalClose() override;

private:
    // TBFPushHost: what the session reaches of this client.
    TBFOBEXClient& Client() override { return *this; }
    void OpenByteLink() override { TBFOBEXClient::InternalOpen(); }
    void DropByteLink() override { TBFOBEXClient::InternalClose(); }
    void SetPeerPacketSize(std::uint16_t size) override { SetSessionPacketSize(size); }
    void CloseQuietly() override;

    // The session of the last open; closed with the client, replaced by the
    // next open (see BFPushSession.h for why it outlives its close).
    std::unique_ptr<TBFPushSession> session_;
};

}  // namespace tavrin::obex
