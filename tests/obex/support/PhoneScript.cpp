/*
 * Turns a test's PhoneResponder into a script for the scripted peer: RequestFraming tells the peer
 * where each request ends, and the Answer step hands each framed message with its index to the
 * responder, turning the PeerReply into Send, Wait, extra and Drop steps. The remaining functions
 * read back what a peer recorded on a connection and build response packets byte by byte.
 */
#include "tests/obex/support/PhoneScript.h"

namespace tavrin::obex::testing {

namespace {

constexpr std::size_t kLongestATLine = 4096;

std::string Text(const TBFByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// A result of 0 means the request is not complete yet: ATZ then CR gives 4, and an OBEX packet
// with length 0x0007 gives 0 while 5 bytes are pending and 7 once all are there.
std::size_t RequestFraming(std::string_view pending) {
    if (pending.empty()) return 0;
    if (pending[0] == 'A' || pending[0] == 'a') {
        const std::size_t end = pending.find('\r');
        if (end != std::string_view::npos) return end + 1;
        // More than 4096 bytes with no CR yields kBadMessage instead of 0.
        return pending.size() > kLongestATLine ? testsupport::kBadMessage : 0;
    }
    if (pending.size() < 3) return 0;
    const std::size_t length = (static_cast<std::uint8_t>(pending[1]) << 8) | static_cast<std::uint8_t>(pending[2]);
    if (length < 3) return 3;  // a broken length field: the three bytes are the request
    return pending.size() >= length ? length : 0;
}

testsupport::Script Phone(PhoneResponder responder) {
    return {testsupport::Answer(RequestFraming, [responder](const std::string& message, std::size_t index) {
        const PeerReply reply = responder(TBFByteArray(message.begin(), message.end()), index);
        testsupport::Script steps;
        for (const TBFByteArray& piece : reply.pieces) {
            // Each piece is its own Send step, followed by Wait(5) when there are several; the
            // reply's extra steps follow, and Drop comes last when close is set.
            steps.push_back(testsupport::Send(Text(piece)));
            // Let the client see each piece on its own.
            if (reply.pieces.size() > 1) steps.push_back(testsupport::Wait(5));
        }
        steps.insert(steps.end(), reply.then.begin(), reply.then.end());
        if (reply.close) steps.push_back(testsupport::Drop());
        return steps;
    })};
}

ScriptedPeer ListeningPhone(PhoneResponder responder) {
    return ScriptedPeer({Phone(std::move(responder))}, {.repeatLast = true});
}

std::string Endpoint(const ScriptedPeer& phone) { return "tcp:127.0.0.1:" + std::to_string(phone.Port()); }

std::vector<TBFByteArray> Requests(const ScriptedPeer& phone, std::size_t connection) {
    std::vector<TBFByteArray> requests;
    for (const std::string& message : phone.Messages(connection)) requests.emplace_back(message.begin(), message.end());
    return requests;
}

// Only Puts, final or not since the 0x7F mask drops the final bit, whose first header at offset 3
// is Body (0x48) count; their data runs from offset 6 to the packet end.
TBFByteArray Body(const ScriptedPeer& phone, std::size_t connection) {
    TBFByteArray body;
    for (const TBFByteArray& request : Requests(phone, connection)) {
        if ((request[0] & 0x7F) == 0x02 && request.size() >= 6 && request[3] == 0x48) {
            body.insert(body.end(), request.begin() + 6, request.end());
        }
    }
    return body;
}

PeerReply Reply(TBFByteArray packet) { return PeerReply{{std::move(packet)}, false}; }

// Response(0xC3, "No") gives a header length of 3 + 2 * 3 = 9 and the 12-byte packet C3 00 0C 05
// 00 09 00 'N' 00 'o' 00 00; each char is widened with a zero high byte, and an empty description
// gives 3 bytes.
TBFByteArray Response(std::uint8_t code, const std::string& description) {
    TBFByteArray p{code, 0, 3};
    if (!description.empty()) {
        const std::size_t length = 3 + 2 * (description.size() + 1);
        p.push_back(0x05);
        p.push_back(static_cast<std::uint8_t>(length >> 8));
        p.push_back(static_cast<std::uint8_t>(length));
        for (char c : description) {
            p.push_back(0);
            p.push_back(static_cast<std::uint8_t>(c));
        }
        p.push_back(0);
        p.push_back(0);
    }
    p[1] = static_cast<std::uint8_t>(p.size() >> 8);
    p[2] = static_cast<std::uint8_t>(p.size());
    return p;
}

TBFByteArray ConnectResponse(std::uint16_t packetSize, std::uint8_t code) {
    return {code, 0x00, 0x07, 0x10, 0x00, static_cast<std::uint8_t>(packetSize >> 8),
            static_cast<std::uint8_t>(packetSize)};
}

PhoneResponder AcceptingPhone(std::uint16_t packetSize) {
    return [packetSize](const TBFByteArray& request, std::size_t) {
        // Only 0x02 gets Continue; a final Put (0x82), Disconnect and any other opcode get
        // Success.
        switch (request[0]) {
            case 0x80: return Reply(ConnectResponse(packetSize));
            case 0x02: return Reply(Response(0x90));
            default: return Reply(Response(0xA0));
        }
    };
}

}  // namespace tavrin::obex::testing
