#pragma once
// The phone of the OBEX client tests, as a script for the scripted peer
// (tests/support/ScriptedPeer.h), which does all the I/O: it reads whole
// requests (OBEX packets, or AT command lines ending in CR), keeps them and
// answers each with what the test's responder returns: whole packets,
// packets cut into pieces, nothing, or a close of the link.
//
// The peer plays it on a socketpair end (LoopbackClient), a pty master (a
// phone on a cable), or a loopback TCP listener (ListeningPhone, the phone
// behind a stand-in stack's link).
#include "bluetooth/BFByteArray.h"
#include "tests/support/ScriptedPeer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::obex::testing {

using bluetooth::TBFByteArray;
using testsupport::ScriptedPeer;

struct PeerReply {
    // Sent one after another, each with its own write (a packet in pieces).
    std::vector<TBFByteArray> pieces;
    // Close the link after sending.
    bool close = false;
    // More steps after the pieces (before the close), e.g. to speak out of
    // turn once a gate opens.
    testsupport::Script then = {};
};

// `index` counts the requests so far (0 for the first).
using PhoneResponder = std::function<PeerReply(const TBFByteArray& request, std::size_t index)>;

// Where the first request in `pending` ends: an AT command line through its
// CR (at most 4096 bytes), or an OBEX packet by its length field.
std::size_t RequestFraming(std::string_view pending);
// The phone's script: every request answered until the link ends.
testsupport::Script Phone(PhoneResponder responder);
// A phone listening on 127.0.0.1: every connection gets the same phone.
ScriptedPeer ListeningPhone(PhoneResponder responder);
// "tcp:127.0.0.1:PORT" of a listening phone.
std::string Endpoint(const ScriptedPeer& phone);

// The requests the phone read on `connection` (0 = the first), and the data
// of every Body header of its Put requests, in order.
std::vector<TBFByteArray> Requests(const ScriptedPeer& phone, std::size_t connection = 0);
TBFByteArray Body(const ScriptedPeer& phone, std::size_t connection = 0);

// Replies built from bytes.
PeerReply Reply(TBFByteArray packet);
// A response of `code` with an optional Description header.
TBFByteArray Response(std::uint8_t code, const std::string& description = {});
// The Connect response announcing `packetSize`.
TBFByteArray ConnectResponse(std::uint16_t packetSize, std::uint8_t code = 0xA0);
// A responder for a phone that accepts everything: Connect with
// `packetSize`, Continue to non-final Puts, Success to the rest.
PhoneResponder AcceptingPhone(std::uint16_t packetSize);

}  // namespace tavrin::obex::testing
