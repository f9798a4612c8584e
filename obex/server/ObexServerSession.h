#pragma once
// One OBEX Object Push server session over a byte stream (a TCP connection
// or a pty's master side). vphone and the program's receiver both run it.
//
// Requests are read whole (at most 65535 bytes each, with a fixed buffer)
// and answered one by one: Connect with the configured packet size, Put
// (each object handed to an ObjectSink), Abort, Disconnect (which ends the
// session); anything else gets Not Implemented. Between packets, lines that
// start with "AT" are answered like a modem ("OK", or "ERROR" when
// configured). A malformed packet gets Bad Request and ends the session;
// nothing a peer sends can make the session read or write out of bounds.
// A session never waits for the peer longer than its idle time-out.
#include "obex/server/ObjectSink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::obexserver {

struct SessionOptions {
    std::uint16_t packetSize = 0xFFFF;  // announced in the Connect response
    int idleTimeoutMs = 120000;         // a session with no bytes for this long is closed
    bool stall = false;                 // read everything, answer nothing
    std::string atError;                // AT lines containing this text get ERROR
    // Take at most this many KiB per second from the link, as a radio
    // would (0: as fast as they come). Paced over the whole session.
    std::uint32_t rateKiBps = 0;
};

class ObexServerSession {
public:
    // `stop` ends the session early (checked at least every 200 ms). The
    // descriptor stays the caller's.
    ObexServerSession(int fd, const SessionOptions& options, ObjectSink& sink, const std::atomic<bool>& stop);
    // Runs until Disconnect, end of stream, a link error, a drop, idle
    // time-out or stop. An object still open then gets Drop.
    void Run();

private:
    enum class Step { Continue, End };

    void RunPackets();
    bool Fill();  // false at end of stream, error, idle time-out or stop
    // With a rate: waits until `bytes` more are due; false on stop.
    bool Pace(std::size_t bytes);
    bool Send(const std::vector<std::uint8_t>& bytes);
    Step HandleLine();
    Step HandlePacket(const std::uint8_t* packet, std::size_t length);
    Step HandlePut(const std::uint8_t* packet, std::size_t length, bool final);
    Step Refuse(const SinkAnswer& answer);
    void DropObject(DropCause cause);
    bool Reply(std::uint8_t code, const std::string& description = {});

    int fd_;
    const SessionOptions& options_;
    ObjectSink& sink_;
    const std::atomic<bool>& stop_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool inObject_ = false;
    std::uint64_t pacedBytes_ = 0;
    std::chrono::steady_clock::time_point pacedSince_;
};

}  // namespace tavrin::obexserver
