#pragma once
// TBFOBEXClient: the OBEX layer on a client link. It announces this side's
// packet size, reads whole OBEX packets from the byte stream, turns a failing
// response into EBFError "OBEX Error: ($C3) Forbidden\n\r<description>", runs
// the AT start-up dialogue when the phone is reached as a serial modem, and
// carries the progress event of a transfer. The operations themselves
// (Connect, Put, Disconnect) are TBFObjectPushClient's.
#include "obex/BFCustomClient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::obex {

class TBFOBEXClient : public TBFCustomClient {
public:
    // Sender, object name, index, count, position, size, abort (set it to
    // stop the transfer). Positions and sizes are byte counts.
    using TBFProgressEvent = std::function<void(TBFOBEXClient& sender, const std::string& name, std::int32_t index,
                                                std::int32_t count, std::int64_t position, std::int64_t size,
                                                bool& abort)>;

    // PacketSize 512; IrDA9WireMode off; the IrDA service is "OBEX".
    explicit TBFOBEXClient(TBFClientContext context = {});
    ~TBFOBEXClient() override;

    // The longest packet this side announces. Needs an inactive client;
    // 0 raises "Packet size must be great then 0.".
    std::uint16_t PacketSize() const { return packetSize_; }
    void SetPacketSize(std::uint16_t size);
    // The longest packet the peer announced in its Connect response; 0 until
    // a Connect succeeded, kept after a close.
    std::uint16_t SessionPacketSize() const { return sessionPacketSize_; }
    // The refusal CheckResponse / CheckFinalResponse last raised (the same
    // value EOBEXRefused carries); none after a pass.
    const std::optional<TBFLinkError>& LastRefusal() const { return lastRefusal_; }
    // Its response code; 0 after a pass.
    std::uint8_t LastResponseCode() const {
        return lastRefusal_ ? static_cast<std::uint8_t>(lastRefusal_->code) : 0;
    }
    bool ATInitialized() const { return atInitialized_; }

    TBFProgressEvent OnProgress;

    // Reads exactly one OBEX packet: on return `packet` holds it whole, its
    // length equal to its length field. A length field below 3 or a failed
    // read empties `packet` and raises.
    void ReadPacket(TBFByteArray& packet);
    // Sends one request and reads its response into `response`. OBEX has
    // one response per request, so bytes that were already waiting before
    // the request went out, or that came along with its response, answer no
    // request: from there on every answer would be taken for the one to the
    // next request, so the client closes and "Unexpected OBEX response." is
    // raised.
    void SendRequest(const TBFByteArray& request, TBFByteArray& response) {
        SendRequest(request.data(), request.size(), response);
    }
    // `meanwhile`, when given, runs once the request is written and before
    // its answer is read: work the next request needs, done while the phone
    // answers (it must not throw).
    void SendRequest(const std::uint8_t* request, std::size_t size, TBFByteArray& response,
                     const std::function<void()>* meanwhile = nullptr);
    // For a run of requests (an object's data Puts) the link stays with the
    // sending thread between them: bytes that come between two requests of
    // the run are seen by the next one's read, so an answer that belongs to
    // no request still ends the session when it comes along with the next
    // answer, and otherwise when the run is over.
    using TBFCustomClient::KeepLink;
    // Returns when the response passes (0x90, 0xA0, 0xA1, 0xA2); raises
    // EOBEXRefused "OBEX Error: ($XX) <text>\n\r<description>" otherwise. `headerStart` is
    // 7 for a Connect response, 3 for the others.
    void CheckResponse(const TBFByteArray& packet, std::uint16_t headerStart);
    // The same for the response that ends an operation (the final Put):
    // only success (0xA0, 0xA1, 0xA2) passes; Continue (0x90) raises
    // "OBEX Error: ($90) Continue\n\r", since the phone still waits.
    void CheckFinalResponse(const TBFByteArray& packet, std::uint16_t headerStart);
    // Abort := false, then OnProgress when assigned.
    void DoProgress(const std::string& name, std::int32_t index, std::int32_t count, std::int64_t position,
                    std::int64_t size, bool& abort);
    // One command and its reply on a modem-style peer: raises
    // "Error initializing OBEX session. \r\n<reply>" when the reply holds
    // "ERROR".
    void SendATCommand(std::string_view command);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void SetSessionPacketSize(std::uint16_t size) { sessionPacketSize_ = size; }

private:
    [[noreturn]] void Refuse(const TBFByteArray& packet, std::uint16_t headerStart);
    [[noreturn]] void EndOutOfStep();

    std::optional<TBFLinkError> lastRefusal_;
    std::uint16_t packetSize_ = 512;
    bool atInitialized_ = false;
    std::uint16_t sessionPacketSize_ = 0;
};

}  // namespace tavrin::obex
