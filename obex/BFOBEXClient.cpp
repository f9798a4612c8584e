/*
 * Frames OBEX over the client's byte link. ReadPacket asks the link only for the bytes the
 * assembler still misses. SendRequest writes a request, may run side work, reads one answer, and
 * closes the client when stray bytes show the exchange is out of step. The check methods store
 * each refusal in lastRefusal_ before throwing it. On a COM transport, opening runs an AT dialogue
 * that sets atInitialized_, and closing clears it.
 */
#include "obex/BFOBEXClient.h"

#include "obex/OBEXPacket.h"

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

// An AT reply longer than this is no modem talking; the dialogue gives up.
constexpr std::size_t kMaxATReply = 64 * 1024;

}  // namespace

TBFOBEXClient::TBFOBEXClient(TBFClientContext context) : TBFCustomClient(context) {
    SetIrDA9WireMode(false);
    IrDATransport().SetService("OBEX");
}

TBFOBEXClient::~TBFOBEXClient() = default;

void TBFOBEXClient::SetPacketSize(std::uint16_t size) {
    if (size == packetSize_) return;
    CheckInactive();
    // An unchanged size returns before CheckInactive, so setting the current value again never
    // raises on an active client.
    if (size == 0) throw EBFError("Packet size must be great then 0.");
    packetSize_ = size;
}

void TBFOBEXClient::ReadPacket(TBFByteArray& packet) {
    TOBEXPacketAssembler assembler;
    TBFByteArray piece;
    try {
        // The loop stops once the assembler leaves Collecting: either the packet is whole or its
        // length field is bad.
        while (assembler.Status() == TOBEXPacketAssembler::State::Collecting) {
            // Ask only for what the packet still misses, so that nothing of
            // the next packet is taken.
            std::uint32_t count = static_cast<std::uint32_t>(assembler.Missing());
            Read(piece, count, false);
            // A read that yields no bytes means the link already failed; it surfaces as Aborted
            // (10053).
            if (count == 0) RaiseLinkError(TBFLinkError::Aborted());  // the link failed before
            assembler.Feed(std::span<const std::uint8_t>(piece.data(), count));
        }
    } catch (...) {
        packet.clear();
        throw;
    }
    if (assembler.Status() == TOBEXPacketAssembler::State::BadLength) {
        // A length below its own three bytes: the stream cannot be followed
        // any further, so the link goes.
        packet.clear();
        Close();
        throw EBFError("Invalid OBEX packet length.");
    }
    packet = std::move(assembler.Packet());
}

void TBFOBEXClient::SendRequest(const std::uint8_t* request, std::size_t size, TBFByteArray& response,
                                const std::function<void()>* meanwhile) {
    // Bytes waiting before the request goes out answer no request, so the session ends before
    // anything is sent.
    if (ExpectAnswer() > 0) EndOutOfStep();
    try {
        Write(request, size);
    } catch (...) {
        CancelAnswer();
        throw;
    }
    if (meanwhile != nullptr) (*meanwhile)();
    ReadPacket(response);
    // Bytes still pending after the answer came along with it and answer nothing.
    if (Pending() > 0) EndOutOfStep();
}

void TBFOBEXClient::EndOutOfStep() {
    Close();
    throw EBFError("Unexpected OBEX response.");
}

void TBFOBEXClient::CheckResponse(const TBFByteArray& packet, std::uint16_t headerStart) {
    lastRefusal_.reset();
    if (packet.empty()) return;
    if (!ResponsePasses(packet[0])) Refuse(packet, headerStart);
}

void TBFOBEXClient::CheckFinalResponse(const TBFByteArray& packet, std::uint16_t headerStart) {
    lastRefusal_.reset();
    // Unlike CheckResponse, an empty packet is refused here, with code 0.
    if (packet.empty() || packet[0] == kResponseContinue || !ResponsePasses(packet[0])) Refuse(packet, headerStart);
}

void TBFOBEXClient::Refuse(const TBFByteArray& packet, std::uint16_t headerStart) {
    lastRefusal_ = TBFLinkError::Refused(packet.empty() ? 0 : packet[0], ResponseDescription(packet, headerStart));
    throw EOBEXRefused(*lastRefusal_);
}

void TBFOBEXClient::DoProgress(const std::string& name, std::int32_t index, std::int32_t count,
                               std::int64_t position, std::int64_t size, bool& abort) {
    abort = false;
    if (OnProgress) OnProgress(*this, name, index, count, position, size, abort);
}

void TBFOBEXClient::SendATCommand(std::string_view command) {
    TBFByteArray bytes(command.begin(), command.end());
    bytes.push_back('\r');
    Write(bytes);

    std::string reply;
    TBFByteArray piece;
    for (;;) {
        std::uint32_t count = 255;
        Read(piece, count, false);
        if (count == 0) break;
        reply.append(piece.begin(), piece.begin() + count);
        // Stops at a complete OK line, any ERROR, or a CR LF > prompt.
        if (reply.find("\r\nOK\r\n") != std::string::npos || reply.find("ERROR") != std::string::npos ||
            reply.find("\r\n>") != std::string::npos) {
            break;
        }
        // Checked after appending, so the reply can overrun the cap by up to 255 bytes; the
        // message quotes only its first 256 characters.
        if (reply.size() > kMaxATReply) {
            throw EBFError("Error initializing OBEX session. \r\n" + reply.substr(0, 256));
        }
    }
    if (reply.find("ERROR") != std::string::npos) throw EBFError("Error initializing OBEX session. \r\n" + reply);
}

void TBFOBEXClient::InternalOpen() {
    TBFCustomClient::InternalOpen();
    if (Transport() != atCOM) return;
    try {
        SendATCommand("ATZ");
        SettleWait(500);
        // The init command, when set, follows ATZ's pause; atInitialized_ is set only after both
        // pauses.
        const std::string init = COMPortTransport().InitCommand();
        if (!init.empty()) SendATCommand(init);
        SettleWait(500);
        atInitialized_ = true;
    } catch (...) {
        Close();
        throw;
    }
}

void TBFOBEXClient::InternalClose() {
    TBFCustomClient::InternalClose();
    // Cleared on every close, so each open repeats the AT dialogue.
    atInitialized_ = false;
}

}  // namespace tavrin::obex
