#pragma once
// A scripted OBEX peer for the client tests: it sits on one end of a
// socketpair or on a pty master, reads whole requests (OBEX packets, or AT
// command lines ending in CR), records them and answers each with what the
// test's responder returns: whole packets, packets cut into pieces, nothing,
// or a close of the link.
#include "bluetooth/BFByteArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::obex::testing {

using bluetooth::TBFByteArray;

struct PeerReply {
    // Sent one after another, each with its own write (a packet in pieces).
    std::vector<TBFByteArray> pieces;
    // Close the link after sending.
    bool close = false;
};

class ScriptedPeer {
public:
    // `index` counts the requests so far (0 for the first).
    using Responder = std::function<PeerReply(const TBFByteArray& request, std::size_t index)>;

    // Takes over `fd` and starts answering at once.
    ScriptedPeer(int fd, Responder responder);
    // Stops, joins and closes the descriptor.
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Sends `bytes` now, in answer to no request (a phone that speaks out of
    // turn). Call it only while the client waits for nothing.
    void Send(const TBFByteArray& bytes);

    std::vector<TBFByteArray> Requests() const;
    // The data of every Body header of the Put requests so far, in order.
    TBFByteArray Body() const;
    // Waits (deadlock guard only) until `count` requests arrived.
    bool WaitForRequests(std::size_t count, int timeoutMs = 10000) const;

private:
    void Run();
    bool ReadExact(std::uint8_t* data, std::size_t size);
    bool ReadRequest(TBFByteArray& request);
    void SendReply(const PeerReply& reply);

    int fd_;
    int stopFd_;
    Responder responder_;
    mutable std::mutex lock_;
    std::vector<TBFByteArray> requests_;
    TBFByteArray body_;
    std::atomic<bool> closed_{false};
    std::thread thread_;
};

// Replies built from bytes.
PeerReply Reply(TBFByteArray packet);
// A response of `code` with an optional Description header.
TBFByteArray Response(std::uint8_t code, const std::string& description = {});
// The Connect response announcing `packetSize`.
TBFByteArray ConnectResponse(std::uint16_t packetSize, std::uint8_t code = 0xA0);

// A responder for a phone that accepts everything: Connect with
// `packetSize`, Continue to non-final Puts, Success to the rest.
ScriptedPeer::Responder AcceptingPhone(std::uint16_t packetSize);

}  // namespace tavrin::obex::testing
